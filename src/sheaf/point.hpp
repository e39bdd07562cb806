#pragma once

namespace trelk::sheaf {

// Where a stalk sits in space.
struct Point {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

}  // namespace trelk::sheaf
