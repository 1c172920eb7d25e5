// kovrel-test-host: the host's own commands behind a loopback HTTP server, so that a browser driven
// by WebDriver can run the UI document as the program's web view does. For tests only; it is
// built with the program and installed nowhere.
//
//   kovrel-test-host --port P --data DIR
//
// serves the page at http://127.0.0.1:P/ and the relay script at
// http://127.0.0.1:P/test/webview-relay.js, keeps the data-folder files in DIR, answers dialogs
// from KOVREL_DIALOG_SCRIPT and logs them to KOVREL_DIALOG_LOG (see scripted_dialogs.hpp), and runs
// until SIGTERM or SIGINT.

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/web_message_router.hpp"
#include "command_table.hpp"
#include "config.hpp"
#include "host_api.hpp"
#include "ocr/ocr_service.hpp"
#include "ocr/tesseract_engine.hpp"
#include "page_channels.hpp"
#include "platform/linux/glib_main_thread.hpp"
#include "print_jobs.hpp"
#include "scripted_dialogs.hpp"
#include "test_http_server.hpp"

namespace {

constexpr std::string_view kUsage = "usage: kovrel-test-host --port P --data DIR\n";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::optional<std::filesystem::path> optional_path(const char* variable) {
    const std::string value = environment(variable);
    if (value.empty())
        return std::nullopt;
    return std::filesystem::path(value);
}

struct Arguments {
    int port = 0;
    std::filesystem::path data;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (name == "--port") {
            try {
                std::size_t used = 0;
                args.port = std::stoi(value, &used);
                if (used != value.size())
                    return std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        } else if (name == "--data") {
            args.data = value;
        } else {
            return std::nullopt;
        }
    }
    if (args.port < 1 || args.port > 65535 || args.data.empty())
        return std::nullopt;
    return args;
}

int run(int argc, char** argv) {
    const auto args = parse_arguments(argc, argv);
    if (!args) {
        std::cerr << kUsage;
        return 2;
    }
    std::error_code error;
    const std::filesystem::path data = std::filesystem::absolute(args->data, error);
    if (error || (std::filesystem::create_directories(data, error), error)) {
        std::cerr << "kovrel-test-host: cannot use the data folder " << args->data << ": "
                  << error.message() << std::endl;
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(args->port);

    auto config = kovrel::build_host_config(kovrel::AssetTable::embedded(), false);
    if (!config) {
        std::cerr << "kovrel-test-host: " << config.error() << std::endl;
        return 1;
    }

    kovrel::testhost::PageChannels channels;
    kovrel::testhost::PrintJobs jobs;
    kovrel::testhost::DialogResponder responder(optional_path("KOVREL_DIALOG_SCRIPT"),
                                                optional_path("KOVREL_DIALOG_LOG"));
    kovrel::testhost::ScriptedDialogs dialogs(responder, data);
    kovrel::testhost::DriverPrinter printer(responder, jobs);
    const kovrel::testhost::DataFolderPaths paths(data.string());
    kovrel::CommandTable commands(
        data.string(), kovrel::parse_auto_backup_timers(environment("KOVREL_AUTO_BACKUP_TIMERS")));
    // The page runs in whatever Chromium the test drives; this host cannot tell its version.
    commands.set_about([] {
        return kovrel::AboutFacts{
            kovrel::Version{}.text(), {"Chromium (test host)", ""}, kovrel::ocr_engine_versions()};
    });
    kovrel::HostApi api(commands, dialogs, printer, paths);
    const kovrel::platform::GlibMainThread main_thread;
    kovrel::OcrService ocr(
        &kovrel::create_default_ocr_engine,
        [&channels](const kovrel::Value& detail) {
            channels.broadcast(
                kovrel::WebMessageRouter::event_json(kovrel::kOcrProgressEvent, detail));
        },
        main_thread);
    api.set_async_commands(&ocr);
    const kovrel::WebMessageRouter router(
        origin, [&api](const kovrel::Value& message, kovrel::platform::BridgeReply reply) {
            api.handle(message, std::move(reply));
        });

    kovrel::testhost::TestHttpServer server(
        kovrel::AssetTable::embedded(), config->content_security_policy, router, channels, jobs);
    if (const kovrel::Status started = server.start(args->port, origin); !started) {
        std::cerr << "kovrel-test-host: " << started.error() << std::endl;
        return 1;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto quit = [](gpointer user_data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(user_data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    // Prints no driver took in time fail instead of holding the page forever.
    g_timeout_add_seconds(
        1,
        [](gpointer user_data) -> gboolean {
            static_cast<kovrel::testhost::PrintJobs*>(user_data)->expire();
            return G_SOURCE_CONTINUE;
        },
        &jobs);
    std::cerr << "kovrel-test-host: serving " << origin << "/ with the data folder "
              << data.string() << std::endl;
    g_main_loop_run(loop);
    server.stop();
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "kovrel-test-host: " << error.what() << std::endl;
        return 1;
    }
}
