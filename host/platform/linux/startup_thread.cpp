/*
 * Runs a callable on a new POSIX thread and turns its outcome into a Status. The caller and the
 * thread share one Job on the caller's stack; joining the thread keeps it alive long enough and
 * makes its failure field ready to read.
 */
#include "platform/startup_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace kovrel {
namespace {

struct Job {
    const std::function<void()>* work;
    std::optional<std::string> failure;
};

void* run_job(void* data) {
    auto* job = static_cast<Job*>(data);
    // An exception leaving a thread's start function would end the process, so its text travels
    // back in the Job.
    try {
        (*job->work)();
    } catch (const std::exception& error) {
        job->failure = error.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return nullptr;
}

// The pthread functions return their error code instead of setting errno, hence the parameter.
Error thread_error(const char* what, int code) {
    return Error{std::string(what) + ": " + std::strerror(code)};
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes); code != 0) {
        return thread_error("cannot prepare the start-up thread", code);
    }
    Job job{&work, std::nullopt};
    pthread_t thread;
    int code = pthread_attr_setstacksize(&attributes, stack_size);
    // A refused stack size skips the creation, and its code is reported once the attributes are
    // destroyed.
    if (code == 0)
        code = pthread_create(&thread, &attributes, &run_job, &job);
    pthread_attr_destroy(&attributes);
    if (code != 0)
        return thread_error("cannot start the start-up thread", code);
    if (const int joined = pthread_join(thread, nullptr); joined != 0) {
        return thread_error("cannot wait for the start-up thread", joined);
    }
    if (job.failure)
        return Error{*job.failure};
    return ok_status();
}

}  // namespace kovrel
