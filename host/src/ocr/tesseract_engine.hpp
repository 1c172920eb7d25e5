// The OCR engine on Tesseract 5 (C++ API) with Leptonica decoding the image: Arabic plus English
// (Arabic alone misreads digits). The page is cleaned first (page_cleaning.hpp: contrast, its skew
// undone, its letters brought to the height Tesseract reads best). Tesseract's layout analysis
// takes the ruled cells of a class list for pictures and reads almost none of them in any page
// segmentation mode, so the engine then erases the table's rules (long straight strokes) from its
// grey copy of the page. On the erased page "one uniform block of text" reads every column, where
// "one column of text of variable sizes" keeps only the columns of digits; each line of the block
// then crosses the whole row, and the words are merged back into one item per cell. Two kinds of word get a second look
// at their own crop, read as one line: a word read as Latin letters (the list is Arabic), and one
// that is almost but not quite a 16-digit registration number (read as digits only); the second
// reading is taken only when it is of the expected kind.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "about.hpp"
#include "ocr/ocr_engine.hpp"

namespace kovrel {

inline constexpr const char* kOcrLanguages = "ara+eng";

// The most engines a page is shared out to: each holds its own copy of the trained data.
inline constexpr unsigned kMaxOcrEngines = 4;

// One engine per core of the machine, at most kMaxOcrEngines.
int default_engine_count();

struct TesseractOptions {
    // Tesseract's page segmentation mode (tesseract::PageSegMode).
    int page_segmentation = kDefaultPageSegmentation;
    // Whether the page is cleaned first (page_cleaning.hpp: contrast, skew, letter height).
    bool clean_page = true;
    bool erase_rules = true;
    // How many Tesseract instances read the page's bands side by side, each on its own thread
    // with its OpenMP work kept to that thread; 0 for default_engine_count().
    int engines = 0;

    static constexpr int kDefaultPageSegmentation = 6;  // one uniform block of text
};

// The folder of trained data to use: `from_environment` ($TESSDATA_PREFIX, the tessdata folder
// itself, as Tesseract 5 reads it) when it is set and not empty, otherwise `installed` (the
// platform's: Debian's /usr/share/tesseract-ocr/5/tessdata, or the tessdata folder beside
// kovrel.exe on Windows).
std::filesystem::path choose_tessdata(const std::optional<std::filesystem::path>& from_environment,
                                      const std::filesystem::path& installed);

// The folder `choose_tessdata` picks on this machine. Fails, naming the folder and where the data
// comes from, when a language of kOcrLanguages has no trained data there.
Result<std::filesystem::path> find_tessdata();

// Loads the trained data of kOcrLanguages from `tessdata` into each instance (a second or so, the
// instances loading at once). The engine reads one page at a time, the page cut into horizontal
// bands between its table rows, one band per instance, merged back into one reading; only PNG
// pages are read. Keep it for later pages.
Result<std::unique_ptr<OcrEngine>> create_tesseract_engine(const std::filesystem::path& tessdata,
                                                           const TesseractOptions& options = {});

// The libraries the engine runs on, with the versions linked into this build: Tesseract, then
// Leptonica.
std::vector<ComponentVersion> ocr_engine_versions();

// Finds the trained data and creates the engine with the default options: the OCR service's
// engine factory.
Result<std::unique_ptr<OcrEngine>> create_default_ocr_engine();

}  // namespace kovrel
