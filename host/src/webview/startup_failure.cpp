/*
 * Sorts the outcome of asking for the WebView2 runtime into a kind of start problem, and gives the
 * Arabic notice for each kind. classify_runtime_probe never answers web_process_failed; the caller
 * names that kind itself when the web process ends. The notices are constants, so the views
 * returned stay valid for the whole run.
 */
#include "webview/startup_failure.hpp"

#include <cstdio>

namespace kovrel {
namespace {

// The address repeats kRuntimeDownloadPage from the header; the two must be kept alike.
constexpr std::string_view kRuntimeMissingNotice =
    "تعذّر العثور على Microsoft Edge WebView2 Runtime على هذا الحاسوب، ولا يعمل Kovrel بدونه.\n"
    "ثبّته من صفحة التنزيل الرسمية ثم أعد تشغيل Kovrel:\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n"
    "قد يكون مثبّتًا لحساب مستخدم آخر فقط؛ ثبّته عندئذٍ لهذا الحساب أيضًا.";

constexpr std::string_view kLoaderMissingNotice =
    "ملف من ملفات Kovrel مفقود أو تالف (WebView2Loader.dll).\n"
    "أعد تثبيت البرنامج ثم أعد تشغيله.";

constexpr std::string_view kStartFailedNotice =
    "تعذّر تشغيل Kovrel.\n"
    "أعد تشغيل البرنامج؛ وإن تكرّر ذلك فأعد تشغيل الحاسوب أو أعد تثبيت البرنامج.";

constexpr std::string_view kWebProcessFailedNotice =
    "توقّفت واجهة Kovrel بسبب خطأ، وسيُغلق البرنامج الآن.\n"
    "ما حُفظ من عملك باقٍ؛ أعد تشغيل البرنامج لتتابع.";

}  // namespace

WebViewStartProblem classify_runtime_probe(bool loader_loaded, std::uint32_t result,
                                           bool has_version) {
    // Checked first, because without the loader nobody could be asked and the other two arguments
    // carry no answer.
    if (!loader_loaded)
        return WebViewStartProblem::loader_missing;
    // This code has the failure bit set, so it must be picked out before the general test, or it
    // would end as `failed`.
    if (result == kRuntimeNotFoundResult)
        return WebViewStartProblem::runtime_missing;
    // A success without a version also means no runtime: the loader says so for a runtime that
    // is being installed or removed.
    if ((result & 0x80000000u) == 0)
        return has_version ? WebViewStartProblem::none : WebViewStartProblem::runtime_missing;
    return WebViewStartProblem::failed;
}

std::string_view start_problem_notice(WebViewStartProblem problem) {
    switch (problem) {
        case WebViewStartProblem::loader_missing:
            return kLoaderMissingNotice;
        case WebViewStartProblem::runtime_missing:
            return kRuntimeMissingNotice;
        case WebViewStartProblem::failed:
            return kStartFailedNotice;
        case WebViewStartProblem::web_process_failed:
            return kWebProcessFailedNotice;
        case WebViewStartProblem::none:
            break;
    }
    // Reached for `none`: an empty view means there is nothing to show.
    return {};
}

std::string hresult_text(std::uint32_t result) {
    // "0x", eight digits and the terminator take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace kovrel
