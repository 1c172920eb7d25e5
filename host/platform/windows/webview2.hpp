// The WebView2 SDK for this backend, and the few COM pieces mingw-w64 lacks: an owning interface
// pointer and one template for every completion and event handler.
//
// The SDK header comes in as a system header (its own style is not ours to warn about), with the
// generated __CRT_UUID_DECL lines that let __uuidof and QueryInterface name its interfaces.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <webview2_uuids.h>

#include "webview/guarded_call.hpp"

#include <functional>
#include <utility>

namespace kovrel::platform::windows {

// One counted reference to a COM interface.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) { add_ref(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes a reference of its own to `pointer`.
    static ComPtr retain(T* pointer) {
        ComPtr owned;
        owned.pointer_ = pointer;
        owned.add_ref();
        return owned;
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    void reset() {
        if (pointer_ != nullptr)
            std::exchange(pointer_, nullptr)->Release();
    }
    // For functions that hand out a new reference: `Create(..., ptr.put())`.
    T** put() {
        reset();
        return &pointer_;
    }

    // The same object as interface `U`, or null when it does not have it (an older runtime).
    template <typename U>
    ComPtr<U> as() const {
        ComPtr<U> other;
        if (pointer_ != nullptr)
            pointer_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
        return other;
    }

  private:
    void add_ref() {
        if (pointer_ != nullptr)
            pointer_->AddRef();
    }
    T* pointer_ = nullptr;
};

// COM interfaces have no virtual destructor by design: an object is freed by its own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A COM object implementing one WebView2 handler interface `I` (whose only method is Invoke) by
// calling a function. Handlers are created with a reference count of one; `make_handler` hands
// that reference to the ComPtr.
template <typename I, typename... Args>
class Handler final : public I {
  public:
    explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, __uuidof(I)) || IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;  // COM's own lifetime rule: the last Release frees the object
        return left;
    }
    // A throw never unwinds into the runtime's frames: it is logged and answered with E_FAIL.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return guarded_call("a web view event handler", HRESULT{E_FAIL},
                            [&] { return function_ ? function_(args...) : S_OK; });
    }

  private:
    ~Handler() = default;
    std::function<HRESULT(Args...)> function_;
    LONG references_ = 1;
};

#pragma GCC diagnostic pop

// A handler of interface `I`, whose Invoke takes `Args`.
template <typename I, typename... Args, typename F>
ComPtr<I> make_handler(F&& function) {
    ComPtr<I> handler;
    *handler.put() = new Handler<I, Args...>(std::function<HRESULT(Args...)>(std::forward<F>(function)));
    return handler;
}

// A COM string (CoTaskMemAlloc'ed) freed when it goes.
class CoString {
  public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(text_); }
    LPWSTR* put() {
        CoTaskMemFree(text_);
        text_ = nullptr;
        return &text_;
    }
    const wchar_t* get() const { return text_ != nullptr ? text_ : L""; }
    bool empty() const { return text_ == nullptr || *text_ == L'\0'; }

  private:
    LPWSTR text_ = nullptr;
};

}  // namespace kovrel::platform::windows
