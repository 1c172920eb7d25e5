/*
 * Holds each print in two places: a queue that driver threads take from under the mutex, and a
 * main-thread map that keeps the callback until the outcome is known. Taking a job leaves its map
 * entry alone; finishing or expiring removes the entry and calls back.
 */
#include "print_jobs.hpp"

#include <utility>
#include <vector>

#include "platform/files.hpp"

namespace kovrel::testhost {

void PrintJobs::add(std::string orientation, std::optional<std::string> path, Finished done) {
    Job job;
    {
        const std::lock_guard lock(mutex_);
        job = Job{++last_id_, std::move(orientation), std::move(path)};
        unclaimed_.push_back(job);
    }
    // A driver may take the job before this line runs, but its result is handled on the main
    // thread too, so the entry is there by then.
    pending_.emplace(job.id, Pending{job, std::move(done), std::chrono::steady_clock::now()});
    changed_.notify_all();
}

std::optional<PrintJobs::Job> PrintJobs::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return closed_ || !unclaimed_.empty(); });
    // Once closed, jobs still queued are not handed out either.
    if (closed_ || unclaimed_.empty())
        return std::nullopt;
    Job job = std::move(unclaimed_.front());
    unclaimed_.pop_front();
    return job;
}

bool PrintJobs::finish(std::uint64_t id, Result<std::string> pdf) {
    const auto found = pending_.find(id);
    if (found == pending_.end())
        return false;
    Pending pending = std::move(found->second);
    // Erased before the callback runs, so the callback may add jobs and a second result for this
    // id returns false.
    pending_.erase(found);
    Result<bool> outcome = true;
    if (!pdf) {
        outcome = pdf.failure();
    } else if (pending.job.path) {
        if (const Status written = replace_file_contents(*pending.job.path, *pdf); !written)
            outcome = written.failure();
    }
    pending.done(pending.job, std::move(outcome));
    return true;
}

void PrintJobs::expire() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> late;
    for (const auto& [id, pending] : pending_) {
        if (now - pending.since >= kPatience)
            late.push_back(id);
    }
    // The ids are collected first because finish erases from the map being walked.
    for (const std::uint64_t id : late) {
        {
            const std::lock_guard lock(mutex_);
            // Otherwise a driver could still take a job that has already failed.
            std::erase_if(unclaimed_, [id](const Job& job) { return job.id == id; });
        }
        finish(id, Error{"no test driver printed the page"});
    }
}

void PrintJobs::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace kovrel::testhost
