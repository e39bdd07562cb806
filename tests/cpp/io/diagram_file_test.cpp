/*
 * Checks that diagrams survive a trip through a file. The stream functions write exactly the
 * codec's serialized form for each format, read it back, and report failure by false or an empty
 * diagram. The mapped functions write the binary form, read any format, and throw runtime_error
 * carrying the path and the system's error text. Every test works inside a TempDir.
 */
#include "io/diagram_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/test_support.hpp"
#include "io/io_test_support.hpp"

namespace {

using namespace trelk::io;
using trelk::persistence::Diagram;
using trelk::testing::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr DiagramFormat kFormats[] = {DiagramFormat::TEXT, DiagramFormat::JSON, DiagramFormat::BINARY};

// Values every form writes exactly, so every form reads them back.
Diagram sample() {
    Diagram d(3);
    d[0].dimension = 0;
    d[0].birth = 0.0;
    d[0].death = 0.5;
    d[1].dimension = 1;
    d[1].birth = 0.25;
    // JSON writes both infinities as null and reads null as +infinity, so only a +infinity death
    // round-trips in every form.
    d[1].death = kInf;
    d[2].dimension = 2;
    d[2].birth = 1.125;
    d[2].death = 3.0;
    return d;
}

void expectSample(const Diagram& d, const std::string& what) {
    const Diagram want = sample();
    ASSERT_EQ(d.size(), want.size()) << what;
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].dimension, want[i].dimension) << what;
        EXPECT_EQ(d[i].birth, want[i].birth) << what;
        EXPECT_EQ(d[i].death, want[i].death) << what;
        EXPECT_EQ(d[i].birth_simplex, -1) << what;
    }
}

TEST(DiagramFile, StreamFilesRoundTripEveryFormat) {
    TempDir dir;
    for (const DiagramFormat format : kFormats) {
        // Each format's integer value names its own file.
        const std::string path = dir.path(std::to_string(static_cast<int>(format)) + ".diagram");
        ASSERT_TRUE(saveDiagramToFile(sample(), path, DiagramIOConfig{format}));
        // The file must hold exactly what serializeDiagram gives, with nothing added before or
        // after.
        EXPECT_EQ(trelk::testing::readWholeFile(path), serializeDiagram(sample(), format));
        expectSample(loadDiagramFromFile(path, format), "format " + std::to_string(static_cast<int>(format)));
    }
    // A format outside the enumeration writes an empty file and succeeds.
    const std::string none = dir.path("none");
    EXPECT_TRUE(saveDiagramToFile(sample(), none, DiagramIOConfig{static_cast<DiagramFormat>(3)}));
    EXPECT_EQ(std::filesystem::file_size(none), 0u);
}

TEST(DiagramFile, StreamFailuresAreReportedWithoutThrowing) {
    TempDir dir;
    EXPECT_FALSE(saveDiagramToFile(sample(), dir.path("no/dir/file"), DiagramIOConfig{DiagramFormat::TEXT}));
    // A write that fails once the file is open: past a file size limit.
    const int status = trelk::testing::inChildProcess([&] {
        if (!trelk::testing::limitFileSize(8)) return 10;
        return saveDiagramToFile(sample(), dir.path("limited"), DiagramIOConfig{DiagramFormat::BINARY}) ? 11 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(loadDiagramFromFile(dir.path("missing"), DiagramFormat::TEXT).empty());
    // A directory is not read as a file of its reported size.
    EXPECT_TRUE(loadDiagramFromFile(dir.root().string(), DiagramFormat::BINARY).empty());
}

TEST(DiagramFile, MappedFilesHoldTheBinaryForm) {
    TempDir dir;
    const std::string path = dir.path("mapped");
    // saveDiagramMmap takes no format and writes the bytes of serializeDiagramBinary.
    saveDiagramMmap(path, sample());
    const std::vector<std::uint8_t> binary = serializeDiagramBinary(sample());
    EXPECT_EQ(trelk::testing::readWholeFile(path), std::string(binary.begin(), binary.end()));
    expectSample(loadDiagramMmap(path, DiagramFormat::BINARY), "mapped binary");

    // The mapped reader also parses a JSON file written by the stream writer.
    ASSERT_TRUE(saveDiagramToFile(sample(), path, DiagramIOConfig{DiagramFormat::JSON}));
    expectSample(loadDiagramMmap(path, DiagramFormat::JSON), "mapped json");

    const std::string empty = dir.path("empty");
    trelk::testing::writeWholeFileForTest(empty, "");
    // An empty file gives an empty diagram in every format rather than an error.
    for (const DiagramFormat format : kFormats) EXPECT_TRUE(loadDiagramMmap(empty, format).empty());

    const std::string missing = dir.path("missing");
    EXPECT_EQ(trelk::testing::errorText<std::runtime_error>([&] { loadDiagramMmap(missing, DiagramFormat::TEXT); }),
              "Cannot open file for mmap read: " + missing + " (" + std::strerror(ENOENT) + ")");
    EXPECT_EQ(trelk::testing::errorText<std::runtime_error>([&] { saveDiagramMmap(dir.path("no/dir"), sample()); }),
              "Cannot create file for mmap write: " + dir.path("no/dir") + " (" + std::strerror(ENOENT) + ")");
}

}  // namespace
