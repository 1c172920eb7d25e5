/*
 * Serves the UI's assets, the page's message bridge and the print driver's requests over HTTP.
 * Handlers run on pool threads, so work for the router or for finishing a print is passed to the
 * GLib main loop, while replies travel back through the page's channel. A page posts a message on
 * one route and collects replies and events by long polling on another; the driver likewise polls
 * for a print job and posts its result. The assets, router, channels and jobs are borrowed and
 * must outlive the server.
 */
#include "test_http_server.hpp"

#include <glib.h>
#include <httplib.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <utility>

#include "asset_index.hpp"
#include "webview/page_console.hpp"
#include "webview_relay.hpp"

namespace kovrel::testhost {
namespace {

// A long poll occupies one pool thread for up to this long, so it counts against the threads
// below.
constexpr auto kLongPoll = std::chrono::seconds(20);
// Browsers open several connections at once and keep them; each holds a thread while it lives.
constexpr std::size_t kThreads = 48;

void forbid(httplib::Response& res) {
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
}

}  // namespace

// Runs the task on the thread that owns the default main context. While the main thread runs its
// loop, a call from a pool thread only queues the task and returns, so no result comes back. The
// captures must be copyable, as std::function requires.
void run_on_main_loop(std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

TestHttpServer::TestHttpServer(const AssetTable& assets, std::string content_security_policy,
                               const WebMessageRouter& router, PageChannels& channels,
                               PrintJobs& jobs)
    : assets_(assets),
      csp_(std::move(content_security_policy)),
      router_(router),
      channels_(channels),
      jobs_(jobs),
      server_(std::make_unique<httplib::Server>()) {}

TestHttpServer::~TestHttpServer() {
    stop();
}

// The origin, the relay script and the routes are set before the listening thread exists, so
// handlers can read them without a lock. Binding happens on the caller's thread, which lets a port
// already in use come back as an error instead of being lost in the background.
Status TestHttpServer::start(int port, std::string origin) {
    origin_ = std::move(origin);
    relay_ = webview_relay_script(origin_);
    // The library takes ownership of the pool returned here.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server_->set_payload_max_length(kMaxBodyBytes);
    // An idle kept-alive connection gives its thread back after five seconds.
    server_->set_keep_alive_timeout(5);
    server_->set_read_timeout(30);
    server_->set_write_timeout(30);
    add_routes();
    if (!server_->bind_to_port("127.0.0.1", port))
        return Error{"cannot listen on 127.0.0.1:" + std::to_string(port)};
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    return ok_status();
}

// The channels and jobs are closed first to wake handlers sleeping in a long poll; otherwise the
// join could wait for up to 20 seconds. A second call, as from the destructor after an explicit
// stop, finds no thread left to join.
void TestHttpServer::stop() {
    channels_.close();
    jobs_.close();
    if (server_)
        server_->stop();
    if (listener_.joinable())
        listener_.join();
}

void TestHttpServer::add_routes() {
    httplib::Server& server = *server_;
    // The page's own requests carry its origin; anything else is refused.
    auto from_page = [this](const httplib::Request& req) {
        return req.get_header_value("Origin") == origin_ &&
               PageChannels::valid_id(req.get_param_value("channel"));
    };

    server.Post("/test/bridge/send", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string channel = req.get_param_value("channel");
        if (!PageChannels::valid_id(channel)) {
            res.status = 400;
            return;
        }
        // Handed to the main loop before the answer, so messages keep the page's order. The
        // router serves only the page's own origin: anything else is dropped, never answered.
        run_on_main_loop([this, source = req.get_header_value("Origin"), body = req.body, channel] {
            router_.receive(source, body, [this, channel](std::string json) {
                channels_.send(channel, std::move(json));
            });
        });
        // This says only that the message was queued; a reply arrives later through the receive
        // route.
        res.status = 204;
    });

    server.Post("/test/bridge/receive", [this, from_page](const httplib::Request& req,
                                                          httplib::Response& res) {
        if (!from_page(req))
            return forbid(res);
        // The queued texts are JSON already, so they are joined as they stand: two messages give
        // [a,b], and a wait that ended empty gives [].
        std::string body = "[";
        for (const std::string& json : channels_.fetch(req.get_param_value("channel"),
                                                       std::chrono::milliseconds(kLongPoll))) {
            if (body.size() > 1)
                body.push_back(',');
            body += json;
        }
        body.push_back(']');
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "application/json");
    });

    server.Post("/test/console", [from_page](const httplib::Request& req, httplib::Response& res) {
        if (!from_page(req))
            return forbid(res);
        const auto message = parse_json(req.body);
        // A body that does not parse, or yields no line, prints nothing and is still answered with
        // 204.
        if (const auto line = message ? page_console_line(*message) : std::nullopt)
            std::cerr << *line << std::endl;
        res.status = 204;
    });

    server.Get("/test/webview-relay.js", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(relay_, "text/javascript; charset=utf-8");
    });

    // The driver's requests: never from a page.
    server.Get("/test/print-jobs", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Origin"))
            return forbid(res);
        const auto job = jobs_.take(std::chrono::milliseconds(kLongPoll));
        // No job came within the wait, or the host is stopping.
        if (!job) {
            res.status = 204;
            return;
        }
        res.set_content(to_json(Value(Value::Object{
                            {"id", static_cast<double>(job->id)},
                            {"orientation", job->orientation},
                            {"path", job->path ? Value(*job->path) : Value(nullptr)},
                        })),
                        "application/json");
    });

    // Fifteen digits at most always fit in 64 bits, so the conversion below cannot overflow. A
    // post to /test/print-jobs/7 carries the PDF of job 7, while /test/print-jobs/7/error carries
    // the failure text.
    server.Post(R"(/test/print-jobs/(\d{1,15})(/error)?)", [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
        if (req.has_header("Origin"))
            return forbid(res);
        const std::uint64_t id = std::stoull(req.matches[1].str());
        Result<std::string> pdf = req.matches[2].matched ? Result<std::string>(Error{req.body})
                                                         : Result<std::string>(req.body);
        // Finishing must happen on the main thread, which alone touches the pending jobs. The
        // driver therefore gets its 204 before the outcome is known, and an unknown or expired id
        // shows up only on stderr.
        run_on_main_loop([this, id, pdf = std::move(pdf)]() mutable {
            if (!jobs_.finish(id, std::move(pdf)))
                std::cerr << "Kovrel: no print job " << id << " is waiting\n";
        });
        res.status = 204;
    });

    // Registered last because the library tries GET routes in order, and this pattern would
    // otherwise swallow the test routes above.
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = asset_path_from_target(req.target);
        const AssetEntry* entry = resolve_asset(assets_.index(), path);
        if (entry == nullptr) {
            res.status = 404;
            return;
        }
        auto bytes = assets_.read(*entry);
        if (!bytes) {
            std::cerr << "Kovrel: cannot serve " << req.target << ": " << bytes.error()
                      << std::endl;
            res.status = 500;
            return;
        }
        // Served through a provider of known length: the library then sends the bytes as they
        // are instead of compressing them anew on every request.
        auto body = std::make_shared<std::string>(std::move(bytes).value());
        res.set_header("Content-Security-Policy", csp_);
        res.set_header("Cache-Control", "no-store");
        res.set_content_provider(
            body->size(), std::string(entry->content_type),
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // The library may ask for the body in pieces; a failed write returns false and
                // ends the transfer.
                return sink.write(body->data() + offset, length);
            });
    });
}

}  // namespace kovrel::testhost
