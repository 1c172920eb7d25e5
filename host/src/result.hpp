// A value or an error text: how the host's logic reports failures to the bridge.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kovrel {

struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).message; }

    // The error of a failed result, to pass on as the failure of another result type:
    //   if (!path) return path.failure();
    const Error& failure() const& { return std::get<1>(state_); }
    Error failure() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, Error> state_;
};

// The success type of operations that produce nothing.
struct Done {};

using Status = Result<Done>;

inline Status ok_status() {
    return Done{};
}

}  // namespace kovrel
