#pragma once

#include <cstddef>
#include <string>

#include "io/posix_file.hpp"

// Whole-file memory mappings, one for reading and one for writing, handed out
// as a move-only owner that unmaps and closes on destruction; and plain reads
// and writes of whole files with the same errors, for callers that only copy
// the bytes.
namespace trelk::io {

class MmapFile {
public:
    void* data = nullptr;  // start of the mapping; null (or the failed-mapping value) when none is held
    std::size_t size = 0;  // length of the mapping in bytes
    int fd = -1;           // descriptor kept open for the life of the mapping
    bool writable = false;  // made by mmapWriteFile

    MmapFile() = default;
    MmapFile(const MmapFile&) = delete;
    MmapFile& operator=(const MmapFile&) = delete;
    // Takes the fields of other and leaves it holding nothing (writable kept).
    MmapFile(MmapFile&& other) noexcept;
    MmapFile& operator=(MmapFile&& other) noexcept;
    // Unmaps and closes; does not flush (see syncMmapFile).
    ~MmapFile();

    // A mapping is held when data is neither null nor the failed-mapping value.
    bool isMapped() const;

private:
    void release() noexcept;
};

// Maps the whole regular file read-only (private mapping, read-ahead advised).
// An empty file maps nothing: data null, size 0, fd -1. Failures throw
// std::runtime_error "<step prefix><path> (<system error text>)"; a path
// holding a NUL byte throws std::invalid_argument (requireNulFreePath).
// A file truncated under a live mapping is the caller's to prevent: touching a
// mapped page past the new end of the file raises SIGBUS. Callers that only
// copy the bytes use readFileContents instead.
MmapFile mmapReadFile(const std::string& path);

// Opens the regular file at path for reading, with the errors of mmapReadFile
// ("Cannot open file for mmap read: ", "Cannot stat file: ").
OpenedFile openFileForReading(const std::string& path);

// The whole content of the regular file at path, read with plain reads into
// out (a byte container, resized to the file's size when opened); the open
// errors are those of mmapReadFile. False when the file ends early, because it
// shrank meanwhile or a read failed: a shrinking file is reported, not a fault.
template <typename Bytes>
bool readFileContents(const std::string& path, Bytes& out) {
    return readWhole(openFileForReading(path), out);
}

// Creates or truncates the regular file path (mode 0644 before the umask),
// sizes it to size bytes with its blocks reserved on disk, and maps it
// read-write and shared, so stores into data reach the file and a full disk is
// reported here instead of killing the process on a store. Size 0 leaves an
// empty file and maps nothing (data null, fd -1). Failures throw like
// mmapReadFile, a path that is no regular file (a FIFO, a device) with the
// "Cannot create file for mmap write: " prefix; the file then stays on disk,
// created or truncated. As for a read mapping, a file truncated under the live
// mapping is the caller's to prevent.
MmapFile mmapWriteFile(const std::string& path, std::size_t size);

// Flushes a write mapping to the file and waits for it (msync MS_SYNC); throws
// std::runtime_error "mmap write failed for: <path> (<system error text>)".
void syncMmapFile(const MmapFile& file, const std::string& path);

// Writes size bytes as the whole content of the regular file path with plain
// writes, never through a mapping, so a file that another process truncates
// meanwhile cannot fault the process: create or truncate (mode 0644 before the
// umask), reserve the blocks on disk, write, flush to the disk and wait for it
// (fdatasync), close. Errors throw std::runtime_error with the texts of the
// mapped writes: the open as mmapWriteFile's ("Cannot create file for mmap
// write: ", "Cannot stat file: "), the reservation as "Cannot truncate file: "
// (a full disk, a file-size limit), the write, flush and close as "mmap write
// failed for: ", each followed by the path and the system's error text. The
// file then stays on disk, created or truncated. Size 0 leaves an empty file.
void writeFileSynced(const std::string& path, const void* bytes, std::size_t size);

}  // namespace trelk::io
