/*
 * Serves the OCR commands on the main thread while one worker thread owns the engine and does the
 * slow work. A page is checked cheaply, queued as a job and decoded and read by the worker, whose
 * progress and result return as tasks posted to the main thread. The job queue and stop flag are
 * shared under a mutex, and cancelling goes through an atomic flag. The service's own members have
 * no lock, so commands must arrive on the thread that built it. One page is in hand at a time, and
 * its id tells its messages from those of a cancelled one.
 */
#include "ocr/ocr_service.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "base64.hpp"

namespace kovrel {

// The service holds the lasting reference and posted tasks hold weak ones, so dropping it turns
// tasks still queued into no-ops.
struct OcrService::Anchor {
    OcrService* service;
};

// Shared by the service and the thread's own closure, so it lives as long as either needs it.
struct OcrService::Worker {
    struct Job {
        enum class Kind { prepare, read } kind = Kind::read;
        std::uint64_t id = 0;
        std::string text;  // the page as base64, decoded on the worker
        // The same flag is held by the service's record of the reading, which lets the main thread
        // stop a job already taken off the queue.
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    EngineFactory factory;
    // Borrowed, so it must outlive the worker thread.
    const platform::MainThread* main_thread = nullptr;
    std::weak_ptr<Anchor> anchor;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;  // under `mutex`
    bool stopping = false;  // under `mutex`

    std::unique_ptr<OcrEngine> engine;  // the worker thread's alone while it runs

    // Runs `task` with the service on the main thread, unless the service has stopped by then.
    void on_main(std::function<void(OcrService&)> task) {
        // The weak anchor is copied into the task, so the task needs nothing of the worker when it
        // runs.
        main_thread->post([anchor = anchor, task = std::move(task)] {
            const auto alive = anchor.lock();
            // A queue that ran its tasks anywhere but the main thread would be dropped here.
            if (alive && std::this_thread::get_id() == alive->service->main_thread_id_)
                task(*alive->service);
        });
    }

    void run() {
        for (;;) {
            Job job;
            {
                // The lock covers taking a job but not doing it, so the main thread can queue or
                // stop while a page is being read.
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Stopping wins over jobs still waiting.
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            if (job.kind == Job::Kind::prepare) {
                Status loaded = guarded([this] { return load(); });
                on_main([loaded = std::move(loaded)](OcrService& service) mutable {
                    service.prepared(std::move(loaded));
                });
            } else {
                Result<Value> result = guarded([&] { return read(job); });
                on_main([id = job.id, result = std::move(result)](OcrService& service) mutable {
                    service.finished(id, std::move(result));
                });
            }
        }
    }

    // Runs `work`, turning anything it throws into an error: a page too large for the memory left,
    // or a fault inside the engine, fails that reading and the program carries on. The engine may
    // be left in any state by it, so it is let go and loaded again when next needed.
    template <typename Work>
    auto guarded(Work work) -> decltype(work()) {
        // Gives a plain Error, which converts to both return types used in run(). The engine is
        // dropped here on its own thread, while `loaded_` belongs to the main thread and is
        // changed by a task.
        const auto failed = [this](const std::string& why) {
            engine.reset();
            on_main([](OcrService& service) { service.loaded_ = false; });
            return Error{"the reading failed: " + why};
        };
        try {
            return work();
        } catch (const std::bad_alloc&) {
            return failed("not enough memory for this page");
        } catch (const std::exception& error) {
            return failed(error.what());
        } catch (...) {
            return failed("an unknown error");
        }
    }

    // Does nothing when an engine is present, so a prepare job behind a page job costs no second
    // load. After a failure the engine stays empty and the next job tries again.
    Status load() {
        if (engine)
            return ok_status();
        auto created = factory();
        if (!created)
            return Error{created.error()};
        engine = std::move(created).value();
        return ok_status();
    }

    // Looks at the cancel flag before each slow stage: loading, decoding and recognition.
    Result<Value> read(const Job& job) {
        const auto cancelled = [&job] { return job.cancel->load(); };
        const Error stopped{std::string(kOcrCancelled)};
        if (cancelled())
            return stopped;
        // Noted before load(), after which an engine loaded now looks the same as one loaded
        // earlier.
        const bool loading = !engine;
        if (Status loaded = load(); !loaded)
            return Error{loaded.error()};
        if (loading)
            on_main([](OcrService& service) { service.loaded_ = true; });
        if (cancelled())
            return stopped;
        // The main thread has decoded just the head, so bad base64 further on first shows here.
        auto bytes = decode_base64_strict(job.text);
        if (!bytes) {
            return Error{"invalid argument `png_base64` for command `" +
                         std::string(kOcrPageCommand) + "`: not base64 (" + bytes.error() + ")"};
        }
        if (cancelled())
            return stopped;
        // Holds the id by value, because its tasks may run after the job is gone.
        const auto report = [this, id = job.id](int percent) {
            on_main([id, percent](OcrService& service) {
                service.progress(id, Value::Object{{"phase", Value("reading")},
                                                   {"percent", Value(percent)}});
            });
        };
        // The engine cleans the page first, then reports its reading from 0 %.
        on_main([id = job.id](OcrService& service) {
            service.progress(id, Value::Object{{"phase", Value("cleaning")}});
        });
        const OcrMonitor monitor{report, cancelled};
        auto page = engine->read(*bytes, monitor);
        // Comes before the error check, so a cancelled reading ends with the cancel text whatever
        // the engine returned.
        if (cancelled())
            return stopped;
        if (!page)
            return Error{page.error()};
        return ocr_page_to_value(*page);
    }
};

namespace {

std::string page_argument_error(std::string_view what) {
    return "invalid argument `png_base64` for command `" + std::string(kOcrPageCommand) + "`: " +
           std::string(what);
}

// The first bytes of the page, decoded from the start of its base64 text: enough for the PNG
// header, without decoding the rest.
Result<std::string> page_head(std::string_view text) {
    // 33 header bytes give 35 / 3 * 4 = 44 characters. A multiple of four ends on a whole base64
    // group, so the cut itself does not make the text invalid.
    constexpr std::size_t kHeadChars = (kPngHeaderBytes + 2) / 3 * 4;
    return decode_base64_strict(text.substr(0, std::min(text.size(), kHeadChars)));
}

}  // namespace

// Takes the calling thread as the main thread, and on_main drops tasks that run on another. No
// thread starts until a command needs one.
OcrService::OcrService(EngineFactory factory, ProgressSink progress,
                       const platform::MainThread& main_thread)
    : main_thread_id_(std::this_thread::get_id()),
      progress_(std::move(progress)),
      worker_(std::make_shared<Worker>()),
      anchor_(std::make_shared<Anchor>(Anchor{this})) {
    worker_->factory = std::move(factory);
    worker_->main_thread = &main_thread;
    worker_->anchor = anchor_;
}

OcrService::~OcrService() {
    stop();
}

// The order matters: flags are raised before the join, so a running reading can end early, and the
// engine is released after it, when the worker can no longer use it. A second call finds no anchor
// and returns. Replies still held are dropped uncalled.
void OcrService::stop() {
    if (!anchor_)
        return;
    // Queued tasks find no service from here on; they run on this thread, so none is running now.
    anchor_.reset();
    {
        const std::lock_guard lock(worker_->mutex);
        // Set under the mutex so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        worker_->stopping = true;
        for (Worker::Job& job : worker_->jobs)
            job.cancel->store(true);
        worker_->jobs.clear();
    }
    // The job being read has left the queue, so the loop above does not reach its flag.
    if (reading_)
        reading_->cancel->store(true);
    worker_->wake.notify_all();
    if (thread_.joinable())
        thread_.join();
    worker_->engine.reset();
    reading_.reset();
    prepare_waiters_.clear();
}

// Starts the thread at the first page or prepare command; later calls find it joinable and do
// nothing.
Status OcrService::start_worker() {
    if (thread_.joinable())
        return ok_status();
    try {
        thread_ = std::thread([worker = worker_] { worker->run(); });
    } catch (const std::system_error& error) {
        return Error{std::string("cannot start the OCR engine's thread: ") + error.what()};
    }
    return ok_status();
}

bool OcrService::serves(std::string_view name) const {
    return name == kOcrPageCommand || name == kOcrCancelCommand || name == kOcrPrepareCommand;
}

// Any name other than cancel or prepare is handled as a page, so callers should ask serves()
// first. The page's checks run from cheap to costly, and the full text is not decoded on this
// thread.
void OcrService::invoke(std::string_view name, const Value& args, platform::BridgeReply reply) {
    if (args.as_object() == nullptr) {
        reply(Error{"invalid arguments for command `" + std::string(name) +
                    "`: expected an object, got " + describe(&args)});
        return;
    }
    if (!anchor_) {
        reply(Error{"the OCR engine has stopped"});
        return;
    }
    if (name == kOcrCancelCommand) {
        cancel(std::move(reply));
        return;
    }
    if (name == kOcrPrepareCommand) {
        prepare(std::move(reply));
        return;
    }
    const Value* value = args.member("png_base64");
    if (value == nullptr) {
        reply(Error{"missing argument `png_base64` for command `" + std::string(kOcrPageCommand) +
                    "`"});
        return;
    }
    const std::string* text = value->as_string();
    if (text == nullptr) {
        reply(Error{page_argument_error("expected a string, got " + describe(value))});
        return;
    }
    if (text->empty()) {
        reply(Error{page_argument_error("the image is empty")});
        return;
    }
    // Tested on the text's length, before any of it is decoded.
    if (text->size() > kMaxOcrBase64Chars) {
        reply(Error{page_argument_error("the image is too large: more than " +
                                        std::to_string(kMaxOcrImageBytes) + " bytes")});
        return;
    }
    // One page at a time, and nothing of a second one is decoded.
    if (reading_) {
        reply(Error{std::string(kOcrBusy)});
        return;
    }
    auto head = page_head(*text);
    if (!head) {
        reply(Error{page_argument_error("not base64 (" + head.error() + ")")});
        return;
    }
    auto size = read_png_header(*head);
    if (!size) {
        reply(Error{size.error()});
        return;
    }
    // Uses the size the header declares, so an oversized page is refused before its pixels are
    // unpacked.
    if (Status fits = check_page_size(size->first, size->second); !fits) {
        reply(Error{fits.error()});
        return;
    }
    read(*text, std::move(reply));
}

void OcrService::read(std::string text, platform::BridgeReply reply) {
    if (Status started = start_worker(); !started) {
        reply(Error{started.error()});
        return;
    }
    Reading reading{next_id_++, std::make_shared<std::atomic<bool>>(false), std::move(reply)};
    {
        const std::lock_guard lock(worker_->mutex);
        worker_->jobs.push_back(
            Worker::Job{Worker::Job::Kind::read, reading.id, std::move(text), reading.cancel});
    }
    // The worker may begin before `reading_` is set below. Its messages arrive as main-thread
    // tasks, which get their turn after this call.
    worker_->wake.notify_one();
    reading_ = std::move(reading);
    if (!loaded_ && progress_)
        progress_(Value::Object{{"phase", Value("loading")}});
}

void OcrService::cancel(platform::BridgeReply reply) {
    if (!reading_) {
        reply(Value(false));
        return;
    }
    // The page is answered now; the worker stops at its next look at the flag, and a page sent
    // meanwhile waits behind it.
    reading_->cancel->store(true);
    // The reply is moved out and the slot cleared before anything is called, so a reply that sends
    // the next page at once does not find the service busy.
    const platform::BridgeReply answer = std::move(reading_->reply);
    reading_.reset();
    answer(Error{std::string(kOcrCancelled)});
    reply(Value(true));
}

void OcrService::prepare(platform::BridgeReply reply) {
    if (loaded_) {
        reply(Value(true));
        return;
    }
    if (Status started = start_worker(); !started) {
        reply(Error{started.error()});
        return;
    }
    prepare_waiters_.push_back(std::move(reply));
    // A load is already queued; its outcome answers this caller along with the others.
    if (preparing_)
        return;
    preparing_ = true;
    {
        const std::lock_guard lock(worker_->mutex);
        // The flag is never raised by a cancel command, but stop() writes to the flag of every
        // queued job, so it must not be null.
        worker_->jobs.push_back(Worker::Job{Worker::Job::Kind::prepare, 0, {},
                                            std::make_shared<std::atomic<bool>>(false)});
    }
    worker_->wake.notify_one();
}

void OcrService::progress(std::uint64_t id, const Value& detail) {
    // Reports of a cancelled reading may still arrive; their id no longer matches and they are
    // dropped.
    if (reading_ && reading_->id == id && progress_)
        progress_(detail);
}

void OcrService::finished(std::uint64_t id, Result<Value> result) {
    if (!reading_ || reading_->id != id)
        return;  // cancelled: already answered
    const platform::BridgeReply answer = std::move(reading_->reply);
    reading_.reset();
    answer(std::move(result));
}

void OcrService::prepared(Status status) {
    loaded_ = static_cast<bool>(status);
    // Cleared before the waiters are called, so one that asks again after a failure queues a new
    // load.
    preparing_ = false;
    // The list is moved out first, because a waiter that calls prepare again would otherwise add
    // to the list being walked.
    std::vector<platform::BridgeReply> waiters = std::move(prepare_waiters_);
    prepare_waiters_.clear();
    for (const platform::BridgeReply& waiter : waiters) {
        if (status)
            waiter(Value(true));
        else
            waiter(Error{status.error()});
    }
}

}  // namespace kovrel
