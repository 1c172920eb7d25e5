/*
 * Runs a function on a new thread with a chosen stack size and blocks until it ends, turning an
 * exception there into an error for the caller. The job lives on the caller's stack and is shared
 * by pointer; the wait keeps it alive while the thread uses it and makes `failure` ready to read
 * afterwards.
 */
#include "platform/startup_thread.hpp"

#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "platform/files.hpp"

namespace kovrel {
namespace {

struct Job {
    const std::function<void()>* work;
    std::optional<std::string> failure;
};

// An exception leaving a thread's entry function would end the whole program, so both handlers
// stop it here and keep its text.
unsigned __stdcall run_job(void* data) {
    auto* job = static_cast<Job*>(data);
    try {
        (*job->work)();
    } catch (const std::exception& error) {
        job->failure = error.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return 0;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    // The thread call takes 32 bits: 0x100000000 would be cut to 0, which asks for the default
    // size.
    if (stack_size > 0xFFFFFFFFu)
        return Error{"cannot start the start-up thread: the stack size is too large"};
    Job job{&work, std::nullopt};
    // The size is the stack's reservation: the thread may grow its stack up to it (the committed
    // part grows on demand, as on the main thread).
    const std::uintptr_t thread =
        ::_beginthreadex(nullptr, static_cast<unsigned>(stack_size), &run_job, &job,
                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0)
        return Error{std::string("cannot start the start-up thread: ") + std::strerror(errno)};
    const HANDLE handle = reinterpret_cast<HANDLE>(thread);
    const DWORD waited = ::WaitForSingleObject(handle, INFINITE);
    // Saved before CloseHandle, which may change the last error.
    const DWORD wait_error = ::GetLastError();
    ::CloseHandle(handle);
    if (waited != WAIT_OBJECT_0)
        return Error{"cannot wait for the start-up thread: " +
                     os_error_text(static_cast<int>(wait_error))};
    if (job.failure)
        return Error{*job.failure};
    return ok_status();
}

}  // namespace kovrel
