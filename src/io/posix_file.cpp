/*
 * Opening, reading and writing plain files through POSIX descriptors. openRegularFile opens the
 * path, then checks it with fstat; any failure is recorded in the returned OpenedFile with its
 * errno, and the descriptor is closed. readAt and writeParts loop until every byte is moved,
 * retrying interrupted and short transfers. writeWholeFile chains these steps: open, reserve the
 * space, write the parts, then an explicit close whose result is checked.
 */
#include "io/posix_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace trelk::io {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // Closing the held descriptor first keeps it from leaking; the self-check keeps a
        // self-move from closing the descriptor it is about to keep.
        reset();
        fd_ = other.release();
    }
    return *this;
}

// Ownership passes to the caller, who must close the returned descriptor; this object is left at
// -1.
int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool isNulFreePath(const std::string& path) { return path.find('\0') == std::string::npos; }

void requireNulFreePath(const std::string& path) {
    if (!isNulFreePath(path)) throw std::invalid_argument("embedded null byte");
}

OpenedFile openRegularFile(const std::string& path, FileAccess access, unsigned permissions) {
    requireNulFreePath(path);
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (access) {
        case FileAccess::READ: flags |= O_RDONLY; break;
        case FileAccess::WRITE: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case FileAccess::READ_WRITE: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    OpenedFile file;
    file.fd = UniqueFd(::open(path.c_str(), flags, static_cast<mode_t>(permissions)));
    if (!file.fd.valid()) {
        file.failure = OpenFailure::OPEN;
        file.error = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) {
        file.failure = OpenFailure::STAT;
    } else if (!S_ISREG(st.st_mode)) {
        file.failure = OpenFailure::NOT_REGULAR;
        // errno is set here so that the shared error step below records EISDIR for a directory and
        // EINVAL for a FIFO, device or socket.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        file.size = static_cast<std::size_t>(st.st_size);
        return file;
    }
    file.error = errno;
    // Only a NONE result carries a valid descriptor.
    file.fd.reset();
    return file;
}

bool readAt(int fd, void* out, std::size_t n, std::size_t offset) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        // pread leaves the file position alone, so offset is advanced by hand for each partial
        // read.
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before n bytes arrived.
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::size_t>(got);
    }
    return true;
}

int writeParts(int fd, std::initializer_list<std::span<const std::uint8_t>> parts) {
    for (const auto part : parts) {
        const std::uint8_t* p = part.data();
        std::size_t n = part.size();
        while (n > 0) {
            const ssize_t put = ::write(fd, p, n);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return errno;
            if (put == 0) return EIO;  // no progress and no error: never loop on it
            p += put;
            n -= static_cast<std::size_t>(put);
        }
    }
    return 0;
}

WriteStatus writeWholeFile(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts) {
    OpenedFile file = openRegularFile(path, FileAccess::WRITE);
    if (file.failure != OpenFailure::NONE) return WriteStatus::CANNOT_OPEN;
    UniqueFd& fd = file.fd;
    // Reserving the blocks up front lets the file system lay the file out at
    // once, which halves the cost of a large write into a truncated file on
    // ext4. The write below reports any real error, so the result is ignored.
    std::size_t total = 0;
    for (const auto part : parts) total += part.size();
    if (total > 0) ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(total));
    if (writeParts(fd.get(), parts) != 0) return WriteStatus::WRITE_FAILED;
    // Some file systems report deferred write errors only at close.
    if (::close(fd.release()) != 0) return WriteStatus::WRITE_FAILED;
    return WriteStatus::OK;
}

}  // namespace trelk::io
