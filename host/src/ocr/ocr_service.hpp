// The OCR commands of the script bridge. The engine lives on a worker thread of the host, never on
// the main thread, and reads one page at a time:
//
//   ocr_prepare {} → true once the engine is loaded (loading it now when it is not: the page asks
//              while the teacher is still choosing the picture), or the reason it cannot load.
//   ocr_page   {png_base64: <the page image, PNG, base64>}
//              → {items: [{text, polygon: [[x, y], [x, y], [x, y], [x, y]], score}],
//                 order: "logical" | "visual", width, height}: the engine cleans the page first
//                 (ocr/page_cleaning.hpp: contrast, skew, letter height), and the polygons lie on
//                 the cleaned page, `width` × `height`.
//              rejected with "cancelled" when cancelled, with "a reading is already in progress"
//              while another runs (before anything of the new page is decoded), or with the reason
//              the image cannot be read. Only PNG is taken: the text's length, the PNG signature
//              and the size its header declares are checked before anything is decoded.
//   ocr_cancel {} → true once the running reading is answered "cancelled" (at once, whatever it is
//              doing; the engine stops at its next look at the cancel and the next page waits for
//              it), false when no reading runs.
//
// While a reading runs its progress goes to the progress sink as {phase: "loading"} while the
// engine loads its trained data (only when it is not loaded yet), {phase: "cleaning"} while the
// page is cleaned (contrast, skew, letter height) and {phase: "reading", percent: 0..100} while it
// recognises.
//
// Everything the service calls back (replies, progress) runs on the main thread, through the main
// thread's task queue, never on the worker; once stop() has run (the destructor runs it) nothing is
// called back any more. Stop the service before the window and its bridge go.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "async_commands.hpp"
#include "ocr/ocr_engine.hpp"
#include "platform/main_thread.hpp"

namespace kovrel {

inline constexpr std::string_view kOcrPageCommand = "ocr_page";
inline constexpr std::string_view kOcrCancelCommand = "ocr_cancel";
inline constexpr std::string_view kOcrPrepareCommand = "ocr_prepare";
// The event the page's window receives with each progress report.
inline constexpr std::string_view kOcrProgressEvent = "kovrel-ocr-progress";
// The answer to a page sent while another is being read.
inline constexpr std::string_view kOcrBusy = "a reading is already in progress";

class OcrService final : public AsyncCommands {
  public:
    using EngineFactory = std::function<Result<std::unique_ptr<OcrEngine>>()>;
    using ProgressSink = std::function<void(const Value& detail)>;

    // The engine is created by `factory` on the worker thread when first needed and kept; a failed
    // creation is forgotten, so the next command tries again. Replies and progress go through
    // `main_thread`, whose thread creates the service; it outlives the service.
    OcrService(EngineFactory factory, ProgressSink progress,
               const platform::MainThread& main_thread);
    // Runs stop().
    ~OcrService() override;

    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    // Cancels what runs, waits for the worker to end and releases the engine. From then on no
    // reply or progress is delivered (calls waiting for one are dropped unanswered) and every
    // command is refused. Main thread only; a second call does nothing.
    void stop();

    bool serves(std::string_view name) const override;
    void invoke(std::string_view name, const Value& args, platform::BridgeReply reply) override;

  private:
    struct Worker;  // the worker's side, shared with its thread
    struct Anchor;  // what queued main-thread tasks reach the service through

    struct Reading {
        std::uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
        platform::BridgeReply reply;
    };

    void read(std::string text, platform::BridgeReply reply);
    void cancel(platform::BridgeReply reply);
    void prepare(platform::BridgeReply reply);
    // On the main thread, from the worker:
    void progress(std::uint64_t id, const Value& detail);
    void finished(std::uint64_t id, Result<Value> result);
    void prepared(Status status);
    // Starts the worker thread when it is not running yet.
    Status start_worker();

    std::thread::id main_thread_id_;
    ProgressSink progress_;
    std::shared_ptr<Worker> worker_;
    std::shared_ptr<Anchor> anchor_;  // null once stopped
    std::optional<Reading> reading_;  // the reading the page waits for
    std::uint64_t next_id_ = 1;
    bool loaded_ = false;             // the engine is known to be loaded
    bool preparing_ = false;          // a load asked by ocr_prepare is queued or running
    std::vector<platform::BridgeReply> prepare_waiters_;
    std::thread thread_;
};

}  // namespace kovrel
