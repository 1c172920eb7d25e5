/*
 * Turns the facts gathered about the program into the object sent to the page, passing each part
 * through the same helper.
 */
#include "about.hpp"

#include "config.hpp"

namespace kovrel {
namespace {

Value component(const ComponentVersion& part) {
    return Value::Object{{"name", part.name},
                         {"version", part.version.empty() ? Value(nullptr) : Value(part.version)}};
}

}  // namespace

Value about_reply(const AboutFacts& facts) {
    // Stays an empty array rather than becoming null when no libraries are listed.
    Value::Array ocr;
    for (const ComponentVersion& part : facts.ocr)
        ocr.push_back(component(part));
    return Value::Object{
        {"program", component({std::string(kProductName), facts.program_version})},
        {"webView", component(facts.web_view)},
        {"ocr", Value(std::move(ocr))},
        {"notices", "/" + std::string(kNoticesAsset)},
    };
}

}  // namespace kovrel
