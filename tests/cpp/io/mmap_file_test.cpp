/*
 * Tests the memory-mapping helpers: mmapReadFile and mmapWriteFile return an MmapFile that owns a
 * descriptor and a mapping, and writeFileSynced and syncMmapFile write bytes to disk. Each test
 * builds its files in a TempDir, then checks the returned fields, whether the descriptor is still
 * open and whether the file still appears in /proc/self/maps. Error messages are compared exactly,
 * as a step phrase, then the path, then the system error text in parentheses from systemText. The
 * file size limit test runs in a forked child, so the lowered RLIMIT_FSIZE never applies to the
 * test runner itself.
 */
#include "io/mmap_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/test_support.hpp"
#include "io/io_test_support.hpp"

namespace {

using trelk::io::MmapFile;
using trelk::io::mmapReadFile;
using trelk::io::mmapWriteFile;
using trelk::testing::descriptorIsOpen;
using trelk::testing::errorText;
using trelk::testing::processMaps;
using trelk::testing::TempDir;

// Builds the " (text)" suffix that the expected error messages carry after the path, from the
// strerror text of the given errno.
std::string systemText(int error) { return std::string(" (") + std::strerror(error) + ")"; }

// A set FD_CLOEXEC flag means the descriptor is not inherited by a program started with exec.
bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(MmapFile, ReadingAnEmptyFileMapsNothing) {
    TempDir dir;
    trelk::testing::writeWholeFileForTest(dir.path("empty"), "");
    const MmapFile f = mmapReadFile(dir.path("empty"));
    // A zero-length file gets neither a mapping nor a retained descriptor, so data is null and fd
    // is -1.
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(f.fd, -1);
    EXPECT_FALSE(f.writable);
    EXPECT_FALSE(f.isMapped());
}

TEST(MmapFile, ReadMappingHoldsDescriptorAndMappingUntilDestruction) {
    TempDir dir;
    const std::string path = dir.path("one");
    trelk::testing::writeWholeFileForTest(path, "x");
    // The descriptor number is kept outside the inner scope so the test can check after the
    // MmapFile is destroyed that it was closed.
    int fd = -1;
    {
        const MmapFile f = mmapReadFile(path);
        ASSERT_TRUE(f.isMapped());
        EXPECT_EQ(f.size, 1u);
        EXPECT_EQ(*static_cast<const char*>(f.data), 'x');
        EXPECT_FALSE(f.writable);
        fd = f.fd;
        EXPECT_TRUE(descriptorIsOpen(fd));
        EXPECT_TRUE(closeOnExec(fd));
        EXPECT_TRUE(processMaps(path));
    }
    // Destruction must close the descriptor and unmap the file; both checks fail if either is
    // leaked.
    EXPECT_FALSE(descriptorIsOpen(fd));
    EXPECT_FALSE(processMaps(path));
}

TEST(MmapFile, ReadFailuresNameStepPathAndSystemText) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    // Each case expects the open step to be named together with the errno; the directory and the
    // FIFO must be refused with EISDIR and EINVAL rather than mapped.
    const Case cases[] = {
        {dir.path("missing"), "Cannot open file for mmap read: " + dir.path("missing") + systemText(ENOENT)},
        // A directory reports a size that is not its content; a FIFO would block.
        {dir.root().string(), "Cannot open file for mmap read: " + dir.root().string() + systemText(EISDIR)},
        {fifo, "Cannot open file for mmap read: " + fifo + systemText(EINVAL)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText<std::runtime_error>([&] { mmapReadFile(c.path); }), c.message);
    }
}

TEST(MmapFile, WriteMappingTruncatesSizesAndReachesTheFile) {
    TempDir dir;
    const std::string path = dir.path("out");
    trelk::testing::writeWholeFileForTest(path, std::string(100, 'a'));
    // The umask can only be read by setting it, so it is set to 0 and restored at once; the value
    // predicts the mode of the file created below.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    {
        // Asking for 5 bytes over a 100-byte file truncates the file to 5 before the test writes
        // through the mapping.
        MmapFile f = mmapWriteFile(path, 5);
        ASSERT_TRUE(f.isMapped());
        EXPECT_EQ(f.size, 5u);
        EXPECT_TRUE(f.writable);
        EXPECT_TRUE(closeOnExec(f.fd));
        EXPECT_EQ(std::filesystem::file_size(path), 5u);
        std::memcpy(f.data, "hello", 5);
    }
    // After the MmapFile is destroyed, the bytes copied into the mapping are in the file.
    EXPECT_EQ(trelk::testing::readWholeFile(path), "hello");

    const std::string fresh = dir.path("fresh");
    trelk::io::writeFileSynced(fresh, "abc", 3);
    EXPECT_EQ(trelk::testing::readWholeFile(fresh), "abc");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A new file gets 0644 filtered by the umask, e.g. umask 022 leaves 0644 and umask 077 leaves
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST(MmapFile, WritingZeroBytesLeavesAnEmptyFileAndMapsNothing) {
    TempDir dir;
    const std::string path = dir.path("zero");
    trelk::testing::writeWholeFileForTest(path, "old content");
    const MmapFile f = mmapWriteFile(path, 0);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(f.fd, -1);
    // writable stays true with nothing mapped, recording the mode that was asked for.
    EXPECT_TRUE(f.writable);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // Syncing an unmapped result and writing zero bytes from a null pointer must both succeed
    // without throwing.
    trelk::io::syncMmapFile(f, path);  // nothing to flush
    trelk::io::writeFileSynced(dir.path("zero2"), nullptr, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path("zero2")), 0u);
}

TEST(MmapFile, WriteFailuresNameStepPathAndSystemText) {
    TempDir dir;
    const std::string missing = dir.path("no/such/dir");
    EXPECT_EQ(errorText<std::runtime_error>([&] { mmapWriteFile(missing, 4); }),
              "Cannot create file for mmap write: " + missing + systemText(ENOENT));
    EXPECT_EQ(errorText<std::runtime_error>([&] { mmapWriteFile(dir.root().string(), 4); }),
              "Cannot create file for mmap write: " + dir.root().string() + systemText(EISDIR));
}

TEST(MmapFile, MovesTransferOwnershipExactlyOnce) {
    TempDir dir;
    trelk::testing::writeWholeFileForTest(dir.path("a"), "aaaa");
    trelk::testing::writeWholeFileForTest(dir.path("b"), "bb");

    MmapFile a = mmapReadFile(dir.path("a"));
    void* const a_data = a.data;
    const int a_fd = a.fd;
    // The moved-from object is left with null data, zero size and fd -1, so its destructor has
    // nothing to release.
    MmapFile moved(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.fd, -1);
    EXPECT_EQ(moved.data, a_data);
    EXPECT_EQ(moved.size, 4u);
    EXPECT_EQ(moved.fd, a_fd);

    MmapFile& alias = moved;
    moved = std::move(alias);  // self move assignment changes nothing
    EXPECT_EQ(moved.data, a_data);
    // The descriptor of "a" is still open, showing that the self move did not release it.
    EXPECT_TRUE(descriptorIsOpen(a_fd));

    MmapFile b = mmapReadFile(dir.path("b"));
    const int b_fd = b.fd;
    moved = std::move(b);  // releases the mapping of "a"
    // Move assignment closes the descriptor and removes the mapping that the target held before
    // taking over "b".
    EXPECT_FALSE(descriptorIsOpen(a_fd));
    EXPECT_FALSE(processMaps(dir.path("a")));
    EXPECT_EQ(moved.fd, b_fd);
    EXPECT_EQ(moved.size, 2u);
    EXPECT_EQ(b.fd, -1);
}

TEST(MmapFile, FileSizeLimitIsReportedAsAnError) {
    TempDir dir;
    const std::string path = dir.path("big");
    // Exit codes separate the outcomes: 10 a failed setrlimit, 11 a wrong message, 12 no exception
    // at all.
    const int status = trelk::testing::inChildProcess([&] {
        if (!trelk::testing::limitFileSize(4096)) return 10;
        // Writing 1 MiB under a 4096-byte limit must fail at the truncate step with EFBIG, which
        // is reported because SIGXFSZ is ignored.
        const std::string expected = "Cannot truncate file: " + path + systemText(EFBIG);
        try {
            trelk::io::writeFileSynced(path, std::string(1 << 20, 'z').data(), 1 << 20);
        } catch (const std::runtime_error& e) {
            return e.what() == expected ? 0 : 11;
        }
        return 12;
    });
    // A child that died from a signal, such as SIGXFSZ, fails here with the signal number instead
    // of passing as a wrong exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
