/*
 * Checks how a requested address becomes an embedded file. An address is first matched against the
 * expected origin and reduced to a decoded path, then that path is looked up in a sorted table
 * with fallbacks ending at the index page. Those steps run against a small hand-written table, so
 * they do not depend on the real UI. The last fixture instead compares the table linked into the
 * program with the files on disk, byte for byte, and checks the digests of the page's inline
 * scripts.
 */
#include "asset_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "about.hpp"
#include "asset_table.hpp"
#include "content_type.hpp"
#include "csp.hpp"
#include "inline_scripts.hpp"

namespace kovrel {
namespace {

// A small table in the asset tool's order (sorted by path); offsets and sizes play no part here.
constexpr std::array<AssetEntry, 8> kEntries{{
    {"app.js", 0, 0, 0, "text/javascript; charset=utf-8"},
    {"assets/my file.png", 0, 0, 0, "image/png"},
    {"docs.html", 0, 0, 0, "text/html; charset=utf-8"},
    {"fonts/\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a.woff2", 0, 0, 0, "font/woff2"},  // fonts/عربي.woff2
    {"guide/index.html", 0, 0, 0, "text/html; charset=utf-8"},
    {"index.html", 0, 0, 0, "text/html; charset=utf-8"},
    {"js/grid.js", 0, 0, 0, "text/javascript; charset=utf-8"},
    {"style.css", 0, 0, 0, "text/css; charset=utf-8"},
}};

// One request and the table path whose entry should answer it.
struct LookupCase {
    const char* uri;
    const char* served;
};

// GoogleTest prints parameters with this operator, so a failing case is named by its address.
std::ostream& operator<<(std::ostream& out, const LookupCase& c) {
    return out << c.uri;
}

// Empty because the parameter carries all a case needs; the test body and the list of cases below
// are joined through this type.
class AssetLookup : public testing::TestWithParam<LookupCase> {};

// Runs both steps in the order a request takes: address to path, then path to entry. The two
// assertions stop the test before an empty path or a null entry would be dereferenced.
TEST_P(AssetLookup, ServesTheEntryOfTheFourLookups) {
    const SortedAssetIndex index(kEntries);
    const auto path = asset_path_from_uri(GetParam().uri, kCustomSchemeOrigin);
    ASSERT_TRUE(path.has_value());
    const AssetEntry* entry = resolve_asset(index, *path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, GetParam().served);
}

// Besides exact names, "docs" finds docs.html and "guide" finds guide/index.html, while anything
// else gets index.html. That includes "js", which is merely the start of a longer path in the
// table, and "%zz%4", whose malformed escapes stay as text and match no entry. Queries and
// fragments are cut before the lookup, and escapes work with hex digits in either letter case.
INSTANTIATE_TEST_SUITE_P(
    Requests, AssetLookup,
    testing::Values(LookupCase{"kovrel://app", "index.html"},
                    LookupCase{"kovrel://app/", "index.html"},
                    LookupCase{"kovrel://app/index.html", "index.html"},
                    LookupCase{"kovrel://app/style.css?v=3", "style.css"},
                    LookupCase{"kovrel://app/style.css#top", "style.css"},
                    LookupCase{"kovrel://app/app.js?a=1#b?c", "app.js"},
                    LookupCase{"kovrel://app/?x=1", "index.html"},
                    LookupCase{"kovrel://app/js/grid.js/", "js/grid.js"},
                    LookupCase{"kovrel://app/docs", "docs.html"},
                    LookupCase{"kovrel://app/guide", "guide/index.html"},
                    LookupCase{"kovrel://app/guide/", "guide/index.html"},
                    LookupCase{"kovrel://app/fonts/%D8%B9%D8%B1%D8%A8%D9%8A.woff2",
                               "fonts/\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a.woff2"},
                    LookupCase{"kovrel://app/fonts/%d8%b9%d8%b1%d8%a8%d9%8a.woff2",
                               "fonts/\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a.woff2"},
                    LookupCase{"kovrel://app/assets/my%20file.png", "assets/my file.png"},
                    LookupCase{"kovrel://app/missing.js", "index.html"},
                    LookupCase{"kovrel://app/js", "index.html"},
                    LookupCase{"kovrel://app/%zz%4", "index.html"},
                    // An escaped "?" is part of the name, not the start of a query.
                    LookupCase{"kovrel://app/style.css%3Fv=1", "index.html"}));

TEST(AssetPath, DecodesEscapesAndDropsOneSlashAtEachEnd) {
    // One slash goes from each end of "/a%2Fb//" and the escaped slash is decoded, leaving "a/b/".
    // The second trailing slash stays, as does the second leading one in the next case.
    EXPECT_EQ(asset_path_from_uri("kovrel://app/a%2Fb//", kCustomSchemeOrigin), "a/b/");
    EXPECT_EQ(asset_path_from_uri("kovrel://app//x", kCustomSchemeOrigin), "/x");
    // An HTTP request's target, as the test host gets it.
    EXPECT_EQ(asset_path_from_target("/"), "index.html");
    // With the query cut off nothing but the slash is left, and an empty path means the index
    // page.
    EXPECT_EQ(asset_path_from_target("/?channel=1"), "index.html");
    EXPECT_EQ(asset_path_from_target("/js/grid.js?v=2#top"), "js/grid.js");
    EXPECT_EQ(asset_path_from_target("/assets/my%20file.png/"), "assets/my file.png");
    // An escape without two hex digits after it is copied through unchanged: %41 and %4a become
    // "A" and "J", but %x1 stays as it is, and a percent sign at the very end is not read past.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%41%4a%x1"), "AJ%x1");
}

// A foreign origin gives no path at all, which differs from an unknown file of the right origin:
// that one gets the index page.
TEST(AssetPath, RefusesOtherOrigins) {
    EXPECT_FALSE(asset_path_from_uri("kovrel://other/style.css", kCustomSchemeOrigin));
    // The host here begins with "app", so comparing prefixes is not enough; the origin must end
    // where the host does.
    EXPECT_FALSE(asset_path_from_uri("kovrel://application/style.css", kCustomSchemeOrigin));
    EXPECT_FALSE(asset_path_from_uri("https://app/style.css", kCustomSchemeOrigin));
    // Without the two slashes there is no host part, even though scheme and name look right.
    EXPECT_FALSE(asset_path_from_uri("kovrel:app/style.css", kCustomSchemeOrigin));
}

// The origin is a parameter, and everything after it is handled as for the custom scheme,
// including the fallbacks.
TEST(AssetPath, ServesTheWebView2OriginAlike) {
    const SortedAssetIndex index(kEntries);
    for (const LookupCase& c : {LookupCase{"https://kovrel.example", "index.html"},
                                LookupCase{"https://kovrel.example/style.css?v=3", "style.css"},
                                LookupCase{"https://kovrel.example/guide/", "guide/index.html"},
                                LookupCase{"https://kovrel.example/nothing", "index.html"}}) {
        const auto path = asset_path_from_uri(c.uri, kWebView2Origin);
        ASSERT_TRUE(path.has_value()) << c.uri;
        const AssetEntry* entry = resolve_asset(index, *path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, c.served) << c.uri;
    }
    // Each of these differs from the expected origin in one way: a longer host name, a port, the
    // expected host placed as user information before the real one, plain http, and the custom
    // scheme, which is not accepted when the WebView2 origin is the one asked for.
    for (const char* other :
         {"https://kovrel.example.net/style.css", "https://kovrel.example:8443/style.css",
          "https://kovrel.example@elsewhere.net/style.css", "http://kovrel.example/style.css",
          "kovrel://app/style.css"}) {
        EXPECT_FALSE(asset_path_from_uri(other, kWebView2Origin)) << other;
    }
}

TEST(AppOrigin, OriginOfAnAddressIsItsSchemeAndAuthority) {
    EXPECT_EQ(origin_of("https://kovrel.example/js/a.js?x#y"), "https://kovrel.example");
    // Scheme and host are compared without regard to letter case, so both are lowered here to let
    // callers compare origins as plain strings.
    EXPECT_EQ(origin_of("HTTPS://Kovrel.Example"), "https://kovrel.example");
    // The authority can end at a question mark as well as at a slash.
    EXPECT_EQ(origin_of("https://kovrel.example?q"), "https://kovrel.example");
    EXPECT_EQ(origin_of("kovrel://app/index.html"), "kovrel://app");
    // The port belongs to the origin and is kept.
    EXPECT_EQ(origin_of("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
    // User information is not part of the origin: this page comes from elsewhere.
    EXPECT_EQ(origin_of("https://kovrel.example@evil.test/"), "https://evil.test");
    // These three have no usable scheme and authority: the first lacks "://", the second has
    // nothing before it, and in the third "://" appears inside the data, after characters no
    // scheme may contain.
    EXPECT_EQ(origin_of("about:blank"), std::nullopt);
    EXPECT_EQ(origin_of("://x"), std::nullopt);
    EXPECT_EQ(origin_of("data:text/html,<p>://x"), std::nullopt);
}

TEST(AssetLookupWithoutPage, FindsNothingWhenTheTableHasNoIndexPage) {
    // The first five entries stop just before index.html, which removes the last fallback. The
    // nested guide/index.html is still there and must not take its place.
    const SortedAssetIndex index(std::span<const AssetEntry>(kEntries).first(5));
    EXPECT_EQ(resolve_asset(index, "nothing-here"), nullptr);
    // The other fallbacks still work without an index page, so the null above is not caused by the
    // shortened table itself.
    ASSERT_NE(resolve_asset(index, "docs"), nullptr);
}

TEST(ContentType, FollowsTheFileKindIgnoringLetterCase) {
    // The last extension decides, so "ara.traineddata.gz" is gzip although the inner name has a
    // type of its own. Unknown kinds and names without an extension become
    // application/octet-stream. In "v1.2/README" the dot is in the folder's name and must not be
    // taken for the file's extension.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"js/grid.js", "text/javascript; charset=utf-8"},
        {"vendor/ocr/engine.MJS", "text/javascript; charset=utf-8"},
        {"style.CSS", "text/css; charset=utf-8"},
        {"data/curriculum.json", "application/json"},
        {"assets/logo.png", "image/png"},
        {"assets/photo.JPG", "image/jpeg"},
        {"assets/photo.jpeg", "image/jpeg"},
        {"assets/icon.svg", "image/svg+xml"},
        {"assets/bg.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"vendor/ort/ort-wasm-simd.wasm", "application/wasm"},
        {"vendor/fonts/files/cairo-arabic-400-normal.woff2", "font/woff2"},
        {"vendor/fonts/files/old.woff", "font/woff"},
        {"vendor/models/det.onnx", "application/octet-stream"},
        {"vendor/tess/ara.traineddata", "application/octet-stream"},
        {"vendor/models/rec.data", "application/octet-stream"},
        {"vendor/models/ara.traineddata.gz", "application/gzip"},
        {"vendor/models/bundle.tar", "application/x-tar"},
        {"vendor/models/bundle.zip", "application/zip"},
        {"LICENSE", "application/octet-stream"},
        {"v1.2/README", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(content_type_for_path(path), type) << path;
}

// The table linked into the program holds exactly the files of the UI folder it was built from,
// and the third-party notices the build generates.
class EmbeddedAssetTable : public testing::Test {
  protected:
    // Skipping in SetUp also keeps the test body from running, so a UI folder without its page
    // gives skipped tests instead of failures.
    void SetUp() override {
        if (!std::filesystem::exists(ui_ / "index.html")) {
            GTEST_SKIP() << ui_ << " has no index.html yet";
        }
    }

    // Binary mode matters here because the result is compared byte for byte with the table. A file
    // that cannot be opened reads as empty.
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The file behind an entry of the table.
    std::filesystem::path source(std::string_view path) const {
        // The notices are generated by the build and do not lie in the UI folder, so their entry
        // is compared with the file at the path the build supplies.
        return path == kNoticesAsset ? std::filesystem::path(KOVREL_NOTICES_ASSET)
                                     : ui_ / std::string(path);
    }

    const std::filesystem::path ui_ = KOVREL_UI_DIR;
    const AssetTable& table_ = AssetTable::embedded();
};

TEST_F(EmbeddedAssetTable, IndexPageDecompressesToTheFileBytes) {
    const AssetEntry* entry = table_.index().find("index.html");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->content_type, "text/html; charset=utf-8");
    // Reading can fail, so the result is checked before it is used; on success it holds the
    // decompressed bytes.
    const Result<std::string> bytes = table_.read(*entry);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, read(ui_ / "index.html"));
}

TEST_F(EmbeddedAssetTable, HoldsEveryFileButDotfilesSortedAndIntact) {
    // Starts with the notices, which walking the UI folder would not find.
    std::set<std::string> on_disk{std::string(kNoticesAsset)};
    for (auto it = std::filesystem::recursive_directory_iterator(ui_);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // A folder whose name starts with a dot is left out with all it contains. Recursion has to
        // be turned off before the loop's increment, which is what would enter the folder.
        if (it->path().filename().string().starts_with(".")) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        // Folders have no entry of their own. The path is made relative and written with forward
        // slashes on every system, to match the form used in the table.
        if (it->is_regular_file())
            on_disk.insert(it->path().lexically_relative(ui_).generic_string());
    }
    std::set<std::string> in_table;
    std::string previous;
    for (const AssetEntry& entry : table_.index().entries()) {
        // Strictly less, so a path listed twice fails as well as one out of order. The first entry
        // is compared with the empty string.
        EXPECT_LT(previous, entry.path);
        previous = entry.path;
        in_table.insert(std::string(entry.path));
        const Result<std::string> bytes = table_.read(entry);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        // (Compared as a whole, so that a mismatch names the file instead of printing it.)
        EXPECT_TRUE(*bytes == read(source(entry.path)))
            << entry.path << " differs from its file (was ui/ changed after the build?)";
    }
    // Taking the difference both ways tells a file that was never packed from an entry whose file
    // is gone. The algorithm needs sorted input, which the sets provide. Collecting names lets a
    // failure print them.
    std::vector<std::string> not_packed;
    std::vector<std::string> not_on_disk;
    std::set_difference(on_disk.begin(), on_disk.end(), in_table.begin(), in_table.end(),
                        std::back_inserter(not_packed));
    std::set_difference(in_table.begin(), in_table.end(), on_disk.begin(), on_disk.end(),
                        std::back_inserter(not_on_disk));
    EXPECT_EQ(not_packed, std::vector<std::string>{}) << "files missing from the table";
    EXPECT_EQ(not_on_disk, std::vector<std::string>{}) << "entries without a file";
}

// A Content Security Policy can allow an inline script by the digest of its exact text, so a list
// that no longer matches the page would get its scripts blocked. The expected digests are worked
// out from the file on disk.
TEST_F(EmbeddedAssetTable, ListsTheDigestOfEveryInlineScriptOfThePage) {
    std::vector<std::string> expected;
    for (const std::string& script : inline_script_texts(read(ui_ / "index.html"))) {
        expected.push_back(sha256_hash_source(script));
    }
    const auto listed = table_.inline_script_hash_sources();
    // Compared as sequences: the table must list the digests in the order the scripts appear on
    // the page, with none missing or left over.
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()), expected);
}

}  // namespace
}  // namespace kovrel
