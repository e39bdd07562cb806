// Times the eigensolver of the spectral operators on random symmetric
// matrices (standard normal entries) with the operators' rotation budget,
// against the plain model that scans the whole upper triangle for every pivot
// (tests/cpp/spectral/reference_jacobi.hpp), and checks that both give the
// same bits. Best of three runs, milliseconds.
//
//   bench/jacobi_eigensolver_bench.sh

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "spectral/eigen_decomposition.hpp"
#include "spectral/reference_jacobi.hpp"

namespace ts = trelk::spectral;

using trelk::bench::bestOf3Ms;

int main() {
    std::printf("%5s %10s %12s %8s %12s %10s\n", "n", "ours", "full scan", "ratio", "rotations", "per n^2");
    for (std::size_t n : {20, 50, 100, 200, 400}) {
        std::mt19937_64 rng(n);
        std::normal_distribution<double> normal;
        ts::DenseMatrix a(n, std::vector<double>(n));
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i; j < n; ++j) a[i][j] = a[j][i] = normal(rng);
        }
        const std::size_t budget = ts::convergentRotationBudget(n);
        ts::EigenDecomposition ours;
        const double ours_ms = bestOf3Ms([&] { ours = ts::jacobiEigendecomposition(a, budget, ts::kEigenTolerance); });
        if (n > 200) {  // the full scan would take minutes
            std::printf("%5zu %10.1f %12s %8s %12s %10s\n", n, ours_ms, "-", "-", "-", "-");
            continue;
        }
        std::size_t rotations = 0;
        ts::EigenDecomposition reference;
        const double reference_ms =
            bestOf3Ms([&] { reference = trelk::testing::referenceJacobi(a, budget, &rotations); });
        const bool same = reference.eigenvalues == ours.eigenvalues && reference.eigenvectors == ours.eigenvectors;
        std::printf("%5zu %10.1f %12.1f %8.2f %12zu %10.2f%s\n", n, ours_ms, reference_ms, reference_ms / ours_ms,
                    rotations, static_cast<double>(rotations) / static_cast<double>(n * n), same ? "" : "  MISMATCH");
    }
}
