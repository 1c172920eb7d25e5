/*
 * Checks parse_json and to_json together: accepted texts are read and written back in compact
 * form, while refused ones must give an error that says at which byte reading stopped. The two
 * tables mark out the accepted syntax, so a change to the parser shows up as a moved case.
 */
#include <gtest/gtest.h>

#include <string>

#include "value.hpp"

namespace kovrel {
namespace {

TEST(JsonTest, ReadsWhatAPageSendsAndWritesItBackTheSame) {
    struct Case {
        std::string text;
        std::string written;  // to_json of what was read
    };
    // Numbers are held as doubles: 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
    // comes back as 9007199254740992.
    const Case cases[] = {
        {R"({"id":7,"message":{"op":"invoke","command":"write_text_file","args":{"path":"/tmp/ملف.txt","contents":"سطر\n\"2\""}}})",
         R"({"id":7,"message":{"op":"invoke","command":"write_text_file","args":{"path":"/tmp/ملف.txt","contents":"سطر\n\"2\""}}})"},
        {" [ 1 , -0.5 , 2.5e3 , 1E-2 , true , false , null , {} , [] ] ",
         "[1,-0.5,2500,0.01,true,false,null,{},[]]"},
        {R"("\u0645\u0631\u062d\u0628\u0627 \/ \b\f\t")", "\"مرحبا / \\u0008\\u000c\\t\""},
        // A pair of surrogates is one character; a lone surrogate becomes U+FFFD.
        {R"(["\ud83d\ude00","\ud83d","\ude00x","\ud83d\u0041"])",
         "[\"\xF0\x9F\x98\x80\",\"\xEF\xBF\xBD\",\"\xEF\xBF\xBDx\",\"\xEF\xBF\xBD" "A\"]"},
        // Duplicate names are kept; member() finds the last, as JSON.parse does.
        {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {"0.1", "0.1"},
        {"[12.25,-3,1e21]", "[12.25,-3,1e+21]"},
        {"9007199254740993", "9007199254740992"},
    };
    for (const Case& c : cases) {
        const auto value = parse_json(c.text);
        ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
        EXPECT_EQ(to_json(*value), c.written) << c.text;
    }
    EXPECT_EQ(*parse_json(R"({"a":1,"a":2})")->member("a")->as_number(), 2);
}

TEST(JsonTest, RefusesWhatIsNotJsonAndSaysWhere) {
    const std::string deep(kMaxJsonDepth + 1, '[');
    // Exactly kMaxJsonDepth arrays are accepted; `deep` opens one more.
    const std::string nested_ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_json(nested_ok).ok());
    // Some of these are accepted by looser readers, such as a leading zero, a trailing comma or a
    // raw tab inside a string. 1e400 is well formed but too large for a double.
    for (const std::string& text : std::initializer_list<std::string>{
             "", " ", "{", "{\"a\"}", "{\"a\":1,}", "[1,]", "[1 2]", "{a:1}", "'x'", "\"unfinished",
          "\"tab\there\"", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "01", "1.", ".5", "-", "+1", "1e",
          "NaN", "Infinity", "tru", "nul", "1e400", "{} {}", "[1] x", deep}) {
        const auto value = parse_json(text);
        ASSERT_FALSE(value.ok()) << text << " gave " << to_json(*value);
        EXPECT_TRUE(value.error().starts_with("invalid JSON at byte ")) << value.error();
    }
    // Bytes count from 0: in "[1,]" the closing bracket is byte 3, and in the next text the 1
    // found in place of the colon is byte 5, after the skipped space.
    EXPECT_EQ(parse_json("[1,]").error(), "invalid JSON at byte 3: unexpected character");
    EXPECT_EQ(parse_json("{\"a\" 1}").error(), "invalid JSON at byte 5: expected ':'");
}

}  // namespace
}  // namespace kovrel
