// Replays a long stream of add/remove events into a SimplicialComplex and, side
// by side, into the plain list model (linear searches, pairwise cleanup),
// checks both end in the same state and prints the times.
//
//   bench/simplicial_complex_replay.sh [events] [--no-reference]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "reference_simplicial_complex.hpp"

using trelk::algebra::Simplex;
using trelk::algebra::SimplicialComplex;

struct Event {
    bool add;
    Simplex simplex;
};

// Faces come before cofaces, as an event stream must send them: vertices, then
// edges between present vertices, then triangles over present edges; removals
// pick earlier additions at random (many are protected faces and stay).
static std::vector<Event> makeEvents(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Event> events;
    std::vector<Simplex> added;
    std::vector<int> vertices;
    std::vector<Simplex> edges;
    int next_vertex = 0;
    while (events.size() < count) {
        const unsigned kind = rng() % 100;
        if (kind < 40 && !added.empty()) {
            events.push_back({false, added[rng() % added.size()]});
        } else if (kind < 60 || vertices.size() < 2) {
            vertices.push_back(next_vertex++);
            added.push_back(Simplex{vertices.back()});
            events.push_back({true, added.back()});
        } else if (kind < 90 || edges.size() < 2) {
            const int a = vertices[rng() % vertices.size()];
            // Local edges: neighbours within a window, so triangles can close.
            const int b = std::max(0, a - 1 - static_cast<int>(rng() % 8));
            if (a == b) continue;
            edges.push_back(Simplex{a, b});
            added.push_back(edges.back());
            events.push_back({true, edges.back()});
        } else {
            const Simplex& e = edges[rng() % edges.size()];
            const int c = std::max(0, e[0] - 1 - static_cast<int>(rng() % 4));
            const Simplex tri = e.join(Simplex{c});
            if (tri.numVertices() != 3) continue;
            added.push_back(tri);
            events.push_back({true, tri});
        }
    }
    return events;
}

using trelk::bench::seconds;

int main(int argc, char** argv) {
    const auto [count, reference] = trelk::bench::parseReplayArgs(argc, argv, 100000);
    const std::vector<Event> events = makeEvents(count, 7);
    std::size_t adds = 0;
    for (const Event& e : events) adds += e.add ? 1 : 0;
    std::printf("events: %zu (%zu add, %zu remove)\n", events.size(), adds, events.size() - adds);

    const trelk::core::DeterminismContract contract;
    SimplicialComplex complex;
    const double fast = seconds([&] {
        for (const Event& e : events) {
            if (e.add) {
                complex.addSimplex(e.simplex, contract);
            } else {
                complex.removeSimplex(e.simplex, contract);
            }
        }
    });
    const std::size_t before_cleanup = complex.size();
    const double fast_cleanup = seconds([&] { complex.cleanupIsolatedSimplices(contract); });
    std::printf("SimplicialComplex : replay %8.3f s, cleanup %8.3f s, members %zu -> %zu\n", fast, fast_cleanup,
                before_cleanup, complex.size());
    if (!reference) return 0;

    trelk::testing::ReferenceComplex model;
    const double slow = seconds([&] {
        for (const Event& e : events) {
            if (e.add) {
                model.add(e.simplex, static_cast<double>(e.simplex.dimension()), false);
            } else {
                model.remove(e.simplex);
            }
        }
    });
    const double slow_cleanup = seconds([&] { model.cleanup(); });
    std::printf("list model        : replay %8.3f s, cleanup %8.3f s, members %zu\n", slow, slow_cleanup,
                model.list().size());
    const bool same = complex.getFilteredSimplices(contract) == model.filtered();
    std::printf("same members, order and values: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
