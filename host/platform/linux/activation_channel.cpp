#include "platform/linux/activation_channel.hpp"

#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
constexpr std::size_t kMaxRequestLength = kRequest.size() + kMaxTokenLength + 1;

// Whether a Unix socket can have this path (sun_path holds it with its final zero byte).
bool fits_socket_address(const std::filesystem::path& path) {
    return path.native().size() < sizeof(sockaddr_un::sun_path);
}

}  // namespace

bool is_usable_activation_token(const std::string& token) {
    if (token.empty() || token.size() > kMaxTokenLength)
        return false;
    for (const char c : token) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// One later start talking to the running program; owned by the read under way.
struct ActivationServer::Visit {
    ActivationServer* server;
    GObjectPtr<GSocketConnection> connection;
    std::string received;
    std::array<char, 256> buffer{};

    void read_more() {
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
        g_input_stream_read_async(in, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr,
                                  &ActivationServer::on_read, this);
    }
};

ActivationServer::ActivationServer(BringForward bring_forward)
    : bring_forward_(std::move(bring_forward)) {}

ActivationServer::~ActivationServer() {
    if (service_) {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        ::unlink(socket_path_.c_str());
    }
}

Status ActivationServer::listen(const std::filesystem::path& data_dir) {
    const std::filesystem::path path = data_dir / kActivationSocketName;
    if (!fits_socket_address(path))
        return Error{"the data folder's path is too long for a socket: " + path.string()};
    // Left by a run that ended without tidying up (the lock is ours, so nobody listens there).
    ::unlink(path.c_str());

    GObjectPtr<GSocketService> service = adopt(g_socket_service_new());
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(path.c_str());
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address,
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, &error)) {
        return Error{"cannot listen at " + path.string() + ": " + error->message};
    }
    // Only the user's own processes could reach the folder anyway; the socket says so too.
    ::chmod(path.c_str(), 0600);
    g_signal_connect(service.get(), "incoming", G_CALLBACK(&ActivationServer::on_incoming), this);
    g_socket_service_start(service.get());
    service_ = std::move(service);
    socket_path_ = path;
    return ok_status();
}

gboolean ActivationServer::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                       gpointer data) {
    // Answer the user's own processes only.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GCredentials) peer =
        g_socket_get_credentials(g_socket_connection_get_socket(connection), &error);
    const uid_t uid = peer != nullptr ? g_credentials_get_unix_user(peer, &error) : uid_t(-1);
    if (peer == nullptr || uid != ::getuid()) {
        std::cerr << "Kovrel: refused a start request from another user's process" << std::endl;
        return TRUE;  // the connection closes when GIO drops it
    }
    auto visit = std::make_unique<Visit>();
    visit->server = static_cast<ActivationServer*>(data);
    visit->connection = retain(connection);
    visit.release()->read_more();
    return TRUE;
}

void ActivationServer::on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Visit> visit(static_cast<Visit*>(data));
    g_autoptr(GError) error = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
    if (count <= 0)
        return;  // closed or failed before a whole request: nothing to do
    visit->received.append(visit->buffer.data(), static_cast<std::size_t>(count));
    if (visit->received.find('\n') == std::string::npos) {
        if (visit->received.size() < kMaxRequestLength)
            visit.release()->read_more();
        return;
    }
    visit->server->answer(*visit);
}

void ActivationServer::answer(Visit& visit) {
    const std::string line = visit.received.substr(0, visit.received.find('\n'));
    if (!line.starts_with(kRequest))
        return;
    const std::string token = line.substr(kRequest.size());
    const bool shown = bring_forward_(is_usable_activation_token(token) ? token : std::string());
    const std::string_view reply = shown ? kShown : kNoWindow;
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(visit.connection.get()));
    // A few bytes to a waiting peer on a local socket: written at once.
    g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(visit.connection.get()), nullptr, nullptr);
}

bool ask_running_program_forward(const std::filesystem::path& data_dir, const std::string& token,
                                 std::chrono::milliseconds patience) {
    const std::filesystem::path path = data_dir / kActivationSocketName;
    if (!fits_socket_address(path))
        return false;
    g_autoptr(GSocketClient) client = g_socket_client_new();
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
    while (reply.find('\n') == std::string::npos && reply.size() < 64) {
        const gssize count = g_input_stream_read(in, buffer.data(), buffer.size(), nullptr, &error);
        if (count <= 0)
            break;
        reply.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return reply == kShown;
}

}  // namespace kovrel::platform
