// libFuzzer entry points of a fuzz program, which links exactly one target.
// `--write-seeds=DIR` (first argument) writes the target's seed inputs into
// DIR and exits, before libFuzzer reads its own flags.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz_target.hpp"

namespace {

const trelk::fuzz::Target& theTarget() {
    const auto& all = trelk::fuzz::targets();
    if (all.size() != 1) {
        std::fprintf(stderr, "a fuzz program links exactly one target, this one has %zu\n", all.size());
        std::exit(2);
    }
    return all.front();
}

int writeSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const auto& seed : theTarget().seeds()) {
        std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write seed %s into %s\n", seed.name.c_str(), dir.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    constexpr const char* kWriteSeeds = "--write-seeds=";
    if (*argc > 1 && std::strncmp((*argv)[1], kWriteSeeds, std::strlen(kWriteSeeds)) == 0) {
        std::exit(writeSeeds((*argv)[1] + std::strlen(kWriteSeeds)));
    }
    theTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    theTarget().run(data, size);
    return 0;
}
