/*
 * Checks the per-user folders built from the program's identifier against what the shell reports
 * for the same Windows account. Expected roots come from the shell or are written out, and paths
 * are compared as UTF-8 text. The last test changes a registry value of the current user, so
 * between the change and its restoration it only takes readings and checks nothing.
 */
#include "platform/windows/known_folder_paths.hpp"

#include <windows.h>
// windows.h first: the shell's headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/utf16.hpp"

namespace kovrel::platform {
namespace {

// Gives an empty string when the shell call fails. The shell allocates the path, so it is freed
// here on both outcomes; CoTaskMemFree accepts null.
std::wstring known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring found;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        found = path;
    ::CoTaskMemFree(path);
    return found;
}

TEST(KnownFolderPaths, DataRoamsAndTheWebViewStaysOnTheMachine) {
    const KnownFolderPaths paths("dz.kovrel.Kovrel");
    const std::string roaming = utf8_from_utf16(known_folder(FOLDERID_RoamingAppData));
    const std::string local = utf8_from_utf16(known_folder(FOLDERID_LocalAppData));
    ASSERT_FALSE(roaming.empty());
    ASSERT_FALSE(local.empty());
    // Were both roots the same, the checks below could not tell a roaming path from a local one.
    ASSERT_NE(roaming, local);

    EXPECT_EQ(paths.app_data_dir(), roaming + "\\dz.kovrel.Kovrel");
    EXPECT_EQ(paths.webview_data_dir(), local + "\\dz.kovrel.Kovrel\\webview");
    EXPECT_EQ(paths.webview_cache_dir(), local + "\\dz.kovrel.Kovrel\\cache");
    EXPECT_EQ(paths.join(paths.app_data_dir(), "Kovrel-auto-backup.kovrel"),
              roaming + "\\dz.kovrel.Kovrel\\Kovrel-auto-backup.kovrel");
}

TEST(KnownFolderPaths, JoinsWithOneBackslash) {
    const KnownFolderPaths paths("dz.kovrel.Kovrel");
    // A separator is added only when the folder is non-empty and ends in neither slash: "C:\data\"
    // and "a.kovrel" give "C:\data\a.kovrel", while an empty folder gives the bare name.
    const struct {
        const char* dir;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:\\Users\\أستاذ\\AppData\\Roaming", "نسخة.kovrel",
         "C:\\Users\\أستاذ\\AppData\\Roaming\\نسخة.kovrel"},
        {"C:\\data\\", "a.kovrel", "C:\\data\\a.kovrel"},
        {"C:/data/", "a.kovrel", "C:/data/a.kovrel"},
        {"C:\\", "a.kovrel", "C:\\a.kovrel"},
        {"", "a.kovrel", "a.kovrel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths.join(c.dir, c.name), c.joined) << c.dir;
}

// A teacher's account named in Arabic: the profile's folders reach the program intact (never
// through the ANSI code page). The roaming folder is moved the way Windows records it, in the
// user's "User Shell Folders" key, and put back afterwards.
TEST(KnownFolderPaths, AnArabicProfileFolderSurvives) {
    constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    std::wstring saved(1024, L'\0');
    DWORD saved_type = 0;
    // The size is in bytes, 2048 for 1024 two-byte characters, and the query replaces it with the
    // size of the stored value.
    DWORD saved_size = static_cast<DWORD>(saved.size() * sizeof(wchar_t));
    const bool had_value =
        ::RegQueryValueExW(key, L"AppData", nullptr, &saved_type,
                           reinterpret_cast<BYTE*>(saved.data()), &saved_size) == ERROR_SUCCESS;

    const std::wstring arabic = L"C:\\users\\\u0623\u0633\u062A\u0627\u0630\\AppData\\Roaming";
    ::SHCreateDirectoryExW(nullptr, arabic.c_str(), nullptr);
    ::RegSetValueExW(key, L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(arabic.c_str()),
                     static_cast<DWORD>((arabic.size() + 1) * sizeof(wchar_t)));
    const std::wstring moved = known_folder(FOLDERID_RoamingAppData);
    const KnownFolderPaths paths("dz.kovrel.Kovrel");
    // The original type goes back with the bytes: an expandable string stored as a plain one would
    // no longer have its variables expanded.
    if (had_value)
        ::RegSetValueExW(key, L"AppData", 0, saved_type, reinterpret_cast<const BYTE*>(saved.data()),
                         saved_size);
    else
        ::RegDeleteValueW(key, L"AppData");
    ::RegCloseKey(key);

    // GTEST_SKIP returns from the test at once, so it has to wait until the registry value is
    // back.
    if (moved != arabic)
        GTEST_SKIP() << "this system did not take the moved folder from the registry";
    EXPECT_EQ(paths.app_data_dir(), "C:\\users\\أستاذ\\AppData\\Roaming\\dz.kovrel.Kovrel");
}

}  // namespace
}  // namespace kovrel::platform
