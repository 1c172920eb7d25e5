// One program per data folder, on POSIX systems: the running program holds an exclusive flock() on
// the data folder itself, through a descriptor of the folder that it keeps open for as long as it
// runs. A file inside the folder could be removed, replaced or turned into a folder while the
// program runs, and a second program would then lock the newcomer; the folder holding the store
// cannot be swapped under the lock without taking the store with it. The lock is taken only when
// the descriptor still names the folder at the path, so a folder renamed away between the opening
// and the locking is not mistaken for the data folder.
//
// The system releases the lock when the process ends, however it ends, so a crash leaves no stale
// lock behind. Locks on different folders are independent: programs on different data folders run
// side by side.
//
// Earlier versions of the program locked the file "kovrel.lock" in the folder instead. It is locked
// as well whenever it can be, so a program of an earlier version and one of this version never run
// on one folder together; whatever stands at that name (nothing, a folder, a file nobody may open)
// cannot keep this version from starting.
#pragma once

#include <filesystem>
#include <optional>

#include "result.hpp"

namespace kovrel::platform {

inline constexpr const char* kInstanceLockFileName = "kovrel.lock";

class InstanceLock {
  public:
    // Takes the lock of `data_dir`, creating the folder when missing. Gives nothing when another
    // program (or another lock in this one) holds it already; fails when the folder cannot be made,
    // opened or locked.
    static Result<std::optional<InstanceLock>> acquire(const std::filesystem::path& data_dir);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();  // releases the lock

  private:
    InstanceLock(int folder_fd, int file_fd) : folder_fd_(folder_fd), file_fd_(file_fd) {}
    void release() noexcept;

    int folder_fd_ = -1;  // the data folder, locked
    int file_fd_ = -1;    // the earlier versions' lock file, locked when it could be
};

}  // namespace kovrel::platform
