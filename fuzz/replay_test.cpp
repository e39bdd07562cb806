// Feeds every fuzz target the inputs its writers make and the inputs kept
// under fuzz/regressions/<target>/ (crashes the fuzzer once found), through
// the same entry point the fuzzer drives. A broken property aborts the
// program; the last "input" line on stderr names the input that did it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.hpp"

namespace {

namespace fs = std::filesystem;
using trelk::fuzz::targets;

const fs::path kRegressions = TRELK_FUZZ_REGRESSION_DIR;

std::vector<unsigned char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void runInput(const trelk::fuzz::Target& target, const std::string& label, const std::vector<unsigned char>& bytes) {
    std::cerr << "input " << target.name << "/" << label << std::endl;
    target.run(bytes.data(), bytes.size());
}

class FuzzReplay : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FuzzReplay, WrittenAndRegressionInputs) {
    const auto& target = targets()[GetParam()];
    const auto seeds = target.seeds();
    EXPECT_FALSE(seeds.empty()) << "the writers give " << target.name << " no seed input";
    for (const auto& seed : seeds) runInput(target, "seed:" + seed.name, seed.bytes);

    const fs::path dir = kRegressions / target.name;
    if (!fs::is_directory(dir)) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) runInput(target, file.filename().string(), readFile(file));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::Range<std::size_t>(0, targets().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return targets()[info.param].name; });

// A folder of regression inputs whose name matches no target would never run.
TEST(FuzzRegressions, EveryFolderBelongsToATarget) {
    ASSERT_TRUE(fs::is_directory(kRegressions));
    for (const auto& entry : fs::directory_iterator(kRegressions)) {
        if (!entry.is_directory()) continue;
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(targets().begin(), targets().end(), [&](const auto& t) { return t.name == name; }))
            << "fuzz/regressions/" << name << " has no fuzz target";
    }
}

}  // namespace
