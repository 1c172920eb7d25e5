#include "platform/linux/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/files.hpp"

namespace kovrel::platform {
namespace {

// A descriptor closed when it goes out of scope unless it was handed on.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Takes the exclusive lock of `fd` without waiting: 0, or the error number (EWOULDBLOCK when
// another holder has it).
int lock_now(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

// Whether `path` still names the file that `fd` was opened on.
bool still_named_by(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// How a program of an earlier version claimed the folder: the lock file. Gives the locked
// descriptor, -1 when there is no usable file to lock (nothing stops this start then), or
// EWOULDBLOCK's negative when an earlier program holds it.
int lock_earlier_versions_file(const std::filesystem::path& data_dir) {
    const std::filesystem::path file = data_dir / kInstanceLockFileName;
    // O_NONBLOCK: a fifo put at the name must not hold the start; O_NOFOLLOW: nor a link lead out.
    Descriptor fd(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const int error = lock_now(fd.get());
    if (error == EWOULDBLOCK)
        return -EWOULDBLOCK;
    return error == 0 ? fd.release() : -1;
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::acquire(const std::filesystem::path& data_dir) {
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return Error{"cannot create " + data_dir.string() + ": " + os_error_text(error.value())};
    // The folder may be renamed and another put in its place between the opening and the locking:
    // then the lock is on the wrong folder, and the next try opens the new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Descriptor folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0)
            return Error{"cannot open " + data_dir.string() + ": " + os_error_text(errno)};
        if (const int locked = lock_now(folder.get()); locked == EWOULDBLOCK) {
            return std::optional<InstanceLock>();
        } else if (locked != 0) {
            return Error{"cannot lock " + data_dir.string() + ": " + os_error_text(locked)};
        }
        if (!still_named_by(folder.get(), data_dir))
            continue;
        const int file = lock_earlier_versions_file(data_dir);
        if (file == -EWOULDBLOCK)
            return std::optional<InstanceLock>();
        return std::optional<InstanceLock>(InstanceLock(folder.release(), file));
    }
    return Error{"cannot lock " + data_dir.string() + ": the folder keeps changing"};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      file_fd_(std::exchange(other.file_fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        folder_fd_ = std::exchange(other.folder_fd_, -1);
        file_fd_ = std::exchange(other.file_fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    release();
}

void InstanceLock::release() noexcept {
    // Closing the only descriptor of an open file releases its lock.
    if (file_fd_ >= 0)
        ::close(std::exchange(file_fd_, -1));
    if (folder_fd_ >= 0)
        ::close(std::exchange(folder_fd_, -1));
}

}  // namespace kovrel::platform
