// The file service on POSIX systems.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"

namespace kovrel {
namespace fs = std::filesystem;

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
    // On POSIX both categories hold errno values, so ENOENT ends in "(os error 2)"; other
    // categories keep their own message, as their numbers are not errno's.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

Status create_parent_directories(const fs::path& file) {
    const fs::path parent = file.parent_path();
    // A bare name such as "notes.txt" has no parent, so there is nothing to create.
    if (parent.empty())
        return ok_status();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        return Error{os_error_text(error)};
    return ok_status();
}

namespace {

// Call it straight after the failing call, before anything else can change errno.
Error last_os_error() {
    return Error{os_error_text(errno)};
}

// Follows symbolic links at `path` (as open() would) to the path of the file they finally name.
Result<fs::path> follow_links(fs::path path) {
    // The limit ends link cycles: a -> b -> a uses up the 40 hops and fails with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        // A missing file also ends the walk, so a dangling link yields the path it names, ready to
        // be created.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::error_code error;
        const fs::path link = fs::read_symlink(path, error);
        if (error)
            return Error{os_error_text(error)};
        // A relative link counts from its own folder: /a/b linking to c gives /a/c.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return Error{os_error_text(ELOOP)};
}

// write() may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
// remaining 6.
Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ok_status();
}

int fsync_retrying(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The temporary file of one replacement: removed unless it was renamed over the target.
class TemporaryFile {
  public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    Status close() {
        // fd_ is cleared first so that the destructor cannot close the same number again.
        const int fd = fd_;
        fd_ = -1;
        // close() is not retried on EINTR: on Linux the descriptor is released either way.
        if (::close(fd) != 0 && errno != EINTR)
            return last_os_error();
        return ok_status();
    }
    // An empty path tells the destructor that there is nothing left to unlink.
    void renamed() { path_.clear(); }

  private:
    int fd_;
    std::string path_;
};

}  // namespace

// The bytes go to a temporary file that is flushed, closed and then renamed over the target, so
// other programs see either the old contents or the new. A failure up to the rename leaves the
// target as it was, and the destructor removes the temporary file.
Status replace_file_contents(const fs::path& requested, std::string_view bytes) {
    const Result<fs::path> target = follow_links(requested);
    if (!target)
        return target.failure();
    fs::path folder = target->parent_path();
    // The temporary file sits beside the target because rename() cannot cross file systems.
    if (folder.empty())
        folder = ".";

    std::string name_template = (folder / ".kovrel-write-XXXXXX").string();
    // This fills in the X's of name_template in place, so the path is copied into TemporaryFile
    // only afterwards.
    const int fd = g_mkstemp_full(name_template.data(), O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return last_os_error();
    TemporaryFile temporary(fd, name_template);

    struct stat existing {};
    if (::stat(target->c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The rename puts a new file in place of the old, so its permissions are carried over; the
        // mask drops the file type, turning 0100644 into 0644.
        if (::fchmod(temporary.fd(), existing.st_mode & 07777) != 0)
            return last_os_error();
    }
    if (Status written = write_all(temporary.fd(), bytes); !written)
        return written;
    // Flushed before the rename, so that a crash cannot leave the target's name on incomplete
    // contents.
    if (fsync_retrying(temporary.fd()) != 0)
        return last_os_error();
    if (Status closed = temporary.close(); !closed)
        return closed;
    if (::rename(temporary.path().c_str(), target->c_str()) != 0)
        return last_os_error();
    temporary.renamed();

    // Make the rename itself durable; the new contents are already complete on disk, so a failure
    // here changes nothing for the caller.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync_retrying(folder_fd);
        ::close(folder_fd);
    }
    return ok_status();
}

Status append_to_file(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return last_os_error();
    // A failure midway leaves the bytes already appended in the file.
    Status written = write_all(fd, bytes);
    ::close(fd);
    return written;
}

}  // namespace kovrel
