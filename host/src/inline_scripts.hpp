// Finding the inline scripts of the UI document's page, whose digests the content security policy
// lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovrel {

// The text of every script element of `html` that has no src attribute, in document order, exactly
// as the page's script sees it: the HTML parser turns CR LF and lone CR into LF before anything
// else, so the text is normalised the same way. Script elements inside comments are skipped.
std::vector<std::string> inline_script_texts(std::string_view html);

}  // namespace kovrel
