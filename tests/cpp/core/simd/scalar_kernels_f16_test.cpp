// Half-precision kernels against results computed by numpy (float32
// arithmetic, one rounding to float16 per store, libm expf/logf/tanhf), read
// from tests/cpp/data/simd_f16.txt (written by gen_simd_f16.py beside it).

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/simd/kernel_families.hpp"

namespace {

using namespace trelk_test;

// Parses the fixture file once into a map from entry name to a list of hex words. The accessors
// then reinterpret those words as half bits, float bits or bytes.
class F16Fixture {
public:
    static const F16Fixture& get() {
        // A function-local static is constructed on the first call. If the file cannot be opened
        // the constructor throws, and the next call tries again.
        static const F16Fixture fixture(TRELK_TEST_DATA_DIR "/simd_f16.txt");
        return fixture;
    }

    std::vector<half> halves(const std::string& name) const {
        std::vector<half> out;
        // Keeps the low 16 bits of each word as a half's bit pattern.
        for (const auto w : words(name)) out.push_back(std::bit_cast<half>(static_cast<std::uint16_t>(w)));
        return out;
    }
    half scalar(const std::string& name) const { return halves(name).at(0); }
    // The first word's low 32 bits are read as a float bit pattern, used for reductions that
    // return float.
    float single(const std::string& name) const {
        return std::bit_cast<float>(static_cast<std::uint32_t>(words(name).at(0)));
    }
    // Keeps the low 8 bits of each word, as quantiser codes.
    std::vector<std::uint8_t> bytes(const std::string& name) const {
        std::vector<std::uint8_t> out;
        for (const auto w : words(name)) out.push_back(static_cast<std::uint8_t>(w));
        return out;
    }

private:
    // Blank lines and lines starting with '#' are skipped. The first field names the entry, and a
    // repeated name appends to the same entry.
    explicit F16Fixture(const std::string& path) {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot open " + path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string name, token;
            fields >> name;
            auto& values = entries_[name];
            while (fields >> token) {
                // `code*count` is a run of one code.
                const auto star = token.find('*');
                // The code is hex and the count is decimal: 1f*3 appends three words 0x1f. Without
                // a '*' the whole token is the code and the count is 1. A malformed token makes
                // stoul throw.
                const auto value = std::stoul(token.substr(0, star), nullptr, 16);
                const auto count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
                values.insert(values.end(), count, value);
            }
        }
    }
    // An unknown name throws rather than yielding an empty vector.
    const std::vector<unsigned long>& words(const std::string& name) const {
        const auto it = entries_.find(name);
        if (it == entries_.end()) throw std::runtime_error("fixture has no entry " + name);
        return it->second;
    }
    std::map<std::string, std::vector<unsigned long>> entries_;
};

// Each case runs on a fresh copy of wide.a. The bit-moving kernels (abs, neg, relu, min, max,
// clamp) are compared bit for bit, including NaN payloads. Arithmetic results may differ in NaN
// payload.
TEST(HalfKernels, ElementWiseMatchNumpy) {
    const auto& f = F16Fixture::get();
    const auto a = f.halves("wide.a");
    const auto b = f.halves("wide.b");
    const std::size_t n = a.size();
    ASSERT_EQ(b.size(), n);
    const half s = f.scalar("scalar.s"), alpha = f.scalar("scalar.alpha");
    const half lo = f.scalar("scalar.lo"), hi = f.scalar("scalar.hi");

    struct Case {
        const char* name;
        std::function<void(std::vector<half>&)> run;  // on a copy of wide.a
        bool exact;
    };
    const Case cases[] = {
        {"add_f16", [&](auto& x) { scalar::add_f16(x.data(), b.data(), n); }, false},
        {"sub_f16", [&](auto& x) { scalar::sub_f16(x.data(), b.data(), n); }, false},
        {"mul_f16", [&](auto& x) { scalar::mul_f16(x.data(), b.data(), n); }, false},
        {"scale_f16", [&](auto& x) { scalar::scale_f16(x.data(), s, n); }, false},
        {"axpy_f16",
         [&](auto& x) {
             // axpy_f16 writes into its second array, so that array is copied into x for the
             // comparison.
             auto y = b;
             scalar::axpy_f16(alpha, x.data(), y.data(), n);
             x = y;
         },
         false},
        {"fmad_f16",
         [&](auto& x) {
             // fmad_f16 writes into the third array, which starts from fmad.c.
             auto c = f.halves("fmad.c");
             scalar::fmad_f16(x.data(), b.data(), c.data(), n);
             x = c;
         },
         false},
        {"abs_f16", [&](auto& x) { scalar::abs_f16(x.data(), n); }, true},
        {"neg_f16", [&](auto& x) { scalar::neg_f16(x.data(), n); }, true},
        {"sqrt_f16", [&](auto& x) { scalar::sqrt_f16(x.data(), n); }, false},
        {"exp_f16", [&](auto& x) { scalar::exp_f16(x.data(), n); }, false},
        {"log_f16", [&](auto& x) { scalar::log_f16(x.data(), n); }, false},
        {"tanh_f16", [&](auto& x) { scalar::tanh_f16(x.data(), n); }, false},
        {"sigmoid_f16", [&](auto& x) { scalar::sigmoid_f16(x.data(), n); }, false},
        {"relu_f16", [&](auto& x) { scalar::relu_f16(x.data(), n); }, true},
        {"min_f16", [&](auto& x) { scalar::min_f16(x.data(), b.data(), n); }, true},
        {"max_f16", [&](auto& x) { scalar::max_f16(x.data(), b.data(), n); }, true},
        {"clamp_f16", [&](auto& x) { scalar::clamp_f16(x.data(), lo, hi, n); }, true},
    };
    for (const auto& c : cases) {
        auto x = a;
        c.run(x);
        expect_same(x, f.halves(c.name), c.name, c.exact, &a);
    }
}

// These kernels return float, and they are compared with the float entries bit for bit.
TEST(HalfKernels, ReductionsAccumulateInFloat) {
    const auto& f = F16Fixture::get();
    const auto a = f.halves("mod.a");
    const auto b = f.halves("mod.b");
    const std::size_t n = a.size();
    EXPECT_EQ(bits(scalar::reduce_sum_f16(a.data(), n)), bits(f.single("reduce_sum_f16")));
    EXPECT_EQ(bits(scalar::reduce_max_f16(a.data(), n)), bits(f.single("reduce_max_f16")));
    EXPECT_EQ(bits(scalar::reduce_min_f16(a.data(), n)), bits(f.single("reduce_min_f16")));
    EXPECT_EQ(bits(scalar::dot_f16(a.data(), b.data(), n)), bits(f.single("dot_f16")));
    EXPECT_EQ(bits(scalar::norm2_f16(a.data(), n)), bits(f.single("norm2_f16")));
    EXPECT_EQ(bits(scalar::sqdiff_sum_f16(a.data(), b.data(), n)), bits(f.single("sqdiff_sum_f16")));
}

TEST(HalfKernels, GemvAndGerMatchNumpy) {
    const auto& f = F16Fixture::get();
    const auto a = f.halves("mod.a");
    const auto b = f.halves("mod.b");
    const half alpha = f.scalar("scalar.alpha");

    // gemv reads m * n = 1000 values of mod.a and n values of mod.b. y starts as b[200..205), so
    // mod.b needs at least 205 values.
    const std::size_t m = 5, n = 200;
    // Each beta is converted to half before the call, and each result is checked bit for bit.
    const std::pair<const char*, float> betas[] = {{"one", 1.0f}, {"neg", -0.75f}, {"zero", 0.0f}};
    for (const auto& [name, beta] : betas) {
        std::vector<half> y(b.begin() + n, b.begin() + n + m);
        scalar::gemv_f16(alpha, a.data(), b.data(), static_cast<half>(beta), y.data(), m, n);
        expect_same(y, f.halves(std::string("gemv_f16.beta_") + name), name, true);
    }

    const std::size_t gm = 10, gn = 20;
    // The matrix is a[100..300), gm * gn = 200 values, updated in place by ger_f16.
    std::vector<half> A(a.begin() + 100, a.begin() + 100 + gm * gn);
    scalar::ger_f16(alpha, a.data(), b.data(), A.data(), gm, gn);
    expect_same(A, f.halves("ger_f16"), "ger_f16", true);
}

TEST(HalfKernels, QuantiserMatchesNumpyOnEveryHalfValue) {
    const auto& f = F16Fixture::get();
    // All 65536 half bit patterns, including infinities and NaNs, are each quantised to one byte
    // with 8 bits. ASSERT stops at the first wrong code rather than reporting thousands.
    std::vector<half> every(1 << 16);
    for (std::uint32_t i = 0; i < every.size(); ++i) every[i] = std::bit_cast<half>(static_cast<std::uint16_t>(i));
    std::vector<std::uint8_t> codes(every.size());
    scalar::quantize_f16(every.data(), every.size(), 8, codes.data());
    const auto want = f.bytes("quantize_f16.all.bits8");
    ASSERT_EQ(want.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ASSERT_EQ(codes[i], want[i]) << "half 0x" << std::hex << i;
    }

    const auto unit = f.halves("unit");
    // Widths include 0 and sizes above 8, and each still yields one byte per element.
    for (const int bits : {0, 1, 4, 12, 16, 31}) {
        std::vector<std::uint8_t> got(unit.size());
        scalar::quantize_f16(unit.data(), unit.size(), bits, got.data());
        EXPECT_EQ(got, f.bytes("quantize_f16.bits" + std::to_string(bits))) << bits;
    }

    // All 256 byte codes are dequantised at each width and compared bit for bit.
    std::vector<std::uint8_t> all(256);
    for (int c = 0; c < 256; ++c) all[c] = static_cast<std::uint8_t>(c);
    for (const int bits : {0, 1, 4, 8, 12, 31}) {
        std::vector<half> got(256);
        scalar::dequantize_f16(all.data(), 256, bits, got.data());
        expect_same(got, f.halves("dequantize_f16.bits" + std::to_string(bits)),
                    "dequantize bits " + std::to_string(bits), true);
    }
}

}  // namespace
