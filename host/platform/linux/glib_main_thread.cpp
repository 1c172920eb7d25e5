#include "platform/linux/glib_main_thread.hpp"

#include <memory>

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

GlibMainThread::GlibMainThread() : context_(g_main_context_ref_thread_default()) {}

GlibMainThread::~GlibMainThread() {
    g_main_context_unref(context_);
}

void GlibMainThread::post(Task task) const {
    // An idle source attached to the context runs where its loop runs. (Invoking on the context
    // instead would run the task at once on the calling thread whenever the loop is not running,
    // as at shutdown.)
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &run_task, std::make_unique<Task>(std::move(task)).release(),
                          &destroy_task);
    g_source_attach(source, context_);
    g_source_unref(source);
}

}  // namespace kovrel::platform
