// Where the OCR engine's trained data may be, as each platform says it.
#pragma once

#include <filesystem>
#include <optional>

namespace kovrel::platform {

// $TESSDATA_PREFIX, read without loss (UTF-16 on Windows); none when unset.
std::optional<std::filesystem::path> tessdata_from_environment();

// The trained data installed with the program: Debian's folder of the tesseract-ocr-* packages on
// Linux, the `tessdata` folder beside the executable on Windows.
std::filesystem::path installed_tessdata();

// Where that data comes from, for a message about missing data ("install the Debian package
// tesseract-ocr-ara", "reinstall Kovrel").
const char* installed_tessdata_remedy();

}  // namespace kovrel::platform
