// Every function that takes a file path, natively: what each does with a path
// that is no regular file (a FIFO, a device), with a path holding a NUL byte,
// for the readers with a file that shrinks between its size being taken and
// its bytes being read, and for the whole-file writers with a file truncated
// while it is written. Each keeps its own way of failing: exceptions, Result
// codes, false or an empty diagram.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/diagram_file.hpp"
#include "io/io_test_support.hpp"
#include "io/mmap_file.hpp"
#include "io/npy_array.hpp"
#include "io/posix_file.hpp"
#include "serialization/serialization_manager.hpp"

namespace {

using namespace trelk::io;
using trelk::serialization::SerializationFormat;
using trelk::serialization::SerializationManager;
using trelk::testing::TempDir;

// The file the next fstat of a descriptor of it shrinks, right after fstat has
// reported the size: the reader then holds a size larger than the file, as
// when another process truncates the file between the two steps.
struct ShrinkAfterStat {
    bool armed = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    off_t size = 0;
} shrink_after_stat;

}  // namespace

// Replaces the C library's fstat in this test program; every call goes through
// to it, and the armed one then shrinks its file.
extern "C" int fstat(int fd, struct stat* st) noexcept {
    using Fstat = int (*)(int, struct stat*);
    static const auto next = reinterpret_cast<Fstat>(::dlsym(RTLD_NEXT, "fstat"));
    const int result = next(fd, st);
    ShrinkAfterStat& s = shrink_after_stat;
    if (result == 0 && s.armed && st->st_dev == s.device && st->st_ino == s.inode) {
        s.armed = false;
        if (::truncate(s.path.c_str(), s.size) != 0) std::abort();
    }
    return result;
}

// The writers reserve a file's blocks before they write its bytes. When armed,
// the next reservation is followed at once by a truncation of the file to
// nothing, as when another process truncates the file while it is written.
bool truncate_after_reserve = false;

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
    using Reserve = int (*)(int, off_t, off_t);
    static const auto next = reinterpret_cast<Reserve>(::dlsym(RTLD_NEXT, "posix_fallocate"));
    const int result = next(fd, offset, length);
    if (truncate_after_reserve) {
        truncate_after_reserve = false;
        if (::ftruncate(fd, 0) != 0) std::abort();
    }
    return result;
}

namespace {

std::string invalidArgument(const std::string& what) { return "invalid_argument: " + what; }
std::string runtimeError(const std::string& what) { return "runtime_error: " + what; }

// What a call did: its own description of the result, or the exception.
std::string outcome(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (const std::invalid_argument& e) {
        return invalidArgument(e.what());
    } catch (const std::runtime_error& e) {
        return runtimeError(e.what());
    }
}

std::string pairs(const trelk::persistence::Diagram& d) { return std::to_string(d.size()) + " pairs"; }

template <typename R>
std::string result(const R& r) {
    return r.code != 0 ? std::to_string(r.code) + " " + r.message : "ok";
}

// The manager with a schema of this file registered (versions 1.0.0 only).
SerializationManager& manager() {
    static const bool registered = [] {
        trelk::serialization::SchemaMetadata schema;
        schema.schema_name = "file-entry-points";
        SerializationManager::instance().registerSchema(schema);
        return true;
    }();
    (void)registered;
    return SerializationManager::instance();
}

NpyArray smallArray() {
    NpyArray a;
    a.header.shape = {2};
    a.data.assign(16, 1);
    return a;
}

using Call = std::function<std::string(const std::string& path)>;

// A call whose result is not described: "ok" when it returns.
template <typename F>
Call ok(F f) {
    return [f](const std::string& path) {
        f(path);
        return std::string("ok");
    };
}

struct EntryPoint {
    std::string name;
    bool writes;
    Call call;
    // What a path that is no regular file gives (the system's text is that of
    // EINVAL); what a path holding a NUL byte gives.
    Call not_regular;
    std::string nul;
    // What a file that shrinks while it is read gives; empty where no test
    // applies (a mapping cannot notice).
    Call shrunk;
};

std::string withSystemText(const std::string& prefix, const std::string& path) {
    return runtimeError(prefix + path + " (" + std::strerror(EINVAL) + ")");
}

std::vector<EntryPoint> entryPoints() {
    const std::string nul = invalidArgument("embedded null byte");
    const Call npy_write = [](const std::string& p) { return runtimeError("Cannot open file for writing: " + p); };
    const Call npy_read = [](const std::string& p) { return runtimeError("Cannot open file for reading: " + p); };
    const Call mmap_write = [](const std::string& p) { return withSystemText("Cannot create file for mmap write: ", p); };
    const Call mmap_read = [](const std::string& p) { return withSystemText("Cannot open file for mmap read: ", p); };
    const Call cannot_read = [](const std::string& p) { return runtimeError("Cannot read file: " + p); };
    auto fixed = [](const std::string& text) -> Call { return [text](const std::string&) { return text; }; };
    const Call none;
    static const std::uint8_t bytes[] = {1, 2, 3};
    const std::string schema = "file-entry-points";

    return {
        {"saveNpy", true, ok([](const std::string& p) { saveNpy(p, smallArray()); }), npy_write, nul, none},
        {"saveNpy of raw elements", true,
         ok([](const std::string& p) {
             const NpyArray a = smallArray();
             saveNpy(p, a.header, a.data.data(), a.data.size());
         }),
         npy_write, nul, none},
        {"writeWholeFile", true,
         [](const std::string& p) {
             switch (writeWholeFile(p, {std::span(bytes)})) {
                 case WriteStatus::OK: return std::string("OK");
                 case WriteStatus::CANNOT_OPEN: return std::string("CANNOT_OPEN");
                 case WriteStatus::WRITE_FAILED: break;
             }
             return std::string("WRITE_FAILED");
         },
         fixed("CANNOT_OPEN"), nul, none},
        {"saveDiagramToFile", true,
         [](const std::string& p) { return std::string(saveDiagramToFile({}, p, {}) ? "true" : "false"); },
         fixed("false"), "false", none},
        {"saveDiagramMmap", true, ok([](const std::string& p) { saveDiagramMmap(p, {}); }), mmap_write, nul, none},
        {"mmapWriteFile", true, ok([](const std::string& p) { mmapWriteFile(p, 3); }), mmap_write, nul, none},
        {"writeFileSynced", true, ok([](const std::string& p) { writeFileSynced(p, bytes, 3); }), mmap_write, nul, none},
        {"SerializationManager::saveToFile", true,
         [schema](const std::string& p) {
             return result(manager().saveToFile(p, schema, "abc", 3, SerializationFormat::BINARY));
         },
         mmap_write, nul, none},
        {"loadNpy", false, ok([](const std::string& p) { loadNpy(p); }), npy_read, nul, cannot_read},
        {"loadNpyInto", false,
         ok([](const std::string& p) {
             std::vector<std::uint8_t> into;
             loadNpyInto(p, [&](const NpyHeader&, std::size_t n) {
                 into.resize(n);
                 return static_cast<void*>(into.data());
             });
         }),
         npy_read, nul, cannot_read},
        {"loadDiagramFromFile", false,
         [](const std::string& p) { return pairs(loadDiagramFromFile(p, DiagramFormat::TEXT)); }, fixed("0 pairs"),
         "0 pairs", fixed("0 pairs")},
        {"loadDiagramMmap", false,
         [](const std::string& p) { return pairs(loadDiagramMmap(p, DiagramFormat::TEXT)); }, mmap_read, nul,
         cannot_read},
        {"mmapReadFile", false, ok([](const std::string& p) { mmapReadFile(p); }), mmap_read, nul, none},
        {"readFileContents", false,
         [](const std::string& p) {
             std::string into;
             return std::string(readFileContents(p, into) ? "true" : "false");
         },
         mmap_read, nul, fixed("false")},
        {"SerializationManager::loadFromFile", false,
         [schema](const std::string& p) {
             return result(manager().loadFromFile(p, schema, SerializationFormat::BINARY));
         },
         mmap_read, nul, [](const std::string& p) { return "257 Cannot read file: " + p; }},
    };
}

// A FIFO with a reader open: a writer's open succeeds at once, and whatever it
// wrote would wait in the FIFO.
class FifoWithReader {
public:
    explicit FifoWithReader(const std::string& path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoWithReader() { ::close(reader_); }
    // Whether any byte was written into the FIFO since the last question.
    bool received() const {
        char buffer[4096];
        bool any = false;
        while (::read(reader_, buffer, sizeof buffer) > 0) any = true;
        return any;
    }

private:
    int reader_ = -1;
};

TEST(FileEntryPoints, FifosAndDevicesAreRefused) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    const FifoWithReader reader(fifo);
    for (const EntryPoint& e : entryPoints()) {
        for (const std::string& path : {fifo, std::string("/dev/null")}) {
            EXPECT_EQ(outcome([&] { return e.call(path); }), e.not_regular(path)) << e.name << " on " << path;
        }
        EXPECT_FALSE(reader.received()) << e.name << " wrote into the FIFO";
    }
}

// Before its open returns, a writer of a FIFO without reader would wait for
// one (with the interpreter lock held, for a Python caller): each call runs in
// a child process that an alarm ends if it blocks.
TEST(FileEntryPoints, AFifoWithoutReaderIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const EntryPoint& e : entryPoints()) {
        const int status = trelk::testing::inChildProcess([&] {
            ::alarm(5);
            const std::string got = outcome([&] { return e.call(fifo); });
            const std::string want = e.not_regular(fifo);
            if (got == want) return 0;
            std::cerr << e.name << ": " << got << "\n  expected: " << want << std::endl;
            return 1;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << e.name << (WIFSIGNALED(status) ? " blocked until the alarm" : " gave another outcome");
    }
}

// The system would read the path only up to the NUL byte and act on another
// file, here "victim": writers must not create it, readers must not read it.
TEST(FileEntryPoints, PathsWithANulByteAreRefused) {
    TempDir dir;
    const std::string victim = dir.path("victim");
    const std::string path = victim + std::string("\0.ignored", 9);
    for (const EntryPoint& e : entryPoints()) {
        std::filesystem::remove(victim);
        if (!e.writes) trelk::testing::writeWholeFileForTest(victim, "1\n0 0.5 1\n");
        EXPECT_EQ(outcome([&] { return e.call(path); }), e.nul) << e.name;
        if (e.writes) {
            EXPECT_FALSE(std::filesystem::exists(victim)) << e.name << " wrote the file before the NUL";
        }
    }
}

// A mapping of the shrunk file would fault (SIGBUS) on a page past the new end;
// each call runs in a child process so that a fault fails only this test.
TEST(FileEntryPoints, ReadersReportAFileThatShrinksWhileRead) {
    TempDir dir;
    const std::string path = dir.path("shrinking");
    for (const EntryPoint& e : entryPoints()) {
        if (!e.shrunk) continue;
        trelk::testing::writeWholeFileForTest(path, std::string(3 * 4096, 'x'));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const int status = trelk::testing::inChildProcess([&] {
            shrink_after_stat = {true, st.st_dev, st.st_ino, path, 1};
            const std::string got = outcome([&] { return e.call(path); });
            const std::string want = e.shrunk(path);
            if (got == want && !shrink_after_stat.armed) return 0;
            std::cerr << e.name << ": " << got << "\n  expected: " << want << std::endl;
            return 1;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << e.name << (WIFSIGNALED(status) ? " killed by signal " + std::to_string(WTERMSIG(status))
                                              : std::string(" gave another outcome"));
    }
}

// A write through a shared mapping of the file would fault (SIGBUS) on the
// pages the truncation took away; the writers write with plain writes, which
// give the file its whole content again. Each call runs in a child process so
// that a fault fails only this test.
TEST(FileEntryPoints, WritersSurviveAFileTruncatedWhileWritten) {
    TempDir dir;
    const std::string path = dir.path("truncated");
    const std::string payload(3 * 4096, 'p');
    const trelk::persistence::Diagram diagram(600, trelk::Pair{0.5, 1.5, 1});
    const std::vector<std::uint8_t> diagram_bytes = serializeDiagramBinary(diagram);
    struct Writer {
        std::string name;
        std::function<void()> write;
        std::string content;
    };
    const Writer writers[] = {
        {"writeFileSynced", [&] { writeFileSynced(path, payload.data(), payload.size()); }, payload},
        {"saveDiagramMmap", [&] { saveDiagramMmap(path, diagram); },
         std::string(diagram_bytes.begin(), diagram_bytes.end())},
        {"SerializationManager::saveToFile",
         [&] {
             if (manager().saveToFile(path, "file-entry-points", payload.data(), payload.size(),
                                      SerializationFormat::BINARY)
                     .code != 0) {
                 throw std::runtime_error("saveToFile failed");
             }
         },
         payload},
    };
    for (const Writer& w : writers) {
        const int status = trelk::testing::inChildProcess([&] {
            truncate_after_reserve = true;
            const std::string got = outcome([&] {
                w.write();
                return std::string("ok");
            });
            if (got == "ok" && !truncate_after_reserve && trelk::testing::readWholeFile(path) == w.content) return 0;
            std::cerr << w.name << ": " << got << std::endl;
            return 1;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << w.name << (WIFSIGNALED(status) ? " killed by signal " + std::to_string(WTERMSIG(status))
                                              : std::string(" gave another outcome"));
    }
}

}  // namespace
