// The OCR commands of the script bridge. The reading runs on a worker thread of the host, never on
// the main thread, one reading at a time:
//
//   ocr_page   {png_base64: <the page image, base64>}
//              → {items: [{text, polygon: [[x, y], [x, y], [x, y], [x, y]], score}],
//                 order: "logical" | "visual", width, height}
//              rejected with "cancelled" when cancelled, with "a reading is already in progress"
//              while another runs, or with the reason the image cannot be read.
//   ocr_cancel {} → true once the running reading has stopped (its ocr_page answered first),
//              false at once when no reading runs.
//
// While a reading runs its progress goes to the progress sink (on the main thread) as
// {phase: "loading"} while the engine loads its trained data (first reading of the run only) and
// {phase: "reading", percent: 0..100} while it recognises.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "async_commands.hpp"
#include "ocr/ocr_engine.hpp"
#include "platform/main_thread.hpp"

namespace kovrel {

inline constexpr std::string_view kOcrPageCommand = "ocr_page";
inline constexpr std::string_view kOcrCancelCommand = "ocr_cancel";
// The event the page's window receives with each progress report.
inline constexpr std::string_view kOcrProgressEvent = "kovrel-ocr-progress";

class OcrService final : public AsyncCommands {
  public:
    using EngineFactory = std::function<Result<std::unique_ptr<OcrEngine>>()>;
    using ProgressSink = std::function<void(const Value& detail)>;

    // The engine is created by `factory` on the worker thread at the first reading and kept for
    // the later ones; a failed creation is forgotten, so the next reading tries again. Replies and
    // progress are delivered through the event loop of the thread that creates the service.
    OcrService(EngineFactory factory, ProgressSink progress);
    // Cancels a running reading and waits for its thread.
    ~OcrService() override;

    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    bool serves(std::string_view name) const override;
    void invoke(std::string_view name, const Value& args, platform::BridgeReply reply) override;

  private:
    struct Engine;   // the worker's side: factory and engine
    struct Reading;  // the running reading's side: its main-thread state and cancel flag

    void start(std::string image, platform::BridgeReply reply);
    void cancel(platform::BridgeReply reply);

    platform::MainThread main_thread_;
    std::shared_ptr<Engine> engine_;
    ProgressSink progress_;
    std::shared_ptr<Reading> reading_;  // null when no reading runs
    std::thread worker_;
};

}  // namespace kovrel
