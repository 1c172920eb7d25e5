// The test program carries the program's manifest (packaging/windows/kovrel.manifest), as
// kovrel.exe does: what Windows reads from it when it starts the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string own_manifest() {
    const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (found == nullptr)
        return {};
    const HGLOBAL loaded = ::LoadResource(nullptr, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        return {};
    return std::string(static_cast<const char*>(bytes), ::SizeofResource(nullptr, found));
}

TEST(Manifest, CommonControlsSixUtf8CodePageAndPerMonitorDpi) {
    const std::string manifest = own_manifest();
    ASSERT_FALSE(manifest.empty()) << "no manifest resource in the executable";
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
          ">PerMonitorV2, PerMonitor<", "level=\"asInvoker\""}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}

}  // namespace
