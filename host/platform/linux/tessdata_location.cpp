/*
 * Supplies the trained-data folder named by the environment, the fixed installed folder, and the
 * advice to show when data is missing.
 */
#include "platform/tessdata_location.hpp"

#include <cstdlib>

namespace kovrel::platform {

std::optional<std::filesystem::path> tessdata_from_environment() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    // Only an unset variable gives nullopt; one set to nothing gives an empty path.
    if (prefix == nullptr)
        return std::nullopt;
    return std::filesystem::path(prefix);
}

std::filesystem::path installed_tessdata() {
    return "/usr/share/tesseract-ocr/5/tessdata";
}

const char* installed_tessdata_remedy() {
    return "install the Debian packages tesseract-ocr-ara and tesseract-ocr-eng";
}

}  // namespace kovrel::platform
