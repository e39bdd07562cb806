#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

// Plain POSIX file access shared by the file functions of the io area: opening
// regular files, positioned reads, and whole-file writes whose every error is
// reported. Descriptors are opened close-on-exec.
namespace trelk::io {

// Paths reach the system as C strings, which end at the first NUL byte: a path
// holding one would name another file. Such paths are refused.
bool isNulFreePath(const std::string& path);
// Throws std::invalid_argument "embedded null byte" (the text of Python's
// open()) for a path holding a NUL byte.
void requireNulFreePath(const std::string& path);

// An open file descriptor, closed on destruction; move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

enum class OpenFailure { NONE, OPEN, STAT, NOT_REGULAR };

struct OpenedFile {
    UniqueFd fd;  // invalid on failure
    std::size_t size = 0;
    OpenFailure failure = OpenFailure::NONE;
    int error = 0;  // errno of the failed step; EISDIR or EINVAL for a path that is no regular file
};

// READ opens an existing file; WRITE and READ_WRITE create the file or
// truncate it.
enum class FileAccess { READ, WRITE, READ_WRITE };

// Opens path and requires a regular file: a directory or a device reports sizes
// that are not its content and takes writes that no file keeps. The open does
// not block, so a FIFO is refused instead of waiting (with the interpreter lock
// held) for its other end. A created file gets the permission bits given, less
// the umask. A path holding a NUL byte throws (requireNulFreePath).
OpenedFile openRegularFile(const std::string& path, FileAccess access = FileAccess::READ,
                           unsigned permissions = 0666);

// Reads exactly n bytes starting at offset; false on an error or an early end
// of file (the file shrank meanwhile).
bool readAt(int fd, void* out, std::size_t n, std::size_t offset);

// The whole content of an opened file, read into out (a byte container,
// resized to the size the open found); false when the file ends early.
template <typename Bytes>
bool readWhole(const OpenedFile& file, Bytes& out) {
    out.resize(file.size);
    return readAt(file.fd.get(), out.data(), out.size(), 0);
}

// Writes every byte of the parts, one after the other, at the file position
// of fd, retrying short and interrupted writes. 0 on success, else the error
// number of the write that failed.
int writeParts(int fd, std::initializer_list<std::span<const std::uint8_t>> parts);

enum class WriteStatus { OK, CANNOT_OPEN, WRITE_FAILED };

// Creates or truncates the regular file path (mode 0666 before the umask) and
// writes the parts one after the other. CANNOT_OPEN covers a path that is no
// regular file (openRegularFile, which also throws for a NUL byte);
// WRITE_FAILED covers short or failed writes and a failed close, so a full disk
// is never reported as success.
WriteStatus writeWholeFile(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace trelk::io
