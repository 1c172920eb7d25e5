// One program per data folder on Windows. The running program holds a named mutex whose name comes
// from its data folder (the full path, letter case ignored as Windows ignores it), and, once its
// main window exists, publishes that window in a small named memory block of the same name, where
// a later start finds it and brings it forward. Windows removes both when the program ends,
// however it ends, so a crash leaves nothing behind. The names live in the session's own
// namespace ("Local\"): another user's programs cannot see or take them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/single_instance.hpp"
#include "result.hpp"

namespace kovrel::platform {

// The name both objects are keyed by for `data_dir`: "Local\Kovrel-<16 hex digits>".
std::wstring instance_object_name(const std::filesystem::path& data_dir);

class InstanceMutex {
  public:
    // Takes the data folder `data_dir`. Gives nothing when another program (or another
    // InstanceMutex in this one) holds it already; fails when the mutex cannot be made.
    static Result<std::optional<InstanceMutex>> acquire(const std::filesystem::path& data_dir);

    InstanceMutex(InstanceMutex&& other) noexcept;
    InstanceMutex& operator=(InstanceMutex&& other) noexcept;
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;
    ~InstanceMutex();  // releases the folder (and the published window)

    // Tells later starts on the folder which window to bring forward.
    Status publish_window(HWND window);

  private:
    InstanceMutex(HANDLE mutex, std::wstring name) : mutex_(mutex), name_(std::move(name)) {}
    void release();

    HANDLE mutex_ = nullptr;
    HANDLE published_ = nullptr;
    std::wstring name_;
};

// The main window the program holding `data_dir` published, with its process.
struct RunningWindow {
    HWND window = nullptr;
    DWORD process_id = 0;
};
std::optional<RunningWindow> find_running_window(const std::filesystem::path& data_dir);

// Asks the running program to bring its window forward: this start, which the teacher just
// launched and which may take the foreground, lends that right to the running program's process
// (AllowSetForegroundWindow), then sends its window the bring-forward message. True when the
// running program answered that its window came forward.
bool bring_window_forward(const RunningWindow& running);

// The message a later start sends the main window ("Kovrel-bring-forward", registered per session).
UINT bring_forward_message();
// The main window's answer to that message: restores `window` when minimised and brings it to the
// foreground from its own process. TRUE when it came forward.
LRESULT answer_bring_forward(HWND window);

// The SingleInstance service of the Windows backend.
class WindowsSingleInstance final : public SingleInstance {
  public:
    // `data_dir` is the data folder as Paths::app_data_dir() gives it (UTF-8); `main_window` gives
    // the main window once the window shell has made it.
    WindowsSingleInstance(const std::string& data_dir, std::function<HWND()> main_window);

    Claim claim() override;
    void answer_later_starts() override;
    bool bring_running_forward() override;

  private:
    std::filesystem::path data_dir_;
    std::function<HWND()> main_window_;
    std::optional<InstanceMutex> held_;
};

}  // namespace kovrel::platform
