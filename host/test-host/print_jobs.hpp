// Prints waiting for the test's browser driver. The page's print call is held on the main thread
// while the driver, polling over HTTP, takes the job, renders the page to PDF with the browser's
// own printing and hands the PDF in; the host then writes it where the dialog script said and
// answers the page.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/printer.hpp"
#include "result.hpp"
#include "unique_function.hpp"

namespace kovrel::testhost {

class PrintJobs {
  public:
    struct Job {
        std::uint64_t id = 0;
        std::string orientation;          // "portrait" or "landscape"
        std::optional<std::string> path;  // where the PDF goes; nothing: printed, not kept
    };
    // What happened to a finished job, for the dialog log.
    using Finished = UniqueFunction<void(const Job&, Result<bool>)>;

    // How long a job waits for a driver before the print fails.
    static constexpr std::chrono::seconds kPatience{60};

    // Main thread: queues a job; `done` gets the outcome on the main thread.
    void add(std::string orientation, std::optional<std::string> path, Finished done);

    // Any thread: takes the oldest job no driver has taken yet, waiting up to `wait` for one.
    std::optional<Job> take(std::chrono::milliseconds wait);

    // Main thread: the driver's PDF (or its failure) for job `id`. The file is written, then the
    // job's outcome delivered. False when there is no such job (any more).
    bool finish(std::uint64_t id, Result<std::string> pdf);

    // Main thread: fails the jobs that waited longer than the patience.
    void expire();

    // Wakes every waiting `take` for good (the host is stopping).
    void close();

  private:
    struct Pending {
        Job job;
        Finished done;
        std::chrono::steady_clock::time_point since;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> unclaimed_;
    std::map<std::uint64_t, Pending> pending_;  // main thread only
    std::uint64_t last_id_ = 0;
    bool closed_ = false;
};

}  // namespace kovrel::testhost
