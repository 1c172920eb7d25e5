// The file service on Windows: the same promises as the POSIX one (files.hpp), with Win32's wide
// functions, so Arabic names reach the file system intact.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "files/rename_retry.hpp"
#include "platform/files.hpp"
#include "platform/windows/utf16.hpp"

namespace kovrel {
namespace fs = std::filesystem;

std::string os_error_text(int error_number) {
    const auto code = static_cast<DWORD>(error_number);
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string description = platform::utf8_from_utf16(text);
    if (description.empty())
        description = "Windows error";
    return description + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& error) {
    // The standard library reports Windows errors in the system category; C library errors (errno)
    // in the generic one, whose numbers are not Windows error numbers.
    if (error.category() == std::system_category())
        return os_error_text(error.value());
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

namespace {

Error last_os_error() {
    return Error{os_error_text(static_cast<int>(::GetLastError()))};
}

// Creates `folder` and every missing folder above it.
Status create_folder_tree(const fs::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return ok_status();
        // A file stands where a folder is needed.
        return Error{os_error_text(ERROR_DIRECTORY)};
    }
    const fs::path above = folder.parent_path();
    if (!above.empty() && above != folder) {
        if (Status made = create_folder_tree(above); !made)
            return made;
    }
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return last_os_error();
    return ok_status();
}

// An open file handle, closed when it goes.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close() {
        if (!valid())
            return true;
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

Status write_all(HANDLE file, std::string_view bytes) {
    constexpr std::size_t kChunk = 64u << 20;  // WriteFile takes a DWORD count
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(bytes.size() < kChunk ? bytes.size() : kChunk);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), wanted, &written, nullptr))
            return last_os_error();
        if (written == 0)
            return Error{os_error_text(ERROR_WRITE_FAULT)};
        bytes.remove_prefix(written);
    }
    return ok_status();
}

// A fresh name for the temporary file of one replacement, in `folder`.
fs::path temporary_name(const fs::path& folder) {
    static std::atomic<unsigned> counter{0};
    const unsigned long long stamp = ::GetTickCount64();
    const std::wstring name = L".kovrel-write-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(stamp) + L"-" + std::to_wstring(counter++);
    return folder / name;
}

// The temporary file of one replacement: removed unless it took the target's place.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        if (!path_.empty())
            ::DeleteFileW(path_.c_str());
    }

    // Creates a new file in `folder`; never opens one that exists. Hidden, so that the teacher
    // browsing the folder meanwhile never sees it.
    Status create(const fs::path& folder) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = temporary_name(folder);
            handle_ = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) {
                path_ = candidate;
                return ok_status();
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return Error{os_error_text(static_cast<int>(error))};
        }
        return Error{os_error_text(ERROR_FILE_EXISTS)};
    }

    HANDLE handle() const { return handle_; }
    const fs::path& path() const { return path_; }
    Status close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle))
            return last_os_error();
        return ok_status();
    }
    void moved() { path_.clear(); }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    fs::path path_;
};

}  // namespace

Status create_parent_directories(const fs::path& file) {
    const fs::path parent = file.parent_path();
    if (parent.empty())
        return ok_status();
    return create_folder_tree(parent);
}

Status replace_file_contents(const fs::path& target, std::string_view bytes) {
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = L".";

    // What stands at the target now. A folder is never replaced; a read-only file neither: the
    // teacher (or the school's administrator) protected it.
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    const bool replacing = existing != INVALID_FILE_ATTRIBUTES;
    if (replacing && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Error{os_error_text(ERROR_ACCESS_DENIED)};
    if (replacing && (existing & FILE_ATTRIBUTE_READONLY) != 0)
        return Error{os_error_text(ERROR_ACCESS_DENIED)};

    TemporaryFile temporary;
    if (Status created = temporary.create(folder); !created)
        return created;
    if (Status written = write_all(temporary.handle(), bytes); !written)
        return written;
    if (!::FlushFileBuffers(temporary.handle()))
        return last_os_error();
    if (Status closed = temporary.close(); !closed)
        return closed;

    // The file takes the replaced file's own attributes (hidden, not indexed, …), as POSIX keeps
    // the permissions, and is no longer hidden unless that file was.
    {
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD kept = replacing ? existing & kKept : 0;
        if (!::SetFileAttributesW(temporary.path().c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
            return last_os_error();
    }
    // One rename within the folder, which replaces the target in one step. Another program holding
    // the file for a moment (an antivirus, the search indexer, a synced folder) refuses it briefly:
    // tried again for about two seconds on those refusals only. It fails for good while another
    // program keeps the target open without sharing it (a workbook open in a spreadsheet program);
    // the target then stays as it was and the temporary file goes. (ReplaceFileW is not used: it
    // is no rename, and some of its failures leave a backup file of its own behind.)
    const DWORD renamed = retry_rename(
        [&]() -> std::uint32_t {
            if (::MoveFileExW(temporary.path().c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return 0;
            return ::GetLastError();
        },
        [](std::chrono::milliseconds wait) { ::Sleep(static_cast<DWORD>(wait.count())); });
    if (renamed != 0)
        return Error{os_error_text(static_cast<int>(renamed))};
    temporary.moved();
    return ok_status();
}

Status append_to_file(const fs::path& file, std::string_view bytes) {
    // FILE_APPEND_DATA alone: every write goes to the end of the file, whoever else appends.
    Handle handle(::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid())
        return last_os_error();
    return write_all(handle.get(), bytes);
}

}  // namespace kovrel
