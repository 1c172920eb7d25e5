// How a later start on the same data folder reaches the running program: a Unix socket
// "kovrel.socket" in the data folder, on which the running program (the holder of the folder's
// lock, see instance_lock.hpp) listens. It needs no session bus, so it works the same on a desktop,
// on a bare X server and under tests, and it is per data folder, as the lock is.
//
// A later start sends one line, "forward <token>\n", where <token> is the activation token the
// desktop gave that start (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on Wayland), or nothing.
// The running program brings its window forward with that token and answers "shown\n", or
// "no-window\n" while it has no window yet. Only processes of the same user are answered.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "result.hpp"

namespace kovrel::platform {

inline constexpr const char* kActivationSocketName = "kovrel.socket";

// Whether `token` can be handed on as an activation token: 1 to 512 visible ASCII characters.
bool is_usable_activation_token(const std::string& token);

// How the running program guards its socket: the listening socket is a way into the program's main
// loop for any process of the user, so what one caller can hold there is bounded.
struct ActivationLimits {
    // Callers served at once; further ones wait in the socket's queue until one is done.
    std::size_t max_connections = 8;
    // A later start sends its one line as soon as it is connected: a caller that has not said it
    // whole by then is dropped.
    std::chrono::milliseconds idle_timeout{1000};
    // When taking a caller fails (no descriptor or memory left), the next try waits this long, so
    // the main loop never spins on a queue it cannot empty.
    std::chrono::milliseconds accept_pause{250};
};

// The running program's side.
class ActivationServer {
  public:
    // Brings the main window forward, with the later start's activation token when it had one;
    // false when there is no window to bring forward.
    using BringForward = std::function<bool(const std::string& token)>;

    explicit ActivationServer(BringForward bring_forward, ActivationLimits limits = {});
    ActivationServer(const ActivationServer&) = delete;
    ActivationServer& operator=(const ActivationServer&) = delete;
    ~ActivationServer();  // stops listening, drops its callers and removes the socket file

    // Listens at <data_dir>/kovrel.socket from the main loop on. A socket file left by an earlier
    // run is replaced, so call this only while holding the folder's lock.
    Status listen(const std::filesystem::path& data_dir);

    // Callers connected and not yet answered or dropped.
    std::size_t open_connections() const { return visits_.size(); }

  private:
    struct Visit;
    static gboolean on_listener_ready(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_accept_pause_over(gpointer self);
    static gboolean on_visit_ready(gint fd, GIOCondition condition, gpointer visit);
    static gboolean on_visit_timeout(gpointer visit);
    void watch_listener();
    void admit(GObjectPtr<GSocket> socket);
    void answer(Visit& visit);
    void end(Visit& visit);

    BringForward bring_forward_;
    ActivationLimits limits_;
    GObjectPtr<GSocket> listener_;
    guint listener_watch_ = 0;  // while callers are taken
    guint accept_pause_ = 0;    // while taking them waits after a failure
    bool accept_failing_ = false;
    std::vector<std::unique_ptr<Visit>> visits_;
    std::filesystem::path socket_path_;
};

// The later start's side: asks the program listening in `data_dir` to bring its window forward,
// handing on `token` (empty when this start has none). True when the running program answered that
// it brought its window forward; false when nothing listens, it has no window yet, or no answer
// comes within `patience`.
bool ask_running_program_forward(const std::filesystem::path& data_dir, const std::string& token,
                                 std::chrono::milliseconds patience);

}  // namespace kovrel::platform
