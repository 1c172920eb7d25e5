/*
 * Finds the roaming and local application-data folders and builds the program's own paths under
 * them. The constructor looks both up once and stores the results, which the path getters then
 * use.
 */
#include "platform/windows/known_folder_paths.hpp"

#include <windows.h>
// windows.h first: the shell's headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/utf16.hpp"

namespace kovrel::platform {
namespace {

std::string known_folder(REFKNOWNFOLDERID id, const wchar_t* variable) {
    wchar_t* path = nullptr;
    std::string found;
    // Windows allocates the returned string, so it is freed below whatever the outcome; freeing
    // null does nothing.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr)
        found = utf8_from_utf16(path);
    ::CoTaskMemFree(path);
    if (!found.empty())
        return found;
    // With no buffer the call returns the size including the final null, while the second call
    // returns the length without it: "C:\X" gives 5, then 4.
    const DWORD size = ::GetEnvironmentVariableW(variable, nullptr, 0);
    if (size == 0)
        return found;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(variable, value.data(), size);
    // A length not below size means the variable grew between the calls, so the value is dropped.
    value.resize(length < size ? length : 0);
    return utf8_from_utf16(value);
}

}  // namespace

KnownFolderPaths::KnownFolderPaths(const std::string& application_id)
    : app_data_dir_(join(known_folder(FOLDERID_RoamingAppData, L"APPDATA"), application_id)),
      local_dir_(join(known_folder(FOLDERID_LocalAppData, L"LOCALAPPDATA"), application_id)) {}

std::string KnownFolderPaths::join(std::string_view dir, std::string_view name) const {
    if (dir.empty())
        return std::string(name);
    std::string path(dir);
    // Either separator counts as an ending, so "C:\" and "C:/" gain no second one.
    if (!path.ends_with('\\') && !path.ends_with('/'))
        path.push_back('\\');
    return path + std::string(name);
}

}  // namespace kovrel::platform
