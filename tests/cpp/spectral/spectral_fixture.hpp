#pragma once

// The complexes and reference spectra of tests/cpp/data/spectral_complexes.txt
// (written by gen_spectral_fixtures.py beside it), and plain helpers shared by
// the spectral tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/algebra/cellular_complex.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "core/test_support.hpp"

namespace trelk::testing {

using Matrix = std::vector<std::vector<double>>;

struct HeatKernelCase {
    int dimension = 0;
    double t = 0.0;
    std::vector<double> entries;  // row-major expm(-t L_d)
};

struct FixtureComplex {
    std::string name;
    std::vector<std::vector<int>> simplices;  // insertion order
    std::vector<int> betti;
    Matrix boundary;                          // over the simplices in simplex order
    std::vector<std::vector<double>> laplacian_eigenvalues;  // per dimension
    std::vector<double> dirac_eigenvalues;
    std::vector<HeatKernelCase> heat_kernels;

    // The simplices sorted by dimension, then vertex list (the index order).
    std::vector<std::vector<int>> sorted() const {
        auto out = simplices;
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return out;
    }
    std::vector<int> dimensions() const {
        std::vector<int> out;
        for (const auto& s : sorted()) out.push_back(static_cast<int>(s.size()) - 1);
        return out;
    }
    algebra::SimplicialComplex simplicial() const {
        algebra::SimplicialComplex complex;
        for (const auto& s : simplices) complex.addSimplex(algebra::Simplex(s));
        return complex;
    }
};

struct FormulaMatrixCase {
    std::size_t n = 0;
    bool symmetric = true;
    std::vector<double> eigenvalues;  // of the symmetrised matrix
};

inline std::vector<double> parseReals(const std::vector<std::string>& row, std::size_t from) {
    std::vector<double> out;
    for (std::size_t i = from; i < row.size(); ++i) out.push_back(std::strtod(row[i].c_str(), nullptr));
    return out;
}

inline const std::vector<FixtureComplex>& fixtureComplexes() {
    static const std::vector<FixtureComplex> complexes = [] {
        std::vector<FixtureComplex> out;
        for (const auto& row : readFixture("spectral_complexes.txt")) {
            const std::string& tag = row[0];
            if (tag == "complex") {
                out.emplace_back();
                out.back().name = row[1];
            } else if (tag == "simplex") {
                std::vector<int> s;
                for (std::size_t i = 1; i < row.size(); ++i) s.push_back(std::stoi(row[i]));
                out.back().simplices.push_back(s);
            } else if (tag == "betti") {
                for (std::size_t i = 1; i < row.size(); ++i) out.back().betti.push_back(std::stoi(row[i]));
            } else if (tag == "entry") {
                auto& c = out.back();
                if (c.boundary.empty()) c.boundary.assign(c.simplices.size(), std::vector<double>(c.simplices.size()));
                c.boundary[std::stoul(row[1])][std::stoul(row[2])] = std::stod(row[3]);
            } else if (tag == "laplacian") {
                out.back().laplacian_eigenvalues.push_back(parseReals(row, 3));
            } else if (tag == "dirac") {
                out.back().dirac_eigenvalues = parseReals(row, 2);
            } else if (tag == "heat") {
                out.back().heat_kernels.push_back({std::stoi(row[1]), std::stod(row[2]), parseReals(row, 4)});
            }
        }
        return out;
    }();
    return complexes;
}

inline const FixtureComplex& fixtureComplex(const std::string& name) {
    for (const auto& c : fixtureComplexes()) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no fixture complex " + name);
}

inline std::vector<FormulaMatrixCase> formulaMatrixCases() {
    std::vector<FormulaMatrixCase> out;
    for (const auto& row : readFixture("spectral_complexes.txt")) {
        if (row[0] == "matrix") out.push_back({std::stoul(row[1]), row[2] == "symmetric", parseReals(row, 4)});
    }
    return out;
}

// The generator's formula: (((r+1)(c+1)*7 + 3r + 5c + n) mod 19 - 9) / 4, read
// at (min, max) of the position when symmetric.
inline Matrix formulaMatrix(std::size_t n, bool symmetric) {
    Matrix a(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t r = symmetric ? std::min(i, j) : i;
            const std::size_t c = symmetric ? std::max(i, j) : j;
            const auto residue = static_cast<long>(((r + 1) * (c + 1) * 7 + 3 * r + 5 * c + n) % 19);
            a[i][j] = static_cast<double>(residue - 9) / 4.0;
        }
    }
    return a;
}

// Rows `rows`, columns `cols` of m.
inline Matrix submatrix(const Matrix& m, const std::vector<std::size_t>& rows, const std::vector<std::size_t>& cols) {
    Matrix out(rows.size(), std::vector<double>(cols.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < cols.size(); ++j) out[i][j] = m[rows[i]][cols[j]];
    }
    return out;
}

inline Matrix transposed(const Matrix& m) {
    if (m.empty()) return {};
    Matrix out(m[0].size(), std::vector<double>(m.size()));
    for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = 0; j < m[i].size(); ++j) out[j][i] = m[i][j];
    }
    return out;
}

// a (r x p) times b (p x q), by plain loops.
inline Matrix product(const Matrix& a, const Matrix& b, std::size_t q) {
    Matrix out(a.size(), std::vector<double>(q, 0.0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t t = 0; t < a[i].size(); ++t) {
            for (std::size_t j = 0; j < q; ++j) out[i][j] += a[i][t] * b[t][j];
        }
    }
    return out;
}

inline Matrix sum(const Matrix& a, const Matrix& b) {
    Matrix out = a;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < a[i].size(); ++j) out[i][j] += b[i][j];
    }
    return out;
}

// Indices of each dimension 0 .. top in `dimensions`.
inline std::vector<std::vector<std::size_t>> indicesByDimension(const std::vector<int>& dimensions) {
    const int top = dimensions.empty() ? -1 : *std::max_element(dimensions.begin(), dimensions.end());
    std::vector<std::vector<std::size_t>> out(static_cast<std::size_t>(top + 1));
    for (std::size_t i = 0; i < dimensions.size(); ++i) out[static_cast<std::size_t>(dimensions[i])].push_back(i);
    return out;
}

// B_d^T B_d (down) and B_{d+1} B_{d+1}^T (up) from the fixture's boundary matrix.
struct LaplacianBlocks {
    std::vector<Matrix> up, down;
};

inline LaplacianBlocks laplacianBlocks(const FixtureComplex& c) {
    const auto index = indicesByDimension(c.dimensions());
    LaplacianBlocks out;
    for (std::size_t d = 0; d < index.size(); ++d) {
        const std::size_t m = index[d].size();
        Matrix down(m, std::vector<double>(m, 0.0));
        Matrix up = down;
        if (d > 0) {
            const Matrix b = submatrix(c.boundary, index[d - 1], index[d]);
            down = product(transposed(b), b, m);
        }
        if (d + 1 < index.size()) {
            const Matrix b = submatrix(c.boundary, index[d], index[d + 1]);
            up = product(b, transposed(b), m);
        }
        out.up.push_back(up);
        out.down.push_back(down);
    }
    return out;
}

// The complex as cells added in an order that interleaves the dimensions
// (each simplex right after the last of its faces: by largest vertex, then
// dimension, then vertex list), so no dimension occupies a contiguous index
// range. A d-cell lists its faces without vertex 0, 1, ... in that order,
// which gives the simplicial signs; the k-th vertex cell lists cell 0 2k times
// (+1 -1 pairs that cancel), which keeps vertex cells distinct.
struct CellularCopy {
    algebra::CellularComplex complex;
    // position_in_dimension[d][j]: the index-order position, among the
    // simplices of dimension d, of the j-th cell of dimension d.
    std::vector<std::vector<std::size_t>> position_in_dimension;
};

inline CellularCopy cellularCopy(const FixtureComplex& c, bool interleave) {
    auto order = c.sorted();
    const auto sorted = order;
    if (interleave) {
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.back() < b.back(); });
    }
    CellularCopy out;
    std::map<std::vector<int>, int> cell_of;
    int vertices = 0;
    for (const auto& s : order) {
        const int d = static_cast<int>(s.size()) - 1;
        std::vector<int> boundary;
        if (d == 0) {
            boundary.assign(2 * static_cast<std::size_t>(vertices++), 0);
        } else {
            for (std::size_t k = 0; k < s.size(); ++k) {
                auto face = s;
                face.erase(face.begin() + static_cast<long>(k));
                boundary.push_back(cell_of.at(face));
            }
        }
        cell_of[s] = out.complex.addCell(algebra::Cell(d, boundary));
        if (out.position_in_dimension.size() <= static_cast<std::size_t>(d)) out.position_in_dimension.resize(d + 1);
        std::size_t position = 0;
        for (const auto& t : sorted) {
            if (t == s) break;
            if (t.size() == s.size()) ++position;
        }
        out.position_in_dimension[d].push_back(position);
    }
    return out;
}

inline std::size_t countAtMost(const std::vector<double>& values, double tolerance) {
    return static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [tolerance](double v) { return std::abs(v) <= tolerance; }));
}

}  // namespace trelk::testing
