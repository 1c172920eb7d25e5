// The main thread's queue on Linux: the GLib main context that is the creating thread's default.
#pragma once

#include <glib.h>

#include "platform/main_thread.hpp"

namespace kovrel::platform {

class GlibMainThread final : public MainThread {
  public:
    // Binds to the calling thread's default main context.
    GlibMainThread();
    ~GlibMainThread() override;

    GlibMainThread(const GlibMainThread&) = delete;
    GlibMainThread& operator=(const GlibMainThread&) = delete;

    void post(Task task) const override;

  private:
    GMainContext* context_;
};

}  // namespace kovrel::platform
