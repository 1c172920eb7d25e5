// The two file commands the page may run: writing a text file and writing a binary file given as
// base64. Both reply nothing on success and fail with an error text (Failure texts of the
// operating system end with " (os error N)").
#pragma once

#include <string_view>

#include "result.hpp"

namespace kovrel {

// Creates the missing folders above `path`, then replaces the file with the UTF-8 bytes of
// `contents`, exactly as given.
Status write_text_file(std::string_view path, std::string_view contents);

// Decodes `data_base64` strictly, then replaces the file at `path` with the bytes. Nothing is
// touched when the text is not valid base64; missing folders are not created.
Status write_base64_file(std::string_view path, std::string_view data_base64);

}  // namespace kovrel
