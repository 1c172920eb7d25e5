/*
 * Finds the tessdata folder, either from the TESSDATA_PREFIX variable, taken as it stands, or
 * beside the program file. Neither way checks that the folder exists.
 */
#include "platform/tessdata_location.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace kovrel::platform {

std::optional<std::filesystem::path> tessdata_from_environment() {
    const wchar_t* prefix = _wgetenv(L"TESSDATA_PREFIX");
    if (prefix == nullptr)
        return std::nullopt;
    return std::filesystem::path(prefix);
}

std::filesystem::path installed_tessdata() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer size means the path was cut, so the buffer doubles and the
        // call is repeated.
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return L"tessdata";
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    // `C:\Kovrel\kovrel.exe` gives `C:\Kovrel\tessdata`.
    return std::filesystem::path(name).parent_path() / L"tessdata";
}

const char* installed_tessdata_remedy() {
    return "reinstall Kovrel, whose installer puts it there";
}

}  // namespace kovrel::platform
