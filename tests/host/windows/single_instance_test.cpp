/*
 * Checks that one data folder admits one running program at a time, and that a later start can
 * find and raise the window of the first. The folder's path becomes an object name, a holder of
 * that name keeps others out until it is destroyed, and the holder publishes its window for others
 * to look up. Exclusion between processes is tested by starting this same executable with a filter
 * for a single probe test, which gets the folder through an environment variable and answers
 * through its exit code.
 */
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
    // A path too long for the buffer is cut and MAX_PATH returned, hence the strict upper bound.
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    // CreateProcessW may write into the command line, so it needs a mutable string. The quotes
    // keep a program path with spaces in one piece.
    std::wstring command = L"\"" + std::wstring(program) +
                           L"\" --gtest_filter=InstanceProbe.TakesTheFolderItIsGiven";
    ::SetEnvironmentVariableW(kProbeVariable, folder.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no environment block given, the child inherits this process's variables, so the folder
    // has to be set before this call and can be cleared straight after it.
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
    // A skipped probe exits 0, and one still running after the 60 seconds reports 259
    // (STILL_ACTIVE); both fail here instead of passing for a taken folder.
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
    // _Exit ends the process without running destructors or returning to the test runner, so the
    // code is exactly 10 or 11. A failed acquire also exits 11.
    std::_Exit(held && held->has_value() ? 10 : 11);
}

TEST(InstanceMutexName, OneNamePerFolderWhateverTheSpelling) {
    const fs::path data = LR"(C:\Users\أستاذ\AppData\Roaming\dz.kovrel.Kovrel)";
    const std::wstring name = instance_object_name(data);
    EXPECT_TRUE(name.starts_with(L"Local\\Kovrel-")) << utf8_from_utf16(name);
    // "Local\" takes positions 0 to 5, so the search from 6 looks only at the rest of the name,
    // where Windows allows no backslash.
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos) << "no separator past the namespace";
    // Letter case, a trailing backslash, forward slashes and a ".." step leave the folder the
    // same, so the name may not change either.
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
    // Built from folder_, so it has to stay declared after it.
    const fs::path data_ = folder_ / u8"بيانات" / "dz.kovrel.Kovrel";
};

TEST_F(InstanceMutexTest, OneHolderPerDataFolderAcrossProcesses) {
    EXPECT_TRUE(free_for_another_process(data_));
    {
        auto first = InstanceMutex::acquire(data_);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first->has_value());

        // A taken folder is not an error: the call succeeds but holds no value. Windows lets a
        // thread take a mutex it already owns, so ownership by this thread must not let the second
        // one in.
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

        // An arbitrary value, used here only to compare what was published with what is found; the
        // test creates no window for it.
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
    WindowsSingleInstance first(test::utf8(data_), [] { return HWND(nullptr); });
    WindowsSingleInstance second(test::utf8(data_), [] { return HWND(nullptr); });
    EXPECT_EQ(first.claim(), SingleInstance::Claim::first);
    first.answer_later_starts();  // no window yet: nothing to publish
    EXPECT_EQ(second.claim(), SingleInstance::Claim::already_running);
    EXPECT_FALSE(second.bring_running_forward()) << "the caller then says the program is open";
}

TEST_F(InstanceMutexTest, AFolderWhoseMutexCannotBeMadeIsUnavailable) {
    // Another kind of object already bears the mutex's name: CreateMutexW fails outright.
    const HANDLE squatter = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 64, instance_object_name(data_).c_str());
    // File mappings and mutexes share one set of names, so the test proves nothing unless this
    // object really exists.
    ASSERT_NE(squatter, nullptr);
    WindowsSingleInstance service(test::utf8(data_), [] { return HWND(nullptr); });
    EXPECT_EQ(service.claim(), SingleInstance::Claim::unavailable);
    ::CloseHandle(squatter);
    // A failed claim leaves the service usable: the same object can claim again.
    EXPECT_EQ(service.claim(), SingleInstance::Claim::first) << "free again once it has gone";
}

// A main window that answers a later start the way the program's does.
LRESULT CALLBACK answering_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Number 0 is WM_NULL, which must not count as a request even if bring_forward_message()
    // returns 0.
    if (message == bring_forward_message() && message != 0)
        return answer_bring_forward(window);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(InstanceMutexTest, ALaterStartHasTheRunningProgramRaiseItsOwnMinimisedWindow) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &answering_window;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KovrelBringForwardTest";
    ::RegisterClassExW(&window_class);
    const HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"Kovrel",
                                          WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                          window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ::ShowWindow(window, SW_SHOWMINIMIZED);
    // Without this, the later check that the window is no longer minimised could pass with nothing
    // restored.
    ASSERT_TRUE(::IsIconic(window));

    auto held = InstanceMutex::acquire(data_);
    ASSERT_TRUE(held.ok() && held->has_value());
    ASSERT_TRUE((*held)->publish_window(window).ok());
    const auto running = find_running_window(data_);
    ASSERT_TRUE(running);
    EXPECT_TRUE(bring_window_forward(*running));
    EXPECT_FALSE(::IsIconic(window)) << "restored by its own program";

    // A window that does not answer (not the program's) is not taken as brought forward.
    const HWND silent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                          nullptr, window_class.hInstance, nullptr);
    // The window procedure of STATIC does not know the request, so no answer confirms it.
    EXPECT_FALSE(bring_window_forward(RunningWindow{silent, ::GetCurrentProcessId()}));
    ::DestroyWindow(silent);
    ::DestroyWindow(window);
}

}  // namespace
}  // namespace kovrel::platform
