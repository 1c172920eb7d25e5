/*
 * Carries a start request over a Unix socket in the data folder, with the running program's end
 * and the later start's end side by side. The server end is driven wholly by GLib main loop
 * callbacks: the listener watch accepts callers, each becomes a Visit held in visits_, and the
 * Visit's read watch and deadline lead to its end. Ending a visit frees a slot and starts the
 * listener watch again if it had stopped. Source ids are zero while no source is attached, and
 * both watch_listener() and the destructors rely on that. The asking end is a plain blocking
 * exchange of one line each way.
 */
#include "platform/linux/activation_channel.hpp"

#include <gio/gunixsocketaddress.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string_view>

namespace kovrel::platform {
namespace {

constexpr std::string_view kRequest = "forward ";
constexpr std::string_view kShown = "shown\n";
constexpr std::string_view kNoWindow = "no-window\n";
constexpr std::size_t kMaxTokenLength = 512;
// 8 characters of "forward ", up to 512 of token and the newline: 521 bytes.
constexpr std::size_t kMaxRequestLength = kRequest.size() + kMaxTokenLength + 1;
// Callers the system queues for the socket beyond those being served.
constexpr std::size_t kListenQueue = 16;

// Whether a Unix socket can have this path (sun_path holds it with its final zero byte).
bool fits_socket_address(const std::filesystem::path& path) {
    // Strictly less, to leave room for the zero byte: with Linux's 108-byte sun_path, a path of
    // 107 bytes passes and one of 108 does not.
    return path.native().size() < sizeof(sockaddr_un::sun_path);
}

}  // namespace

bool is_usable_activation_token(const std::string& token) {
    if (token.empty() || token.size() > kMaxTokenLength)
        return false;
    for (const char c : token) {
        // Refuses bytes above 127 whether char is signed (they are negative, so below the space)
        // or unsigned (they are above '~'). Spaces and newlines fail too, so a token cannot break
        // the one-line request.
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// One later start talking to the running program, from its connection until its answer or its
// deadline.
struct ActivationServer::Visit {
    ActivationServer* server = nullptr;
    GObjectPtr<GSocket> socket;
    std::string received;
    guint read_watch = 0;
    guint deadline = 0;

    // The sources carry a raw pointer to this Visit, so they must go with it. A callback that
    // removes its own source by its return value has to zero the id first, or the id would be
    // removed twice.
    ~Visit() {
        g_clear_handle_id(&read_watch, g_source_remove);
        g_clear_handle_id(&deadline, g_source_remove);
        if (socket)
            g_socket_close(socket.get(), nullptr);
    }
};

ActivationServer::ActivationServer(BringForward bring_forward, ActivationLimits limits)
    : bring_forward_(std::move(bring_forward)), limits_(limits) {}

// The sources hold a raw pointer to the server and are removed first. listener_ is set only once
// listen() has succeeded, so a server that never listened leaves the path alone.
ActivationServer::~ActivationServer() {
    g_clear_handle_id(&listener_watch_, g_source_remove);
    g_clear_handle_id(&accept_pause_, g_source_remove);
    visits_.clear();
    if (listener_) {
        g_socket_close(listener_.get(), nullptr);
        ::unlink(socket_path_.c_str());
    }
}

Status ActivationServer::listen(const std::filesystem::path& data_dir) {
    const std::filesystem::path path = data_dir / kActivationSocketName;
    if (!fits_socket_address(path))
        return Error{"the data folder's path is too long for a socket: " + path.string()};
    // Left by a run that ended without tidying up (the lock is ours, so nobody listens there).
    ::unlink(path.c_str());

    g_autoptr(GError) error = nullptr;
    GObjectPtr<GSocket> socket = adopt(g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                                    G_SOCKET_PROTOCOL_DEFAULT, &error));
    if (!socket)
        return Error{"cannot make a socket: " + std::string(error->message)};
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(path.c_str());
    // The accept loop in on_listener_ready() ends when the queue is empty by getting WOULD_BLOCK;
    // a blocking socket would stall the main loop there.
    g_socket_set_blocking(socket.get(), FALSE);
    g_socket_set_listen_backlog(socket.get(), static_cast<gint>(kListenQueue));
    if (!g_socket_bind(socket.get(), address, FALSE, &error) ||
        !g_socket_listen(socket.get(), &error)) {
        return Error{"cannot listen at " + path.string() + ": " + error->message};
    }
    // Only the user's own processes could reach the folder anyway; the socket says so too.
    ::chmod(path.c_str(), 0600);
    listener_ = std::move(socket);
    socket_path_ = path;
    watch_listener();
    return ok_status();
}

// May be called at any time: it does nothing while a watch exists, a pause is running or all slots
// are taken. Whoever clears one of these conditions calls it again.
void ActivationServer::watch_listener() {
    if (!listener_ || listener_watch_ != 0 || accept_pause_ != 0 ||
        visits_.size() >= limits_.max_connections) {
        return;
    }
    listener_watch_ = g_unix_fd_add(g_socket_get_fd(listener_.get()), G_IO_IN,
                                    &ActivationServer::on_listener_ready, this);
}

gboolean ActivationServer::on_listener_ready(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<ActivationServer*>(data);
    while (self->visits_.size() < self->limits_.max_connections) {
        g_autoptr(GError) error = nullptr;
        GObjectPtr<GSocket> socket = adopt(g_socket_accept(self->listener_.get(), nullptr, &error));
        if (socket) {
            // Re-arms the message below, so a run of failures is reported once, not at each retry.
            self->accept_failing_ = false;
            self->admit(std::move(socket));
            continue;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
            return G_SOURCE_CONTINUE;
        // Out of descriptors or memory, most likely: the caller stays queued, and the next try
        // comes after a pause instead of at once (the socket stays readable, so watching it now
        // would turn the main loop into a busy loop).
        if (!self->accept_failing_) {
            std::cerr << "Kovrel: cannot take a start request for now: " << error->message
                      << std::endl;
        }
        self->accept_failing_ = true;
        // Returning G_SOURCE_REMOVE destroys this source. With its id left in place,
        // watch_listener() would take the watch for active and never accept again.
        self->listener_watch_ = 0;
        self->accept_pause_ = g_timeout_add(static_cast<guint>(self->limits_.accept_pause.count()),
                                            &ActivationServer::on_accept_pause_over, self);
        return G_SOURCE_REMOVE;
    }
    // As many callers as it serves at once: the others wait in the queue until one is done.
    self->listener_watch_ = 0;
    return G_SOURCE_REMOVE;
}

gboolean ActivationServer::on_accept_pause_over(gpointer data) {
    auto* self = static_cast<ActivationServer*>(data);
    // Cleared before the call, since watch_listener() declines while a pause is recorded.
    self->accept_pause_ = 0;
    self->watch_listener();
    return G_SOURCE_REMOVE;
}

void ActivationServer::admit(GObjectPtr<GSocket> socket) {
    // Answer the user's own processes only.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GCredentials) peer = g_socket_get_credentials(socket.get(), &error);
    // The -1 stands for an unknown user and does not match getuid(), so a caller whose user cannot
    // be read is refused as well.
    const uid_t uid = peer != nullptr ? g_credentials_get_unix_user(peer, &error) : uid_t(-1);
    if (peer == nullptr || uid != ::getuid()) {
        std::cerr << "Kovrel: refused a start request from another user's process" << std::endl;
        g_socket_close(socket.get(), nullptr);
        return;
    }
    g_socket_set_blocking(socket.get(), FALSE);
    // Held by pointer because both callbacks keep the Visit's address, which must stay the same
    // when visits_ grows or loses an element.
    auto visit = std::make_unique<Visit>();
    visit->server = this;
    visit->read_watch = g_unix_fd_add(g_socket_get_fd(socket.get()),
                                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      &ActivationServer::on_visit_ready, visit.get());
    // Set once and not renewed by arriving bytes, so sending slowly does not hold a slot longer.
    visit->deadline = g_timeout_add(static_cast<guint>(limits_.idle_timeout.count()),
                                    &ActivationServer::on_visit_timeout, visit.get());
    visit->socket = std::move(socket);
    visits_.push_back(std::move(visit));
}

// A request may come in pieces, such as "forw" and then "ard \n", so bytes gather in received
// until a newline shows up. The visit ends on that newline, on a closed or failed connection, or
// once 521 bytes have come without one.
gboolean ActivationServer::on_visit_ready(gint, GIOCondition, gpointer data) {
    auto& visit = *static_cast<Visit*>(data);
    std::array<char, 256> buffer{};
    g_autoptr(GError) error = nullptr;
    const gssize count =
        g_socket_receive(visit.socket.get(), buffer.data(), buffer.size(), nullptr, &error);
    if (count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
        return G_SOURCE_CONTINUE;
    // Closed or failed before a whole request: nothing to answer.
    bool done = count <= 0;
    if (!done) {
        visit.received.append(buffer.data(), static_cast<std::size_t>(count));
        const bool whole = visit.received.find('\n') != std::string::npos;
        if (whole)
            visit.server->answer(visit);
        done = whole || visit.received.size() >= kMaxRequestLength;
    }
    if (!done)
        return G_SOURCE_CONTINUE;
    visit.read_watch = 0;  // this source goes as the callback returns
    // Destroys the visit, so nothing may touch it afterwards.
    visit.server->end(visit);
    return G_SOURCE_REMOVE;
}

gboolean ActivationServer::on_visit_timeout(gpointer data) {
    auto& visit = *static_cast<Visit*>(data);
    visit.deadline = 0;
    visit.server->end(visit);
    return G_SOURCE_REMOVE;
}

// A line without the prefix gets no reply; the caller just sees the connection close. An unusable
// token is replaced by an empty one and the window is still asked forward: "forward \n" gives an
// empty token too.
void ActivationServer::answer(Visit& visit) {
    const std::string line = visit.received.substr(0, visit.received.find('\n'));
    if (!line.starts_with(kRequest))
        return;
    const std::string token = line.substr(kRequest.size());
    const bool shown = bring_forward_(is_usable_activation_token(token) ? token : std::string());
    const std::string_view reply = shown ? kShown : kNoWindow;
    // A few bytes to a waiting peer on a local socket: they fit its buffer at once.
    g_socket_send(visit.socket.get(), reply.data(), reply.size(), nullptr, nullptr);
}

// Erasing the entry runs ~Visit, which closes the socket and drops the remaining source. The
// listener is watched only after that, when the slot counts as free.
void ActivationServer::end(Visit& visit) {
    const auto found = std::find_if(visits_.begin(), visits_.end(),
                                    [&visit](const auto& held) { return held.get() == &visit; });
    if (found != visits_.end())
        visits_.erase(found);
    watch_listener();
}

bool ask_running_program_forward(const std::filesystem::path& data_dir, const std::string& token,
                                 std::chrono::milliseconds patience) {
    const std::filesystem::path path = data_dir / kActivationSocketName;
    if (!fits_socket_address(path))
        return false;
    g_autoptr(GSocketClient) client = g_socket_client_new();
    // GSocketClient counts whole seconds and takes 0 as no timeout at all, so patience is rounded
    // up and kept at 1 or more: 1500 ms becomes 2 s, and 0 ms becomes 1 s.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(patience).count();
    g_socket_client_set_timeout(client, static_cast<guint>(seconds > 0 ? seconds : 1));
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(path.c_str());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSocketConnection) connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
    if (connection == nullptr)
        return false;

    const std::string request =
        std::string(kRequest) + (is_usable_activation_token(token) ? token : "") + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    if (!g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, &error))
        return false;

    std::string reply;
    std::array<char, 64> buffer{};
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    // The reply may also arrive in pieces. Reading stops at the newline, at 64 bytes or more, or
    // when the stream ends or fails.
    while (reply.find('\n') == std::string::npos && reply.size() < 64) {
        const gssize count = g_input_stream_read(in, buffer.data(), buffer.size(), nullptr, &error);
        if (count <= 0)
            break;
        reply.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Only the complete line counts: "no-window\n", an empty reply or "shown" cut off before its
    // newline all give false.
    return reply == kShown;
}

}  // namespace kovrel::platform
