// Replays a long valid event stream (faces before cofaces, removals of present,
// protected and absent simplices) through updatePersistence and prints the
// time. Beside it: the replay alone, the same replay testing faces by a scan of
// the member list (what a per-event copy and search costs), and the one-shot
// incremental reduction against the batch reduction on the final complex and
// on a flag complex of random points.
//
//   bench/event_stream_replay.sh [events] [--no-reference]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "persistence/exact/event_stream.hpp"
#include "persistence/exact/incremental_exact.hpp"

using trelk::algebra::Simplex;
using trelk::algebra::SimplicialComplex;
using namespace trelk::persistence;

// Vertices, local edges between present vertices, triangles over present
// edges; a quarter of the events remove an earlier addition (often a face that
// stays) or an absent simplex.
static std::vector<PersistenceEvent> makeEvents(std::size_t count, unsigned seed) {
    // A model complex is updated alongside the stream, so each edge and triangle is emitted only
    // when all its faces are present at that point in the stream.
    std::mt19937 rng(seed);
    SimplicialComplex model;
    std::vector<PersistenceEvent> events;
    std::vector<Simplex> added;
    std::vector<int> vertices;
    std::vector<Simplex> edges;
    int next_vertex = 0;
    // Additions stay in added after they are removed, so a later REMOVE may name a simplex that is
    // already absent, or a face that stays because a coface still holds it.
    const auto push = [&](PersistenceEventType type, const Simplex& s) {
        events.push_back({type, s});
        if (type == PersistenceEventType::ADD) {
            model.addSimplex(s);
            added.push_back(s);
        } else {
            model.removeSimplex(s);
        }
    };
    while (events.size() < count) {
        const unsigned kind = rng() % 100;
        // About a quarter of the draws become removals, but only once something has been added.
        if (kind < 25 && !added.empty()) {
            push(PersistenceEventType::REMOVE, added[rng() % added.size()]);
        } else if (kind < 45 || vertices.size() < 2) {
            vertices.push_back(next_vertex++);
            push(PersistenceEventType::ADD, Simplex{vertices.back()});
        } else if (kind < 85 || edges.empty()) {
            const int a = vertices[rng() % vertices.size()];
            // The partner is 1 to 8 below a, clamped at 0. For example, a=5 with a draw of 3 gives
            // b=1; a=0 always gives b=0.
            const int b = std::max(0, a - 1 - static_cast<int>(rng() % 8));
            const Simplex e{a, b};
            // A rejected draw emits nothing and the while loop just tries again. Vertex presence
            // is checked because an earlier removal may have taken a vertex out.
            if (a == b || !model.contains(Simplex{a}) || !model.contains(Simplex{b})) continue;
            edges.push_back(e);
            push(PersistenceEventType::ADD, e);
        } else {
            const Simplex& e = edges[rng() % edges.size()];
            // c lies 1 to 4 below e[0]. When c coincides with a vertex of e, the join has fewer
            // than three vertices and is skipped.
            const int c = std::max(0, e[0] - 1 - static_cast<int>(rng() % 4));
            const Simplex tri = e.join(Simplex{c});
            if (tri.numVertices() != 3) continue;
            const auto faces = tri.faces();
            // Edges in edges may have been removed since they were added, so all three faces are
            // checked against the model.
            if (!std::all_of(faces.begin(), faces.end(), [&](const Simplex& f) { return model.contains(f); })) continue;
            push(PersistenceEventType::ADD, tri);
        }
    }
    return events;
}

// Flag complex of random points in the unit square up to triangles, filtered
// by the longest edge.
static SimplicialComplex flagComplex(std::size_t n, double radius, unsigned seed) {
    // Vertices get filtration 0, edges their length, and triangles their longest edge. For
    // example, edge lengths 0.03, 0.05 and 0.07 give 0.07.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = unit(rng);
        y[i] = unit(rng);
    }
    const auto d = [&](std::size_t i, std::size_t j) { return std::hypot(x[i] - x[j], y[i] - y[j]); };
    SimplicialComplex complex;
    // near[i] holds only neighbours j > i, so each triangle is built once, from its smallest
    // vertex.
    std::vector<std::vector<std::size_t>> near(n);
    for (std::size_t i = 0; i < n; ++i) complex.addSimplexWithFiltration(Simplex{static_cast<int>(i)}, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (d(i, j) > radius) continue;
            near[i].push_back(j);
            complex.addSimplexWithFiltration(Simplex{static_cast<int>(i), static_cast<int>(j)}, d(i, j));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t a = 0; a < near[i].size(); ++a) {
            for (std::size_t b = a + 1; b < near[i].size(); ++b) {
                const std::size_t j = near[i][a], k = near[i][b];
                // Both i–j and i–k are already within radius, so only j–k is tested.
                if (d(j, k) > radius) continue;
                const double f = std::max({d(i, j), d(i, k), d(j, k)});
                complex.addSimplexWithFiltration(Simplex{static_cast<int>(i), static_cast<int>(j), static_cast<int>(k)}, f);
            }
        }
    }
    return complex;
}

using trelk::bench::seconds;

// The comparison depends on order and compares values exactly, so the two reductions must emit
// pairs in the same sequence with identical birth and death values.
static bool samePairs(const ExactPersistenceResult& a, const ExactPersistenceResult& b) {
    if (a.pairs.size() != b.pairs.size() || a.betti_numbers != b.betti_numbers) return false;
    for (std::size_t i = 0; i < a.pairs.size(); ++i) {
        const trelk::Pair& p = a.pairs[i];
        const trelk::Pair& q = b.pairs[i];
        if (p.birth != q.birth || p.death != q.death || p.dimension != q.dimension ||
            p.birth_simplex != q.birth_simplex || p.death_simplex != q.death_simplex) {
            return false;
        }
    }
    return true;
}

// Each reduction runs once, not best of three, on the same complex. The column-addition counts are
// printed alongside the times.
static void compareReductions(const char* name, const SimplicialComplex& complex, std::size_t max_dim) {
    ExactPersistenceResult incremental, batch;
    const double t_inc = seconds([&] { incremental = computeExactPersistenceZ2(complex, max_dim); });
    const double t_batch = seconds([&] { batch = computeExactPersistenceZ2Batch(complex, max_dim); });
    std::printf("%-28s %8zu simplices: incremental %8.3f s (%llu additions), batch %8.3f s (%llu additions), "
                "same pairs: %s\n",
                name, complex.size(), t_inc, static_cast<unsigned long long>(incremental.column_additions), t_batch,
                static_cast<unsigned long long>(batch.column_additions), samePairs(incremental, batch) ? "yes" : "NO");
}

int main(int argc, char** argv) {
    // The defaults are 20000 events and seed 11, so runs with equal arguments replay the same
    // stream.
    const auto [count, reference] = trelk::bench::parseReplayArgs(argc, argv, 20000);
    const std::vector<PersistenceEvent> events = makeEvents(count, 11);
    std::size_t adds = 0;
    for (const PersistenceEvent& e : events) adds += e.type == PersistenceEventType::ADD ? 1 : 0;
    std::printf("events: %zu (%zu add, %zu remove)\n", events.size(), adds, events.size() - adds);

    // The Result is given a value first so that the timed lambda can assign to it.
    trelk::core::Result<PersistenceResult> result = PersistenceResult();
    const double total = seconds([&] { result = updatePersistence(events, PersistenceOptions()); });
    if (!result.ok()) {
        std::printf("updatePersistence failed: %s\n", result.errorText().c_str());
        return 1;
    }
    const PersistenceResult& r = result.getValue();
    std::printf("updatePersistence           : %8.3f s (elapsed_ms %.3f), %zu pairs, %llu column additions, betti",
                total, r.diagnostics.elapsed_ms, r.pairs.size(),
                static_cast<unsigned long long>(r.diagnostics.operations));
    for (std::size_t b : r.betti_numbers) std::printf(" %zu", b);
    std::printf("\n");

    // The replay alone, faces tested by hash lookups as updatePersistence does.
    const trelk::core::DeterminismContract contract;
    SimplicialComplex complex;
    const double replay = seconds([&] {
        for (const PersistenceEvent& e : events) {
            if (e.type != PersistenceEventType::ADD) {
                complex.removeSimplex(e.simplex, contract);
            } else {
                complex.addSimplex(e.simplex, contract);
            }
        }
    });
    std::printf("replay, hashed face lookups : %8.3f s, %zu members\n", replay, complex.size());
    // Each non-vertex addition copies the whole member list and searches it linearly for every
    // face, so the cost grows with the complex size for every event.
    if (reference) {
        SimplicialComplex scanned;
        bool refused = false;
        const double slow = seconds([&] {
            for (const PersistenceEvent& e : events) {
                if (e.type != PersistenceEventType::ADD) {
                    scanned.removeSimplex(e.simplex, contract);
                    continue;
                }
                if (e.simplex.numVertices() > 1) {
                    const std::vector<Simplex> members = scanned.getSimplices(contract);
                    for (const Simplex& f : e.simplex.faces()) {
                        // Once refused is set it stays set. The addition still goes ahead, so both
                        // replays apply the same events.
                        refused = refused || std::find(members.begin(), members.end(), f) == members.end();
                    }
                }
                scanned.addSimplex(e.simplex, contract);
            }
        });
        std::printf("replay, copy and scan       : %8.3f s, %zu members%s\n", slow, scanned.size(),
                    refused ? " (a face was missing)" : "");
    }

    // Maximum dimension 2 covers the triangles the stream produces.
    compareReductions("final complex, max_dim 2", complex, 2);
    // The flag complexes stop at max_dim 1, which needs edges and triangles as the deaths of
    // one-dimensional classes.
    compareReductions("flag complex n=1500, max_dim 1", flagComplex(1500, 0.08, 3), 1);
    compareReductions("flag complex n=600, max_dim 1", flagComplex(600, 0.2, 5), 1);
    return 0;
}
