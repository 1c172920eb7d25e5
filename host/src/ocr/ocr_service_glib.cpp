// The OCR service's main-thread queue on a GLib main context (Linux).
#include <glib.h>

#include <memory>

#include "ocr/ocr_service.hpp"

namespace kovrel {
namespace {

struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

gboolean run_task(gpointer data) {
    (*static_cast<OcrService::Task*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) {
    std::unique_ptr<OcrService::Task> owned(static_cast<OcrService::Task*>(data));
}

}  // namespace

OcrService::MainThreadQueue glib_main_thread_queue() {
    std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), ContextUnref{});
    return [context](OcrService::Task task) {
        // An idle source attached to the context runs where its loop runs. (Invoking on the
        // context instead would run the task at once on the calling thread whenever the loop is not
        // running, as at shutdown.)
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &run_task, std::make_unique<OcrService::Task>(std::move(task)).release(),
                              &destroy_task);
        g_source_attach(source, context.get());
        g_source_unref(source);
    };
}

OcrService::OcrService(EngineFactory factory, ProgressSink progress)
    : OcrService(std::move(factory), std::move(progress), glib_main_thread_queue()) {}

}  // namespace kovrel
