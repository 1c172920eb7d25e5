// The test host's HTTP side, on the loopback interface only:
//
//   GET  /...                    the UI document from the asset table, as the program serves it
//                                (same look-ups, content types and content security policy)
//   GET  /test/webview-relay.js  the relay script (see webview_relay.hpp)
//   POST /test/bridge/send?channel=C     one web message of the page → the host's router
//   POST /test/bridge/receive?channel=C  long poll: a JSON array of the replies and events for
//                                        that page load (empty after 20 s without any)
//   POST /test/console?channel=C         one console line of the page {level, text} → stderr
//   GET  /test/print-jobs                long poll of the test's driver: the next print job
//                                        {id, orientation, path} (204 after 20 s without one)
//   POST /test/print-jobs/<id>           the driver hands in the job's PDF (the body) ...
//   POST /test/print-jobs/<id>/error     ... or the reason it could not print (the body, text)
//
// The page's requests (/test/bridge, /test/console) are served only with the page's own origin in
// their Origin header; the driver's (/test/print-jobs) only without an Origin header, so no page
// can reach them. Bodies are capped at 64 MiB.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "asset_table.hpp"
#include "bridge/web_message_router.hpp"
#include "page_channels.hpp"
#include "print_jobs.hpp"
#include "result.hpp"

namespace httplib {
class Server;
}

namespace kovrel::testhost {

class TestHttpServer {
  public:
    static constexpr std::size_t kMaxBodyBytes = 64u << 20;

    // `router` is called on the main loop's thread only.
    TestHttpServer(const AssetTable& assets, std::string content_security_policy,
                   const WebMessageRouter& router, PageChannels& channels, PrintJobs& jobs);
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Binds 127.0.0.1:`port` and serves on threads of its own until `stop`.
    Status start(int port, std::string origin);
    void stop();

  private:
    void add_routes();

    const AssetTable& assets_;
    std::string csp_;
    const WebMessageRouter& router_;
    PageChannels& channels_;
    PrintJobs& jobs_;
    std::string origin_;
    std::string relay_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
};

// Runs `task` on the main loop's thread (GLib's default main context).
void run_on_main_loop(std::function<void()> task);

}  // namespace kovrel::testhost
