// Owning handles for GLib's reference-counted objects, for the GTK backend and the Linux services:
// a reference taken is given back when its handle goes, and never by hand. Locals of GLib's own
// types may use GLib's g_autoptr family; members, containers and callback data use these.
#pragma once

#include <glib-object.h>

#include <memory>

namespace kovrel::platform {

// A deleter that calls `Free`, for std::unique_ptr.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

// One owned reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Takes over a reference the caller holds already (the result of a `_new` function, or a
// "transfer full" return value).
template <typename T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a reference of its own to `object` (a "transfer none" value that must be kept).
template <typename T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace kovrel::platform

namespace kovrel::platform {

// Follows a GObject without keeping it: reads null once the object is finalized.
template <typename T>
class WeakPtr {
  public:
    WeakPtr() = default;
    explicit WeakPtr(T* object) { reset(object); }
    WeakPtr(const WeakPtr&) = delete;
    WeakPtr& operator=(const WeakPtr&) = delete;
    ~WeakPtr() { reset(nullptr); }

    void reset(T* object) {
        if (object_ != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
        object_ = object;
        if (object_ != nullptr)
            g_object_add_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
    }
    T* get() const { return object_; }

  private:
    T* object_ = nullptr;
};

// A GDestroyNotify that frees data handed to GLib as `std::unique_ptr<T>::release()`.
template <typename T>
void free_owned(gpointer data) {
    std::unique_ptr<T>(static_cast<T*>(data));
}

// Runs `poll(data)` on the main loop every `interval_ms` until it returns G_SOURCE_REMOVE; the
// timer owns `data` and frees it then (or when the timer is removed).
template <typename T>
guint poll_every(guint interval_ms, GSourceFunc poll, std::unique_ptr<T> data) {
    return g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, poll, data.release(),
                              &free_owned<T>);
}

// Makes `object` the owner of `data` under `key`: the data goes when the object is finalized (for
// a widget, once it has been destroyed). Returns the data, which stays valid as long as the object.
template <typename T>
T* give_to(GObject* object, const char* key, std::unique_ptr<T> data) {
    T* kept = data.get();
    g_object_set_data_full(object, key, data.release(), &free_owned<T>);
    return kept;
}

}  // namespace kovrel::platform
