// One program per data folder, on POSIX systems: the running program holds an exclusive flock()
// on the file "kovrel.lock" in its data folder for as long as it runs. The system releases the
// lock when the process ends, however it ends, so a crash leaves no stale lock behind. Locks on
// different folders are independent: programs on different data folders run side by side.
#pragma once

#include <filesystem>
#include <optional>

#include "result.hpp"

namespace kovrel::platform {

inline constexpr const char* kInstanceLockFileName = "kovrel.lock";

class InstanceLock {
  public:
    // Takes the lock of `data_dir`, creating the folder when missing. Gives nothing when another
    // program (or another lock in this one) holds it already; fails when the folder or the lock
    // file cannot be made or locked.
    static Result<std::optional<InstanceLock>> acquire(const std::filesystem::path& data_dir);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();  // releases the lock

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kovrel::platform
