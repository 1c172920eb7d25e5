// What the advanced-options screen's "about" section shows of the program: its own version, the web
// view's engine and the OCR engine's libraries, each with its version. The page asks for it with
// the `about` command; the notices themselves are a file of the asset table (kNoticesAsset).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "value.hpp"

namespace kovrel {

// The third-party notices, generated at build time from packaging/third-party.json for the package
// this build makes, served to the page at this path of the asset table.
inline constexpr std::string_view kNoticesAsset = "THIRD-PARTY-NOTICES.txt";

// A part of the program by name, with its version ("" when it cannot tell).
struct ComponentVersion {
    std::string name;
    std::string version;
};

struct AboutFacts {
    std::string program_version;
    ComponentVersion web_view;
    // The OCR engine's libraries; empty when this build reads no images.
    std::vector<ComponentVersion> ocr;
};

// Gathered at each call: some parts know their version only once they run (WebView2's, after its
// environment is made).
using AboutSource = std::function<AboutFacts()>;

// The `about` command's answer:
//   {"program": {"name", "version"}, "webView": {"name", "version"}, "ocr": [{"name", "version"}],
//    "notices": "/THIRD-PARTY-NOTICES.txt"}
// An unknown version is null.
Value about_reply(const AboutFacts& facts);

}  // namespace kovrel
