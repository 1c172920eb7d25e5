#include "platform/windows/single_instance.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/windows/utf16.hpp"
#include "test_folder.hpp"

namespace kovrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kProbeVariable = L"KOVREL_INSTANCE_PROBE";

// Another process (this test program again, running only the probe below) tries to take `folder`:
// true when it could.
bool free_for_another_process(const fs::path& folder) {
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) +
                           L"\" --gtest_filter=InstanceProbe.TakesTheFolderItIsGiven";
    ::SetEnvironmentVariableW(kProbeVariable, folder.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableW(kProbeVariable, nullptr);
    EXPECT_TRUE(started);
    if (!started)
        return false;
    ::WaitForSingleObject(process.hProcess, 60'000);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_TRUE(status == 10 || status == 11) << "the probe could not try the folder: " << status;
    return status == 10;
}

// Run by free_for_another_process only: exits 10 when it took the folder, 11 when it was taken.
TEST(InstanceProbe, TakesTheFolderItIsGiven) {
    wchar_t folder[4096];
    const DWORD length = ::GetEnvironmentVariableW(kProbeVariable, folder, 4096);
    if (length == 0 || length >= 4096)
        GTEST_SKIP() << "only run by the single-instance tests";
    auto held = InstanceMutex::acquire(fs::path(folder));
    std::_Exit(held && held->has_value() ? 10 : 11);
}

TEST(InstanceMutexName, OneNamePerFolderWhateverTheSpelling) {
    const fs::path data = LR"(C:\Users\أستاذ\AppData\Roaming\dz.kovrel.Kovrel)";
    const std::wstring name = instance_object_name(data);
    EXPECT_TRUE(name.starts_with(L"Local\\Kovrel-")) << utf8_from_utf16(name);
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos) << "no separator past the namespace";
    for (const wchar_t* same : {LR"(c:\users\أستاذ\appdata\roaming\DZ.KOVREL.KOVREL)",
                                LR"(C:\Users\أستاذ\AppData\Roaming\dz.kovrel.Kovrel\)",
                                L"C:/Users/أستاذ/AppData/Roaming/dz.kovrel.Kovrel",
                                LR"(C:\Users\أستاذ\AppData\Roaming\x\..\dz.kovrel.Kovrel)"}) {
        EXPECT_EQ(instance_object_name(same), name) << utf8_from_utf16(same);
    }
    for (const wchar_t* other : {LR"(C:\Users\أستاذة\AppData\Roaming\dz.kovrel.Kovrel)",
                                 LR"(D:\Users\أستاذ\AppData\Roaming\dz.kovrel.Kovrel)"}) {
        EXPECT_NE(instance_object_name(other), name) << utf8_from_utf16(other);
    }
}

class InstanceMutexTest : public testing::Test {
  protected:
    test::TestFolder folder_;
    const fs::path data_ = folder_ / u8"بيانات" / "dz.kovrel.Kovrel";
};

TEST_F(InstanceMutexTest, OneHolderPerDataFolderAcrossProcesses) {
    EXPECT_TRUE(free_for_another_process(data_));
    {
        auto first = InstanceMutex::acquire(data_);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first->has_value());

        auto second = InstanceMutex::acquire(data_);
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->has_value()) << "a second holder in this process";
        EXPECT_FALSE(free_for_another_process(data_)) << "a holder in another process";

        auto other_folder = InstanceMutex::acquire(folder_ / "autre");
        ASSERT_TRUE(other_folder.ok());
        EXPECT_TRUE(other_folder->has_value()) << "other folders are independent";
    }
    EXPECT_TRUE(free_for_another_process(data_)) << "released when its holder goes";
}

TEST_F(InstanceMutexTest, ALaterStartFindsThePublishedWindowWhileTheHolderRuns) {
    EXPECT_FALSE(find_running_window(data_));
    {
        auto held = InstanceMutex::acquire(data_);
        ASSERT_TRUE(held.ok() && held->has_value());
        EXPECT_FALSE(find_running_window(data_)) << "no window published yet";

        const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5a5a0));
        ASSERT_TRUE((*held)->publish_window(window).ok());
        const auto found = find_running_window(data_);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->window, window);
        EXPECT_EQ(found->process_id, ::GetCurrentProcessId());
        EXPECT_FALSE(find_running_window(folder_ / "autre"));
    }
    EXPECT_FALSE(find_running_window(data_)) << "gone with its holder";
}

TEST_F(InstanceMutexTest, TheServiceClaimsOnceAndASecondStartCannotRaiseAMissingWindow) {
    WindowsSingleInstance first(data_, [] { return HWND(nullptr); });
    WindowsSingleInstance second(data_, [] { return HWND(nullptr); });
    EXPECT_EQ(first.claim(), SingleInstance::Claim::first);
    first.answer_later_starts();  // no window yet: nothing to publish
    EXPECT_EQ(second.claim(), SingleInstance::Claim::already_running);
    EXPECT_FALSE(second.bring_running_forward()) << "the caller then says the program is open";
}

}  // namespace
}  // namespace kovrel::platform
