/*
 * Checks the pieces that build a page's Content-Security-Policy: the SHA-256 hash sources, the
 * policy text, and the search for inline scripts whose text gets hashed. The second test runs the
 * whole path, from HTML through inline_script_texts() and sha256_hash_source() to the header
 * value. The extracted text must match byte for byte what the browser hashes, or the browser
 * refuses the script.
 */
#include "csp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inline_scripts.hpp"

namespace kovrel {
namespace {

TEST(Sha256, MatchesKnownDigests) {
    // FIPS 180-2 test vector and the empty text.
    EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    // The single quotes belong to the policy's syntax, so the function has to add them itself.
    EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(ContentSecurityPolicy, AllowsOwnFilesWasmAndTheListedInlineScripts) {
    const std::vector<std::string> page_scripts =
        inline_script_texts("<p>x</p><script>\nconsole.log('hi');\n</script>");
    // Stops before the hashes are built, so a failed extraction isn't reported as a wrong policy.
    ASSERT_EQ(page_scripts.size(), 1u);
    std::vector<std::string> hashes;
    for (const auto& script : page_scripts)
        hashes.push_back(sha256_hash_source(script));

    EXPECT_EQ(build_content_security_policy(hashes),
              "default-src 'self'; connect-src 'self'; "
              "script-src 'self' 'wasm-unsafe-eval' "
              "'sha256-tV/0jWMYnC1OSxz9lX5XfENXrCyvkhxVzQKPVhv5NiE='; "
              "style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:");
    // Without inline scripts no hash source may appear.
    EXPECT_EQ(build_content_security_policy({}).find("'sha256-"), std::string::npos);
}

// Near misses of a script tag: data-src is not src, a ">" inside a quoted attribute does not end
// the tag, and "scripts" is another element. CR LF and a lone CR become LF, as an HTML parser does
// before the browser hashes the text. An empty script still gives an entry.
TEST(InlineScripts, FindsScriptsWithoutSrcInDocumentOrder) {
    const std::string page =
        "<!doctype html><html><head>\n"
        "<script type=\"module\" src=\"js/app.js\"></script>\n"
        "<SCRIPT data-src=\"x\" type=\"module\">import './a.js';</SCRIPT>\n"
        "<!-- <script>commented out</script> -->\n"
        "<script title=\"a > b\">first()</script >\n"
        "<scripts>not a script</scripts>\n"
        "<script src=x.js defer></script>"
        "<script>\r\nwindows();\r\nmac();\rend()</script>"
        "<script></script>"
        "</head></html>";
    const std::vector<std::string> expected = {
        "import './a.js';",
        "first()",
        "\nwindows();\nmac();\nend()",
        "",
    };
    EXPECT_EQ(inline_script_texts(page), expected);
}

TEST(InlineScripts, KeepsTheExactTextOfArabicScripts) {
    // The spaces and line breaks at both ends are part of the hashed text, so trimming them would
    // change the hash.
    const std::string text = "\n  document.title = 'دفاتر';  \n";
    EXPECT_EQ(inline_script_texts("<script>" + text + "</script>"), std::vector<std::string>{text});
}

}  // namespace
}  // namespace kovrel
