#include "ocr/ocr_service.hpp"

#include <atomic>
#include <system_error>
#include <utility>
#include <vector>

#include "base64.hpp"

namespace kovrel {

struct OcrService::Engine {
    EngineFactory factory;
    std::unique_ptr<OcrEngine> engine;  // touched on the worker thread only, one reading at a time
};

struct OcrService::Reading {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    platform::BridgeReply reply;                        // main thread only
    std::vector<platform::BridgeReply> cancel_waiters;  // main thread only
};

namespace {

Result<std::string> image_argument(const Value& args) {
    const Value* value = args.member("png_base64");
    const std::string where =
        "argument `png_base64` for command `" + std::string(kOcrPageCommand) + "`";
    if (value == nullptr)
        return Error{"missing " + where};
    const std::string* text = value->as_string();
    if (text == nullptr)
        return Error{"invalid " + where + ": expected a string, got " + describe(value)};
    auto bytes = decode_base64_strict(*text);
    if (!bytes)
        return Error{"invalid " + where + ": not base64 (" + bytes.error() + ")"};
    if (bytes->empty())
        return Error{"invalid " + where + ": the image is empty"};
    return std::move(bytes).value();
}

Value progress_detail(std::string_view phase, int percent) {
    Value::Object detail{{"phase", Value(phase)}};
    if (percent >= 0)
        detail.emplace_back("percent", Value(percent));
    return detail;
}

}  // namespace

OcrService::OcrService(EngineFactory factory, ProgressSink progress)
    : engine_(std::make_shared<Engine>(Engine{std::move(factory), nullptr})),
      progress_(std::move(progress)) {}

OcrService::~OcrService() {
    if (reading_)
        reading_->cancel->store(true);
    if (worker_.joinable())
        worker_.join();
}

bool OcrService::serves(std::string_view name) const {
    return name == kOcrPageCommand || name == kOcrCancelCommand;
}

void OcrService::invoke(std::string_view name, const Value& args, platform::BridgeReply reply) {
    if (args.as_object() == nullptr) {
        reply(Error{"invalid arguments for command `" + std::string(name) +
                    "`: expected an object, got " + describe(&args)});
        return;
    }
    if (name == kOcrCancelCommand) {
        cancel(std::move(reply));
        return;
    }
    auto image = image_argument(args);
    if (!image) {
        reply(Error{image.error()});
        return;
    }
    if (reading_) {
        reply(Error{"a reading is already in progress"});
        return;
    }
    start(std::move(image).value(), std::move(reply));
}

void OcrService::cancel(platform::BridgeReply reply) {
    if (!reading_) {
        reply(Value(false));
        return;
    }
    reading_->cancel->store(true);
    reading_->cancel_waiters.push_back(std::move(reply));
}

void OcrService::start(std::string image, platform::BridgeReply reply) {
    // The previous reading's thread has delivered its reply and is returning.
    if (worker_.joinable())
        worker_.join();

    reading_ = std::make_shared<Reading>();
    reading_->reply = std::move(reply);

    // What runs on the main thread on the worker's behalf. A reading the service no longer holds
    // (the service is gone) is dropped.
    const std::weak_ptr<Reading> weak = reading_;
    const auto on_main = [weak, main = &main_thread_](std::function<void(Reading&)> task) {
        main->post([weak, task = std::move(task)] {
            if (const auto reading = weak.lock())
                task(*reading);
        });
    };
    const auto report = [this, on_main](std::string_view phase, int percent) {
        on_main([this, detail = progress_detail(phase, percent)](Reading&) {
            if (progress_)
                progress_(detail);
        });
    };
    const auto finish = [this, on_main](Result<Value> result) {
        on_main([this, result = std::move(result)](Reading& reading) mutable {
            const auto done = std::move(reading_);
            const platform::BridgeReply answer = std::move(reading.reply);
            const std::vector<platform::BridgeReply> waiters = std::move(reading.cancel_waiters);
            answer(std::move(result));
            for (const platform::BridgeReply& waiter : waiters)
                waiter(Value(true));
        });
    };

    try {
        worker_ = std::thread([engine = engine_, cancel = reading_->cancel,
                               image = std::move(image), report, finish] {
            const auto cancelled = [&cancel] { return cancel->load(); };
            if (!engine->engine) {
                report("loading", -1);
                auto created = engine->factory();
                if (!created) {
                    finish(Error{created.error()});
                    return;
                }
                engine->engine = std::move(created).value();
            }
            if (cancelled()) {
                finish(Error{std::string(kOcrCancelled)});
                return;
            }
            report("reading", 0);
            OcrMonitor monitor{[&report](int percent) { report("reading", percent); }, cancelled};
            auto page = engine->engine->read(image, monitor);
            if (!page) {
                finish(Error{page.error()});
                return;
            }
            finish(ocr_page_to_value(*page));
        });
    } catch (const std::system_error& error) {
        const platform::BridgeReply answer = std::move(reading_->reply);
        reading_.reset();
        answer(Error{std::string("cannot start the reading: ") + error.what()});
    }
}

}  // namespace kovrel
