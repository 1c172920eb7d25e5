/*
 * Connects the page's JSON messages with the host's handler. A message passes the origin check,
 * then parsing, then the id check, and a failure at any of them ends in a log line without a
 * reply. The id travels inside the reply callback, so answers may arrive in any order and still be
 * matched to their calls.
 */
#include "bridge/web_message_router.hpp"

#include <cmath>
#include <iostream>
#include <utility>

namespace kovrel {
namespace {

// The largest integer a page's number holds exactly.
constexpr double kMaxSafeInteger = 9007199254740991.0;

void drop(std::string_view why) {
    std::cerr << "Kovrel: web message dropped: " << why << std::endl;
}

}  // namespace

WebMessageRouter::WebMessageRouter(std::string allowed_origin, platform::BridgeHandler handler)
    : allowed_origin_(std::move(allowed_origin)), handler_(std::move(handler)) {}

bool WebMessageRouter::from_allowed_origin(std::string_view source) const {
    // An empty origin would be a prefix of every source, so it admits nothing.
    if (allowed_origin_.empty() || !source.starts_with(allowed_origin_))
        return false;
    // "http://127.0.0.1:80" must not admit "http://127.0.0.1:8080" or "http://127.0.0.1:80.evil".
    const std::string_view rest = source.substr(allowed_origin_.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void WebMessageRouter::receive(std::string_view source, std::string_view json,
                               PostJson post_json) const {
    if (!from_allowed_origin(source)) {
        drop("it comes from " + std::string(source) + ", not from " + allowed_origin_);
        return;
    }
    auto parsed = parse_json(json);
    if (!parsed) {
        drop(parsed.error());
        return;
    }
    const Value* id_value = parsed->member("id");
    const double* id = id_value != nullptr ? id_value->as_number() : nullptr;
    // The range test is negated so that NaN, which fails every comparison, is refused too; the
    // rounding test refuses 1.5.
    if (id == nullptr || !(*id >= 1 && *id <= kMaxSafeInteger) || std::floor(*id) != *id) {
        drop("expected an object with a positive integer `id`, got " + describe(id_value));
        return;
    }
    // A missing message still reaches the handler, as a default value, so that the page gets an
    // answer for its valid id.
    static const Value kNoMessage;
    const Value* message = parsed->member("message");
    // The message lives only as long as this call, so a handler that answers later must copy what
    // it needs. The callback holds its own id and `post_json` and refers to neither the router nor
    // the parsed text.
    handler_(message != nullptr ? *message : kNoMessage,
             [id = *id, post_json = std::move(post_json)](Result<Value> result) {
                 post_json(reply_json(id, result));
             });
}

std::string WebMessageRouter::event_json(std::string_view event, const Value& detail) {
    return to_json(Value(Value::Object{{"event", Value(event)}, {"detail", detail}}));
}

std::string WebMessageRouter::reply_json(double id, const Result<Value>& result) {
    if (result) {
        return to_json(Value(Value::Object{{"id", id}, {"ok", true}, {"value", *result}}));
    }
    return to_json(Value(Value::Object{{"id", id}, {"ok", false}, {"error", result.error()}}));
}

}  // namespace kovrel
