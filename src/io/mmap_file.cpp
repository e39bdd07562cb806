/*
 * Implements MmapFile ownership together with the whole-file map, sync and plain-write functions,
 * all opening through openRegularFile. Every failure goes through throwFileError, which appends
 * the path and the strerror text to a step prefix. Each mmap result passes through storedMapping,
 * so a failed map is held as sys::kMapFailed. isMapped excludes both null and that value, and
 * release relies on it to unmap only real mappings while closing any open descriptor.
 */
#include "io/mmap_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/memory/map_failed.hpp"
#include "io/posix_file.hpp"

namespace trelk::io {

namespace {

[[noreturn]] void throwFileError(const char* prefix, const std::string& path, int error) {
    throw std::runtime_error(prefix + path + " (" + std::strerror(error) + ")");
}

// isMapped and the failure checks compare against sys::kMapFailed, so the platform's MAP_FAILED is
// translated right after each mmap.
void* storedMapping(void* mapped) { return mapped == MAP_FAILED ? sys::kMapFailed : mapped; }

OpenedFile openOrThrow(const std::string& path, FileAccess access, unsigned permissions, const char* open_prefix) {
    OpenedFile file = openRegularFile(path, access, permissions);
    // A failed stat gets its own prefix; every other open failure gets the caller's prefix.
    if (file.failure == OpenFailure::STAT) throwFileError("Cannot stat file: ", path, file.error);
    if (file.failure != OpenFailure::NONE) throwFileError(open_prefix, path, file.error);
    return file;
}

}  // namespace

MmapFile::MmapFile(MmapFile&& other) noexcept
    : data(other.data), size(other.size), fd(other.fd), writable(other.writable) {
    other.data = nullptr;
    other.size = 0;
    other.fd = -1;
}

MmapFile& MmapFile::operator=(MmapFile&& other) noexcept {
    // Without this check, release would unmap and close this object's own resources before taking
    // them back as nulls.
    if (this == &other) return *this;
    // The old mapping and descriptor are released first so that they are not leaked when replaced.
    release();
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    fd = std::exchange(other.fd, -1);
    writable = other.writable;
    return *this;
}

MmapFile::~MmapFile() { release(); }

bool MmapFile::isMapped() const { return data != nullptr && data != sys::kMapFailed; }

void MmapFile::release() noexcept {
    if (isMapped()) ::munmap(data, size);
    if (fd >= 0) ::close(fd);
    data = nullptr;
    size = 0;
    fd = -1;
}

OpenedFile openFileForReading(const std::string& path) {
    return openOrThrow(path, FileAccess::READ, 0, "Cannot open file for mmap read: ");
}

MmapFile mmapReadFile(const std::string& path) {
    OpenedFile file = openFileForReading(path);
    MmapFile result;
    // An empty file returns before mmap, which refuses a zero length.
    if (file.size == 0) return result;
    result.size = file.size;
    // Moving the descriptor into result before mapping means that a throw on the next line closes
    // it through the destructor; data then holds sys::kMapFailed, so nothing is unmapped.
    result.fd = file.fd.release();
    result.data = storedMapping(::mmap(nullptr, result.size, PROT_READ, MAP_PRIVATE, result.fd, 0));
    if (result.data == sys::kMapFailed) throwFileError("mmap failed for: ", path, errno);
    ::madvise(result.data, result.size, MADV_SEQUENTIAL);
    ::madvise(result.data, result.size, MADV_WILLNEED);
    return result;
}

MmapFile mmapWriteFile(const std::string& path, std::size_t size) {
    MmapFile result;
    result.writable = true;
    result.fd = openOrThrow(path, FileAccess::READ_WRITE, 0644, "Cannot create file for mmap write: ").fd.release();
    // Sets the length, cutting off old content or extending with a hole that the reservation below
    // then backs.
    if (::ftruncate(result.fd, static_cast<off_t>(size)) != 0) throwFileError("Cannot truncate file: ", path, errno);
    if (size == 0) {
        // Nothing to map: an empty mapping is refused by the platform.
        ::close(std::exchange(result.fd, -1));
        return result;
    }
    // A store into a sparse page that the disk cannot back raises SIGBUS; with
    // the blocks reserved up front a full disk is an error here instead.
    if (const int error = ::posix_fallocate(result.fd, 0, static_cast<off_t>(size)); error != 0) {
        throwFileError("Cannot truncate file: ", path, error);
    }
    result.data = storedMapping(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, result.fd, 0));
    if (result.data == sys::kMapFailed) throwFileError("mmap write failed for: ", path, errno);
    result.size = size;
    return result;
}

void syncMmapFile(const MmapFile& file, const std::string& path) {
    // A size-0 write mapping or a moved-from object holds no mapping, so the call does nothing.
    if (!file.isMapped()) return;
    if (::msync(file.data, file.size, MS_SYNC) != 0) throwFileError("mmap write failed for: ", path, errno);
}

void writeFileSynced(const std::string& path, const void* bytes, std::size_t size) {
    // Opened as mmapWriteFile opens, read-write: a FIFO then opens without a
    // reader and is refused as no regular file, with the same error.
    OpenedFile file = openOrThrow(path, FileAccess::READ_WRITE, 0644, "Cannot create file for mmap write: ");
    if (size == 0) return;
    const int fd = file.fd.get();
    if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); error != 0) {
        throwFileError("Cannot truncate file: ", path, error);
    }
    const std::span<const std::uint8_t> content(static_cast<const std::uint8_t*>(bytes), size);
    if (const int error = writeParts(fd, {content}); error != 0) throwFileError("mmap write failed for: ", path, error);
    // The close result is checked as well, since close can report a failed write too; release
    // hands the descriptor to close so that it is not closed a second time.
    if (::fdatasync(fd) != 0 || ::close(file.fd.release()) != 0) throwFileError("mmap write failed for: ", path, errno);
}

}  // namespace trelk::io
