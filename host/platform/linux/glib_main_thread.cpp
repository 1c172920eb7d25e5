#include <glib.h>

#include "platform/main_thread.hpp"

namespace kovrel::platform {
namespace {

gboolean run_task(gpointer data) {
    (*static_cast<MainThread::Task*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) {
    std::unique_ptr<MainThread::Task> owned(static_cast<MainThread::Task*>(data));
}

}  // namespace

struct MainThread::Loop {
    GMainContext* context;
};

MainThread::MainThread()
    : loop_(std::make_unique<Loop>(Loop{g_main_context_ref_thread_default()})) {}

MainThread::~MainThread() {
    g_main_context_unref(loop_->context);
}

void MainThread::post(Task task) const {
    auto owned = std::make_unique<Task>(std::move(task));
    g_main_context_invoke_full(loop_->context, G_PRIORITY_DEFAULT, &run_task, owned.release(),
                               &destroy_task);
}

void run_loop_once(std::chrono::milliseconds wait) {
    GMainContext* context = g_main_context_ref_thread_default();
    GSource* timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(
        timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_unref(context);
}

}  // namespace kovrel::platform
