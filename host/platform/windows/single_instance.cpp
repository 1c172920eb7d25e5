/*
 * Keeps one program per data folder and lets a later start raise the window of the first. The
 * folder is reduced to a normalised key and hashed into an object name, which both programs work
 * out for themselves and so meet at the same mutex and memory block. The first start claims the
 * mutex and later publishes its window in the block; a start that finds the folder taken reads the
 * block and sends that window a registered message. The mutex is never waited on: that its name
 * exists is the whole lock, and it lasts as long as the handle is open.
 */
#include "platform/windows/single_instance.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/files.hpp"
#include "utf8_path.hpp"

namespace kovrel::platform {
namespace {

// What the memory block holds.
struct Published {
    // Held as 64 bits whatever the size of a handle, so the field has the same width in 32-bit and
    // 64-bit programs.
    std::uint64_t window;
    std::uint32_t process_id;
};

// The folder as one key: full path, no trailing separators, upper case (Windows compares names
// without regard to case).
std::wstring folder_key(const std::filesystem::path& data_dir) {
    std::wstring path = data_dir.native();
    // With no buffer the call returns the size needed including the terminator; with one it
    // returns the length without it. For `C:\Data` that is 8, then 7, so `length < size` means
    // success. If either call fails, the path is used as given.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size > 0) {
        std::wstring full(size, L'\0');
        const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (length > 0 && length < size) {
            full.resize(length);
            path = std::move(full);
        }
    }
    for (auto& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    // Stopping at three characters keeps the root `C:\` whole, since `C:` alone means the current
    // folder on that drive. By now `c:/Data/` has become `c:\Data`, and the next step makes it
    // `C:\DATA`.
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    if (!path.empty()) {
        const int length = static_cast<int>(path.size());
        std::wstring upper(path.size(), L'\0');
        // The invariant locale makes the key independent of the user's language settings; two
        // programs with different rules would miss each other.
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.c_str(), length,
                            upper.data(), length, nullptr, nullptr, 0) == length)
            path = std::move(upper);
    }
    return path;
}

}  // namespace

std::wstring instance_object_name(const std::filesystem::path& data_dir) {
    // FNV-1a over the key's UTF-16 code units: object names are limited in length and may not hold
    // "\" past the namespace, so the path itself cannot be the name.
    std::uint64_t hash = 14695981039346656037ull;
    // Each step mixes in one code unit and multiplies, wrapping modulo 2^64. Any change to the key
    // or to this arithmetic changes the name, and programs using different names no longer exclude
    // each other.
    for (const wchar_t c : folder_key(data_dir)) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits, padded with zeros, and the terminator.
    wchar_t digits[17];
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"Local\\Kovrel-") + digits;
}

Result<std::optional<InstanceMutex>> InstanceMutex::acquire(const std::filesystem::path& data_dir) {
    std::wstring name = instance_object_name(data_dir);
    // FALSE leaves the mutex unowned, so no particular thread has to release it.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // Read at once, before another call can overwrite it: a handle also comes back when the mutex
    // already existed, and only this code tells the two cases apart.
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        // A mutex of that name exists but may not be opened: another user's, or another
        // program's; either way the folder is not free.
        if (error == ERROR_ACCESS_DENIED)
            return std::optional<InstanceMutex>();
        return Error{"cannot create the instance mutex: " + os_error_text(static_cast<int>(error))};
    }
    // This handle must be closed; kept open, it would hold the name after the real holder had
    // ended.
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return std::optional<InstanceMutex>();
    }
    return std::optional<InstanceMutex>(InstanceMutex(mutex, std::move(name)));
}

InstanceMutex::InstanceMutex(InstanceMutex&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)),
      published_(std::exchange(other.published_, nullptr)),
      name_(std::move(other.name_)) {}

InstanceMutex& InstanceMutex::operator=(InstanceMutex&& other) noexcept {
    if (this != &other) {
        // Gives up the folder held so far before taking over the other's handles, which would
        // otherwise overwrite and leak it.
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
        published_ = std::exchange(other.published_, nullptr);
        name_ = std::move(other.name_);
    }
    return *this;
}

InstanceMutex::~InstanceMutex() {
    release();
}

void InstanceMutex::release() {
    // The block goes before the mutex. The other way round, a new start could take the folder
    // while the old window was still published under the same name.
    if (published_ != nullptr)
        ::CloseHandle(std::exchange(published_, nullptr));
    if (mutex_ != nullptr)
        ::CloseHandle(std::exchange(mutex_, nullptr));
}

Status InstanceMutex::publish_window(HWND window) {
    if (mutex_ == nullptr)
        return Error{"the data folder is not held"};
    // A second call reuses the block and only overwrites the record.
    if (published_ == nullptr) {
        const std::wstring block = name_ + L"-window";
        published_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(Published), block.c_str());
        if (published_ == nullptr) {
            return Error{"cannot publish the main window: " +
                         os_error_text(static_cast<int>(::GetLastError()))};
        }
    }
    void* view = ::MapViewOfFile(published_, FILE_MAP_WRITE, 0, 0, sizeof(Published));
    if (view == nullptr) {
        return Error{"cannot publish the main window: " +
                     os_error_text(static_cast<int>(::GetLastError()))};
    }
    const Published record{reinterpret_cast<std::uint64_t>(window), ::GetCurrentProcessId()};
    // Only the view is closed afterwards. `published_` stays open because the named block lasts no
    // longer than its last handle or view.
    std::memcpy(view, &record, sizeof record);
    ::UnmapViewOfFile(view);
    return ok_status();
}

std::optional<RunningWindow> find_running_window(const std::filesystem::path& data_dir) {
    const std::wstring block = instance_object_name(data_dir) + L"-window";
    const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, block.c_str());
    if (mapping == nullptr)
        return std::nullopt;
    std::optional<RunningWindow> found;
    if (const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(Published))) {
        Published record{};
        std::memcpy(&record, view, sizeof record);
        ::UnmapViewOfFile(view);
        // A new block starts out zeroed, so a reader that comes between its creation and the copy
        // sees window 0 and reports nothing.
        if (record.window != 0)
            found = RunningWindow{reinterpret_cast<HWND>(record.window), record.process_id};
    }
    ::CloseHandle(mapping);
    return found;
}

UINT bring_forward_message() {
    // Registering the same text gives every program in the session the same number; 0 means
    // registration failed.
    static const UINT message = ::RegisterWindowMessageW(L"Kovrel-bring-forward");
    return message;
}

LRESULT answer_bring_forward(HWND window) {
    if (::IsIconic(window))
        ::ShowWindow(window, SW_RESTORE);
    return ::SetForegroundWindow(window) != 0 ? TRUE : FALSE;
}

bool bring_window_forward(const RunningWindow& running) {
    if (!::IsWindow(running.window) || bring_forward_message() == 0)
        return false;
    // Windows lets only the process the teacher just started take the foreground; the running
    // program may raise its own window once this one has passed that right on.
    ::AllowSetForegroundWindow(running.process_id);
    // Stays 0 unless the window answers. The call waits at most 3000 ms and gives up earlier on a
    // hung program, so a stuck first program cannot block this start for good.
    DWORD_PTR answer = 0;
    const LRESULT sent =
        ::SendMessageTimeoutW(running.window, bring_forward_message(), 0, 0,
                              SMTO_ABORTIFHUNG | SMTO_BLOCK, 3000, &answer);
    return sent != 0 && answer == TRUE;
}

WindowsSingleInstance::WindowsSingleInstance(const std::string& data_dir,
                                             std::function<HWND()> main_window)
    : data_dir_([&data_dir] {
          // The known folders are UTF-16 names turned into UTF-8, so this never fails.
          Result<std::filesystem::path> path = path_from_utf8(data_dir);
          return path ? *path : std::filesystem::path();
      }()),
      main_window_(std::move(main_window)) {}

SingleInstance::Claim WindowsSingleInstance::claim() {
    auto acquired = InstanceMutex::acquire(data_dir_);
    if (!acquired) {
        // Without the mutex nothing keeps a second program off the store.
        std::cerr << "Kovrel: " << acquired.error() << std::endl;
        return Claim::unavailable;
    }
    if (!acquired->has_value())
        return Claim::already_running;
    // From here the folder is held until this object is destroyed.
    held_ = std::move(**acquired);
    return Claim::first;
}

// Does nothing unless claim() gave `first` and the main window exists, so it belongs after both. A
// failed publish is only a warning: the folder stays held, but later starts find no window to
// raise.
void WindowsSingleInstance::answer_later_starts() {
    if (!held_ || !main_window_)
        return;
    const HWND window = main_window_();
    if (window == nullptr)
        return;
    if (Status published = held_->publish_window(window); !published)
        std::cerr << "Kovrel: warning: " << published.error() << std::endl;
}

bool WindowsSingleInstance::bring_running_forward() {
    const std::optional<RunningWindow> running = find_running_window(data_dir_);
    return running && bring_window_forward(*running);
}

}  // namespace kovrel::platform
