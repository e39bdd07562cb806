/*
 * Checks updatePersistence, which replays a stream of add and remove events into a simplicial
 * complex and reports persistence pairs, Betti numbers and diagnostics. Births and deaths are the
 * simplices' dimensions, so every finite pair lives exactly 1. add, remove and ofType build
 * events, and ofType casts any integer to an event type. The tests cover the empty stream, the
 * hollow triangle, APPROX filtering, how removals and repeats apply, the order in which bad input
 * is refused and which event is blamed. Random valid streams are checked against a plain reduction
 * of the final complex tracked by ModelComplex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/error_code.hpp"
#include "persistence/exact/event_stream.hpp"
#include "persistence/reference_reduction.hpp"

namespace {

using trelk::Pair;
using trelk::algebra::Simplex;
using trelk::optimization::PH_INVALID_INPUT;
using trelk::testing::asReference;
using trelk::testing::fields;
using trelk::testing::PairFields;
using trelk::testing::ReferenceEntry;
using trelk::testing::referencePersistence;
using namespace trelk::persistence;

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kBadSimplex = "persistence event simplex must be non-empty and non-negative";
const std::string kFaceMissing = "persistence event stream must add simplex faces before cofaces";

using Events = std::vector<PersistenceEvent>;

PersistenceEvent add(Simplex s) { return {PersistenceEventType::ADD, std::move(s)}; }
PersistenceEvent remove(Simplex s) { return {PersistenceEventType::REMOVE, std::move(s)}; }
// Casts any integer, so tests can send types such as 7, -2 or 9, which the stream treats as
// removals.
PersistenceEvent ofType(std::int32_t type, Simplex s) { return {static_cast<PersistenceEventType>(type), std::move(s)}; }

std::vector<int> vertexRange(int n) {
    std::vector<int> vertices(static_cast<std::size_t>(n));
    std::iota(vertices.begin(), vertices.end(), 0);
    return vertices;
}

// Three vertices and three edges but no triangle: one component and one loop, at positions 0 to 5
// in this order.
Events hollowTriangle() { return {add({0}), add({1}), add({2}), add({0, 1}), add({0, 2}), add({1, 2})}; }

TEST(UpdatePersistence, EmptyStream) {
    auto r = updatePersistence({}, PersistenceOptions());
    ASSERT_TRUE(r.ok());
    const PersistenceResult& p = r.getValue();
    EXPECT_TRUE(p.pairs.empty());
    // Even with nothing added, one Betti number, zero, is reported.
    EXPECT_EQ(p.betti_numbers, (std::vector<std::size_t>{0}));
    EXPECT_EQ(p.diagnostics.memory_bytes, 0u);
    EXPECT_EQ(p.diagnostics.operations, 0u);
    EXPECT_EQ(p.diagnostics.pairs, 0u);
}

TEST(UpdatePersistence, HollowTriangleWithDiagnostics) {
    PersistenceOptions options;
    options.error_tolerance = 0.25;  // reported, but filters only in APPROX mode
    options.backend = PersistenceBackend::CUDA_HYBRID;
    auto r = updatePersistence(hollowTriangle(), options);
    ASSERT_TRUE(r.ok()) << r.message;
    const PersistenceResult& p = r.getValue();
    // Vertex 1 dies at edge {0, 1} (position 3) and vertex 2 at {0, 2} (position 4). Vertex 0 and
    // the loop closed by {1, 2} (position 5) never die, shown by death position -1.
    EXPECT_EQ(fields(p.pairs), (std::vector<PairFields>{
                                   {0, 0.0, 1.0, 1, 3},
                                   {0, 0.0, 1.0, 2, 4},
                                   {0, 0.0, kInf, 0, -1},
                                   {1, 1.0, kInf, 5, -1},
                               }));
    EXPECT_EQ(p.betti_numbers, (std::vector<std::size_t>{1, 1}));
    const PersistenceDiagnostics& d = p.diagnostics;
    EXPECT_EQ(d.operations, 2u);  // column additions of the exact engine
    EXPECT_EQ(d.pairs, 4u);
    // 32 bytes per reported pair plus per event: 32 * (4 + 6) = 320.
    EXPECT_EQ(d.memory_bytes, 32u * (4 + 6));
    // The CUDA_HYBRID request is reported as CPU_EXACT.
    EXPECT_EQ(d.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(d.mode, PersistenceMode::EXACT);
    EXPECT_FALSE(d.approximation_applied);
    EXPECT_EQ(d.approximation_tolerance, 0.25);
    EXPECT_GE(d.elapsed_ms, 0.0);

    // max_dim 0 keeps only the three dimension-0 pairs and one Betti number.
    options.max_dim = 0;
    auto low = updatePersistence(hollowTriangle(), options);
    ASSERT_TRUE(low.ok());
    EXPECT_EQ(low.getValue().pairs.size(), 3u);
    EXPECT_EQ(low.getValue().betti_numbers, (std::vector<std::size_t>{1}));
}

TEST(UpdatePersistence, ApproxModeDropsShortFinitePairs) {
    // Births and deaths are dimensions, so every finite pair lives exactly 1.
    struct Case {
        double tolerance;
        std::size_t pairs;
    };
    // Tolerance 1.0 keeps both finite pairs, whose lifetime 1 is not below it. Tolerance 1.5 drops
    // them, leaving the two infinite pairs. Betti numbers stay {1, 1}, while diagnostics.pairs and
    // memory_bytes count only kept pairs, for example 32 * (2 + 6).
    for (const Case& c : {Case{1.0, 4}, Case{1.5, 2}}) {
        PersistenceOptions options;
        options.mode = PersistenceMode::APPROX;
        options.error_tolerance = c.tolerance;
        auto r = updatePersistence(hollowTriangle(), options);
        ASSERT_TRUE(r.ok());
        const PersistenceResult& p = r.getValue();
        EXPECT_EQ(p.pairs.size(), c.pairs) << c.tolerance;
        EXPECT_EQ(p.betti_numbers, (std::vector<std::size_t>{1, 1}));
        EXPECT_EQ(p.diagnostics.pairs, c.pairs);
        EXPECT_EQ(p.diagnostics.memory_bytes, 32u * (c.pairs + 6));
        EXPECT_EQ(p.diagnostics.mode, PersistenceMode::APPROX);
        EXPECT_TRUE(p.diagnostics.approximation_applied);
        EXPECT_EQ(p.diagnostics.approximation_tolerance, c.tolerance);
    }
}

TEST(UpdatePersistence, RemovalsAndOtherTypes) {
    struct Case {
        const char* name;
        Events events;
        std::vector<PairFields> pairs;
    };
    // Positions in the pairs are those of the final complex: once vertex 0 is removed, vertex 1 is
    // position 0, and a vertex removed and added again comes after vertex 2. Removing a face of a
    // present simplex or an absent simplex changes nothing, and repeated adds are ignored.
    const std::vector<Case> cases = {
        {"edge joins the vertices", {add({0}), add({1}), add({0, 1})}, {{0, 0.0, 1.0, 1, 2}, {0, 0.0, kInf, 0, -1}}},
        {"a face of a member stays",
         {add({0}), add({1}), add({0, 1}), remove({0})},
         {{0, 0.0, 1.0, 1, 2}, {0, 0.0, kInf, 0, -1}}},
        {"type 7 removes", {add({0}), add({1}), add({0, 1}), ofType(7, {0, 1})},
         {{0, 0.0, kInf, 0, -1}, {0, 0.0, kInf, 1, -1}}},
        {"negative type removes", {add({0}), add({1}), ofType(-2, {0})}, {{0, 0.0, kInf, 0, -1}}},
        {"absent simplex", {add({3}), remove({4}), remove({3, 4})}, {{0, 0.0, kInf, 0, -1}}},
        {"repeated add", {add({0}), add({1}), add({0, 1}), add({0, 1}), add({1})},
         {{0, 0.0, 1.0, 1, 2}, {0, 0.0, kInf, 0, -1}}},
        {"removed then added again", {add({5}), remove({5}), add({2}), add({5}), add({2, 5})},
         {{0, 0.0, 1.0, 1, 2}, {0, 0.0, kInf, 0, -1}}},
    };
    for (const Case& c : cases) {
        auto r = updatePersistence(c.events, PersistenceOptions());
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.message;
        EXPECT_EQ(fields(r.getValue().pairs), c.pairs) << c.name;
    }
}

TEST(UpdatePersistence, RefusedStreamsInCheckOrder) {
    PersistenceOptions bad_radius;
    bad_radius.max_radius = -1.0;
    constexpr std::size_t kNoEvent = ~std::size_t{0};  // stands for events.size()
    struct Case {
        const char* name;
        Events events;
        PersistenceOptions options;
        std::int32_t code;
        std::string message;
        std::size_t refused;  // position of the event to blame
    };
    // The blamed position is the first failing event: in "triangle over two edges" the edge {0, 2}
    // was never added, so event 5 fails.
    const std::vector<Case> cases = {
        {"coface first", {add({0}), add({0, 1})}, {}, PH_INVALID_INPUT, kFaceMissing, 1},
        {"triangle over two edges", {add({0}), add({1}), add({2}), add({0, 1}), add({1, 2}), add({0, 1, 2})}, {},
         PH_INVALID_INPUT, kFaceMissing, 5},
        {"face removed before its coface", {add({0}), add({1}), remove({1}), add({0, 1})}, {}, PH_INVALID_INPUT,
         kFaceMissing, 3},
        // The check stops at the first missing face: the 20,000 faces of
        // 19,999 vertices each (1.6 GB) are never built.
        {"long simplex over nothing", {add({0}), add(Simplex(vertexRange(20000)))}, {}, PH_INVALID_INPUT,
         kFaceMissing, 1},
        {"empty simplex", {add({0}), add(Simplex())}, {}, PH_INVALID_INPUT, kBadSimplex, 1},
        {"negative vertex on remove", {add({0}), remove({-1})}, {}, PH_INVALID_INPUT, kBadSimplex, 1},
        {"negative vertex on another type", {ofType(9, {-4, 2})}, {}, PH_INVALID_INPUT, kBadSimplex, 0},
        // Within one event the simplex is checked before its faces.
        {"negative vertex and missing faces", {add({-1, 0})}, {}, PH_INVALID_INPUT, kBadSimplex, 0},
        // Events are checked in order: the first refused one decides.
        {"missing faces, then an empty simplex", {add({0, 1}), add(Simplex())}, {}, PH_INVALID_INPUT, kFaceMissing,
         0},
        {"empty simplex, then missing faces", {remove(Simplex()), add({0, 1})}, {}, PH_INVALID_INPUT, kBadSimplex, 0},
        // Options come first of all, and are no event's fault.
        {"bad options", {add(Simplex())}, bad_radius, PH_INVALID_INPUT,
         "persistence max_radius must be non-negative", kNoEvent},
    };
    for (const Case& c : cases) {
        // kNoEvent maps to events.size(), the position reported when no event is at fault.
        const std::size_t expected = c.refused == kNoEvent ? c.events.size() : c.refused;
        // Starts at a value no case expects, so the test sees that the index is written.
        std::size_t refused = 12345;
        auto told = updatePersistence(c.events, c.options, &refused);
        EXPECT_EQ(refused, expected) << c.name;
        // The call without an index pointer must fail with the same code and message.
        for (const auto& r : {updatePersistence(c.events, c.options), told}) {
            EXPECT_FALSE(r.ok()) << c.name;
            EXPECT_FALSE(r.value.has_value()) << c.name;
            EXPECT_EQ(r.code, c.code) << c.name;
            EXPECT_EQ(r.message, c.message) << c.name;
        }
    }
}

TEST(UpdatePersistence, AcceptedStreamBlamesNoEvent) {
    std::size_t refused = 0;
    auto r = updatePersistence(hollowTriangle(), PersistenceOptions(), &refused);
    ASSERT_TRUE(r.ok()) << r.message;
    // On success the index is set to events.size(), 6 here.
    EXPECT_EQ(refused, hollowTriangle().size());
    EXPECT_EQ(r.getValue().betti_numbers, (std::vector<std::size_t>{1, 1}));
}

// Plain model of a replay: a list in insertion order, faces found by scanning.
struct ModelComplex {
    // Sorted vertex lists in insertion order, so a simplex removed and added again moves to the
    // end.
    std::vector<std::vector<int>> members;

    bool has(const std::vector<int>& s) const { return std::find(members.begin(), members.end(), s) != members.end(); }
    // A single vertex has nothing to check. Otherwise each face made by dropping one vertex must
    // be a member, the same check that refuses "triangle over two edges".
    bool facesPresent(const std::vector<int>& s) const {
        for (std::size_t k = 0; s.size() > 1 && k < s.size(); ++k) {
            std::vector<int> face = s;
            face.erase(face.begin() + static_cast<std::ptrdiff_t>(k));
            if (!has(face)) return false;
        }
        return true;
    }
    void add(const std::vector<int>& s) {
        if (!has(s)) members.push_back(s);
    }
    // A proper face of a member stays, as in the "a face of a member stays" case. std::includes
    // needs sorted ranges, which holds because every list here is sorted. Removing an absent
    // simplex does nothing.
    void remove(const std::vector<int>& s) {
        for (const auto& m : members) {
            if (m.size() > s.size() && std::includes(m.begin(), m.end(), s.begin(), s.end())) return;
        }
        members.erase(std::remove(members.begin(), members.end(), s), members.end());
    }
};

// Random valid streams (each ADD has its faces) with removals of present,
// protected and absent simplices, against the plain reduction of the final
// complex with filtration = dimension.
TEST(UpdatePersistence, RandomStreamsMatchThePlainReduction) {
    std::mt19937 rng(5150);
    for (int trial = 0; trial < 30; ++trial) {
        // Five to eight vertices. Each step draws one to four vertices, sorted and deduplicated,
        // so simplices have one to four distinct vertices.
        const int vertex_count = 5 + trial % 4;
        ModelComplex model;
        Events events;
        for (int step = 0; step < 160; ++step) {
            std::vector<int> s;
            for (std::size_t m = 1 + rng() % 4; m > 0; --m) s.push_back(static_cast<int>(rng() % vertex_count));
            std::sort(s.begin(), s.end());
            s.erase(std::unique(s.begin(), s.end()), s.end());
            // Roughly one step in five sends a removal of type 1 or of a type from 2 to 51. An add
            // is sent only when its faces are present, so every stream is accepted.
            if (rng() % 5 == 0) {
                const std::int32_t type = rng() % 2 == 0 ? 1 : static_cast<std::int32_t>(2 + rng() % 50);
                events.push_back(ofType(type, Simplex(s)));
                model.remove(s);
            } else if (model.facesPresent(s)) {
                events.push_back(add(Simplex(s)));
                model.add(s);
            }
        }
        std::vector<ReferenceEntry> entries;
        // The filtration value is the dimension, and sorting by value, then vertices, puts faces
        // before cofaces for the reference reduction.
        for (const auto& m : model.members) entries.push_back({m, static_cast<double>(m.size() - 1)});
        std::sort(entries.begin(), entries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
            return std::tie(a.value, a.vertices) < std::tie(b.value, b.vertices);
        });
        PersistenceOptions options;
        // max_dim cycles from 0 to 3 across the trials.
        options.max_dim = trial % 4;
        const auto expected = referencePersistence(entries, options.max_dim);

        auto r = updatePersistence(events, options);
        ASSERT_TRUE(r.ok()) << r.message;
        const PersistenceResult& p = r.getValue();
        EXPECT_EQ(asReference(p.pairs), expected.pairs) << "trial " << trial;
        EXPECT_EQ(p.betti_numbers, expected.betti);
        // The count of column additions must equal the reference's, not only the pairs.
        EXPECT_EQ(p.diagnostics.operations, expected.additions);
        // Every event counts toward memory, including ignored adds and removals of absent or
        // protected simplices.
        EXPECT_EQ(p.diagnostics.memory_bytes, 32u * (p.pairs.size() + events.size()));
    }
}

}  // namespace
