// A callable that owns what it captured and can be moved but not copied: the callbacks of
// asynchronous work (a dialog's answer, a print's outcome, a reply to the page) own their data
// through it, so whatever they hold (a reply handle, a reference-counted object) is released
// exactly once, when the callback goes.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace kovrel {

template <typename Signature>
class UniqueFunction;

template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
  public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}

    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, UniqueFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) UniqueFunction(F&& function)
        : target_(std::make_unique<Target<std::decay_t<F>>>(std::forward<F>(function))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;

    explicit operator bool() const { return target_ != nullptr; }

    R operator()(Args... args) const { return target_->call(std::forward<Args>(args)...); }

  private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args... args) = 0;
    };
    template <typename F>
    struct Target final : Callable {
        explicit Target(F&& f) : function(std::move(f)) {}
        explicit Target(const F& f) : function(f) {}
        R call(Args... args) override { return function(std::forward<Args>(args)...); }
        F function;
    };

    std::unique_ptr<Callable> target_;
};

}  // namespace kovrel
