// Kovrel's native host: opens the main window with the UI document and serves the page's calls.
//
//   kovrel [--automation | --self-check]
//
// --automation  lets WebKitWebDriver drive the program (the web context accepts automation and the
//               web view is marked as controlled by it).
// --self-check  (Windows) runs the probes a tester needs in one go and writes a plain report
//               beside the executable and into the data folder (see webview/self_check.hpp). The
//               run starts the program again as --self-check-restart=<marker> to finish it.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "command_table.hpp"
#include "config.hpp"
#include "host_api.hpp"
#include "platform/platform.hpp"
#include "platform/startup_thread.hpp"

// The OCR engine is linked into every build that has it (the Linux build always does).
#ifndef KOVREL_WITH_OCR
#define KOVREL_WITH_OCR 1
#endif
#if KOVREL_WITH_OCR
#include "ocr/ocr_service.hpp"
#include "ocr/tesseract_engine.hpp"
#endif

namespace {

int fail(std::string_view what) {
    std::cerr << "Kovrel: " << what << std::endl;
    return kovrel::platform::kStartOrWebProcessFailureExitStatus;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int run(int argc, char** argv) {
    bool automation = false;
    std::string self_check;
    std::string self_check_marker;
    constexpr std::string_view kRestartFlag = "--self-check-restart=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--automation") {
            automation = true;
        } else if (argument == "--self-check") {
            self_check = "first";
            self_check_marker = std::to_string(
                std::chrono::system_clock::now().time_since_epoch().count());
        } else if (argument.starts_with(kRestartFlag)) {
            self_check = "restart";
            self_check_marker = std::string(argument.substr(kRestartFlag.size()));
        } else {
            std::cerr << "Kovrel: ignoring unknown argument " << argv[i] << std::endl;
        }
    }

    kovrel::platform::PlatformOptions options;
    options.application_id = std::string(kovrel::kApplicationId);
    // For end-to-end tests only, read here once at start-up and never again (the page has no way to
    // change them): KOVREL_DIALOG_SCRIPT names a file of scripted dialog answers, KOVREL_DIALOG_LOG
    // a file that receives one JSON line per dialog. See platform/gtk/dialog_responder.hpp.
    options.dialog_script_path = environment("KOVREL_DIALOG_SCRIPT");
    options.dialog_log_path = environment("KOVREL_DIALOG_LOG");
    if (!self_check.empty() && !kovrel::platform::has_self_check()) {
        std::cerr << "Kovrel: --self-check is a probe of the Windows program" << std::endl;
        return 2;
    }
    options.self_check = self_check;
    options.self_check_marker = self_check_marker;

    const auto platform = kovrel::platform::create_platform(options);

    // One program per data folder: a second start touches nothing and ends with status 0; a start
    // that cannot claim the folder does not open the store either, and says why.
    kovrel::platform::SingleInstance& instance = platform->instance();
    auto claim = instance.claim();
    // The self-check's restart waits for the run that started it to end.
    for (int tries = 0; self_check == "restart" && tries < 100 &&
                        claim == kovrel::platform::SingleInstance::Claim::already_running;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        claim = instance.claim();
    }
    if (claim == kovrel::platform::SingleInstance::Claim::already_running && !self_check.empty()) {
        std::cerr << "Kovrel: close the running Kovrel before its self-check" << std::endl;
        return 1;
    }
    if (claim == kovrel::platform::SingleInstance::Claim::unavailable) {
        kovrel::platform::MessageDialogOptions notice;
        // The path in a left-to-right isolate, so its slashes stay where they are in the
        // right-to-left message.
        notice.message = std::string(kovrel::platform::kDataFolderUnavailableNotice) +
                         "\n\u2066" + platform->paths().app_data_dir() + "\u2069";
        notice.title = std::string(kovrel::kProductName);
        notice.kind = kovrel::platform::MessageKind::error;
        if (!platform->show_message_and_wait(notice))
            std::cerr << notice.message << std::endl;
        return kovrel::platform::kStartOrWebProcessFailureExitStatus;
    }
    if (claim == kovrel::platform::SingleInstance::Claim::already_running) {
        std::cerr << "Kovrel: another Kovrel is running on this data folder" << std::endl;
        if (!instance.bring_running_forward()) {
            kovrel::platform::MessageDialogOptions notice;
            notice.message = std::string(kovrel::platform::kAlreadyRunningNotice);
            notice.title = std::string(kovrel::kProductName);
            notice.kind = kovrel::platform::MessageKind::info;
            if (!platform->show_message_and_wait(notice))
                std::cerr << notice.message << std::endl;
        }
        return 0;
    }

    // The dialog facility is registered with the window shell inside the platform, the command
    // table with the script bridge here.
    // KOVREL_AUTO_BACKUP_TIMERS="<first ms>,<every ms>" shortens the automatic backup's delays for
    // end-to-end tests; read here once, like the dialog responder's variables.
    kovrel::CommandTable commands(
        platform->paths().app_data_dir(),
        kovrel::parse_auto_backup_timers(environment("KOVREL_AUTO_BACKUP_TIMERS")));
    // The about section: the program's version, the web view's engine as it runs, the OCR
    // engine's libraries.
    commands.set_about([&platform] {
        const auto engine = platform->shell().web_view_engine();
        kovrel::AboutFacts facts{kovrel::Version{}.text(), {engine.name, engine.version}, {}};
#if KOVREL_WITH_OCR
        facts.ocr = kovrel::ocr_engine_versions();
#endif
        return facts;
    });
    kovrel::HostApi api(commands, platform->dialogs(), platform->printer(), platform->paths());
    platform->bridge().set_handler(
        [&api](const kovrel::Value& message, kovrel::platform::BridgeReply reply) {
            api.handle(message, std::move(reply));
        });
#if KOVREL_WITH_OCR
    // Reading a class list from an image: on a worker thread, progress sent to the page.
    const auto ocr_progress = [&platform](const kovrel::Value& detail) {
        platform->bridge().notify(kovrel::kOcrProgressEvent, detail);
    };
    // Replies and progress reach the page from the main thread's own loop.
    kovrel::OcrService ocr(&kovrel::create_default_ocr_engine, ocr_progress,
                           platform->main_thread());
    api.set_async_commands(&ocr);
#endif

    // The configuration and the asset table are built on a short-lived thread with a large stack.
    std::optional<kovrel::Result<kovrel::HostConfig>> built;
    const kovrel::Status thread =
        kovrel::run_on_thread_with_stack(kovrel::kStartupThreadStackSize, [&built, automation] {
            built.emplace(kovrel::build_host_config(kovrel::AssetTable::embedded(), automation));
        });
    if (!thread)
        return fail(thread.error());
    if (!built || !*built)
        return fail("cannot build the configuration: " + (built ? built->error() : ""));
    const kovrel::HostConfig& config = built->value();

    if (const kovrel::Status started = platform->shell().start(config); !started) {
        return fail("cannot start the window: " + started.error());
    }
    instance.answer_later_starts();
    const int status = platform->shell().run();
#if KOVREL_WITH_OCR
    // The reading stops before the rest of the window and the bridge go: nothing reaches the page
    // from here on.
    ocr.stop();
#endif
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const auto log = kovrel::platform::open_process_log(kovrel::kApplicationId);
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
