#include "ocr/tesseract_engine.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/tessdata_location.hpp"

namespace kovrel {
namespace {

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Tesseract hands out its texts as new[]-allocated arrays.
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char, TextDeleter>;

// Paths cross the engine's C API as UTF-8, whatever the system's code page: the trained data may
// sit under a folder with an Arabic name (a Windows user's own folder).
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Reads the engine's files itself, so their names are taken as UTF-8 (the engine's own reading
// goes through the system's code page on Windows).
bool read_engine_file(const char* name, std::vector<char>* data) {
    std::ifstream file(from_utf8(name), std::ios::binary);
    if (!file)
        return false;
    data->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

const std::uint8_t* bytes_of(std::string_view image) {
    return reinterpret_cast<const std::uint8_t*>(image.data());
}

// What the reading's ETEXT_DESC callbacks reach through its `cancel_this`.
struct MonitorBridge {
    const OcrMonitor* monitor;
    int reported = 0;  // the reading starts at 0 without the engine saying so
};

bool on_cancel(void* data, int /*words*/) {
    const auto* bridge = static_cast<MonitorBridge*>(data);
    return bridge->monitor->cancelled && bridge->monitor->cancelled();
}

bool on_progress(tesseract::ETEXT_DESC* desc, int, int, int, int) {
    auto* bridge = static_cast<MonitorBridge*>(desc->cancel_this);
    const int percent = std::clamp<int>(desc->progress, 0, 100);
    if (percent > bridge->reported && bridge->monitor->progress) {
        bridge->reported = percent;
        bridge->monitor->progress(percent);
    }
    return true;
}

// The text without the invisible direction marks Tesseract puts around a left-to-right word in a
// right-to-left line (U+200E, U+200F) or any other bidirectional control (U+202A..U+202E).
std::string without_direction_marks(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)) {
                i += 2;
                continue;
            }
        }
        clean += text[i];
    }
    return clean;
}

bool has_latin_letter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The page in 8-bit grey, transparent parts on white.
PixPtr grey_page(Pix* pix) {
    PixPtr opaque;
    if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
        opaque.reset(pixAlphaBlendUniform(pix, 0xFFFFFF00));
        pix = opaque.get();
    }
    return PixPtr(pixConvertTo8(pix, 0));
}

// Paints white over the page's long straight strokes: a table's horizontal rules (a quarter of
// the page wide or more) and vertical rules (a tenth of its height or more, and at least 60 px,
// longer than any letter's stroke).
Status erase_rules(Pix* grey) {
    const int width = static_cast<int>(pixGetWidth(grey));
    const int height = static_cast<int>(pixGetHeight(grey));
    const PixPtr ink(pixThresholdToBinary(grey, 170));
    if (!ink)
        return Error{"cannot prepare the page for recognition"};
    const PixPtr rules(pixOpenBrick(nullptr, ink.get(), std::max(60, width / 4), 1));
    const PixPtr vertical(pixOpenBrick(nullptr, ink.get(), 1, std::max(60, height / 10)));
    if (!rules || !vertical || pixOr(rules.get(), rules.get(), vertical.get()) == nullptr)
        return Error{"cannot prepare the page for recognition"};
    // The rules' anti-aliased edges go too.
    const PixPtr mask(pixDilateBrick(nullptr, rules.get(), 3, 3));
    if (!mask || pixSetMasked(grey, mask.get(), 0xFF) != 0)
        return Error{"cannot prepare the page for recognition"};
    return ok_status();
}

class TesseractEngine final : public OcrEngine {
  public:
    TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api, const TesseractOptions& options)
        : api_(std::move(api)), options_(options) {}

    Result<OcrPage> read(std::string_view image, const OcrMonitor& monitor) override {
        auto size = probe_image_size(image);
        if (!size)
            return Error{size.error()};
        if (Status fits = check_page_size(size->first, size->second); !fits)
            return Error{fits.error()};
        PixPtr pix(pixReadMem(bytes_of(image), image.size()));
        if (!pix)
            return Error{"not an image: its pixels cannot be decoded"};

        PixPtr grey = grey_page(pix.get());
        if (!grey)
            return Error{"not an image: its pixels cannot be converted to grey"};
        pix.reset();
        if (options_.erase_rules) {
            if (Status erased = erase_rules(grey.get()); !erased)
                return Error{erased.error()};
        }

        MonitorBridge bridge{&monitor};
        tesseract::ETEXT_DESC desc;
        desc.cancel = &on_cancel;
        desc.cancel_this = &bridge;
        desc.progress_callback2 = &on_progress;

        api_->SetImage(grey.get());
        const int status = api_->Recognize(&desc);
        if (monitor.cancelled && monitor.cancelled()) {
            api_->Clear();
            return Error{std::string(kOcrCancelled)};
        }
        if (status != 0) {
            api_->Clear();
            return Error{"the recognition failed"};
        }

        OcrPage page;
        page.order = ReadingOrder::logical;
        page.width = static_cast<int>(pixGetWidth(grey.get()));
        page.height = static_cast<int>(pixGetHeight(grey.get()));
        std::vector<OcrWord> found = words();
        reread_latin_words(found, page.width, page.height, monitor);
        reread_registration_numbers(found, page.width, page.height, monitor);
        page.items = merge_words_into_phrases(found);
        api_->Clear();
        if (monitor.progress && bridge.reported < 100)
            monitor.progress(100);
        return page;
    }

  private:
    // The recognised words in reading order, each with the index of its text line.
    std::vector<OcrWord> words() {
        std::vector<OcrWord> found;
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (!it || it->Empty(tesseract::RIL_WORD))
            return found;
        int line = -1;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                ++line;
            const TextPtr text(it->GetUTF8Text(tesseract::RIL_WORD));
            OcrWord word;
            if (!text ||
                !it->BoundingBox(tesseract::RIL_WORD, &word.x0, &word.y0, &word.x1, &word.y1)) {
                continue;
            }
            word.text = without_direction_marks(text.get());
            word.confidence = it->Confidence(tesseract::RIL_WORD);
            word.line = std::max(line, 0);
            found.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
        return found;
    }

    // A class list is Arabic, and Arabic plus English reads some short Arabic words in a line as
    // Latin letters ("عمر" as "yas"); the same word read again alone, as one line, comes out right.
    // A word that still reads as Latin keeps its first reading.
    void reread_latin_words(std::vector<OcrWord>& found, int width, int height,
                            const OcrMonitor& monitor) {
        bool any = false;
        for (OcrWord& word : found) {
            if (!has_latin_letter(word.text))
                continue;
            if (monitor.cancelled && monitor.cancelled())
                break;
            if (!any)
                api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            any = true;
            const TextPtr text(read_crop(word, width, height));
            if (!text)
                continue;
            std::string again = without_direction_marks(text.get());
            std::replace(again.begin(), again.end(), '\n', ' ');
            const auto first = again.find_first_not_of(' ');
            if (first == std::string::npos || has_latin_letter(again))
                continue;
            word.text = again.substr(first, again.find_last_not_of(' ') - first + 1);
            word.confidence = api_->MeanTextConf();
        }
        if (any)
            api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(options_.page_segmentation));
    }

    // A word that looks like a registration number with a digit too many or too few (a doubled
    // last digit, a stray one, a dropped one: the blur of a photographed page does that) is read
    // again alone, as one line of digits only. The second reading replaces the first only when it
    // is a whole registration number; otherwise the first reading stays.
    void reread_registration_numbers(std::vector<OcrWord>& found, int width, int height,
                                     const OcrMonitor& monitor) {
        bool any = false;
        for (OcrWord& word : found) {
            if (!needs_registration_reread(word.text))
                continue;
            if (monitor.cancelled && monitor.cancelled())
                break;
            if (!any) {
                api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                api_->SetVariable("tessedit_char_whitelist", "0123456789");
            }
            any = true;
            const TextPtr text(read_crop(word, width, height));
            if (!text)
                continue;
            if (auto digits = accept_registration_reread(text.get())) {
                word.text = std::move(*digits);
                word.confidence = api_->MeanTextConf();
            }
        }
        if (any) {
            api_->SetVariable("tessedit_char_whitelist", "");
            api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(options_.page_segmentation));
        }
    }

    // Reads the word's box, with a margin of a quarter of its height, in the current mode.
    char* read_crop(const OcrWord& word, int width, int height) {
        const int pad = std::max(4, (word.y1 - word.y0) / 4);
        const int x0 = std::max(0, word.x0 - pad), y0 = std::max(0, word.y0 - pad);
        const int x1 = std::min(width, word.x1 + pad), y1 = std::min(height, word.y1 + pad);
        api_->SetRectangle(x0, y0, x1 - x0, y1 - y0);
        return api_->GetUTF8Text();
    }

    std::unique_ptr<tesseract::TessBaseAPI> api_;
    TesseractOptions options_;
};

std::vector<std::string> languages() {
    std::vector<std::string> names;
    std::string_view rest = kOcrLanguages;
    while (!rest.empty()) {
        const auto plus = rest.find('+');
        names.emplace_back(rest.substr(0, plus));
        rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
    }
    return names;
}

}  // namespace

std::filesystem::path choose_tessdata(const std::optional<std::filesystem::path>& from_environment,
                                      const std::filesystem::path& installed) {
    if (from_environment && !from_environment->empty())
        return *from_environment;
    return installed;
}

Result<std::filesystem::path> find_tessdata() {
    const auto from_environment = platform::tessdata_from_environment();
    const std::filesystem::path dir =
        choose_tessdata(from_environment, platform::installed_tessdata());
    const bool chosen_by_environment = dir != platform::installed_tessdata();
    for (const std::string& language : languages()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(dir / (language + ".traineddata"), error)) {
            return Error{"the OCR trained data for `" + language + "` is missing: no " + language +
                         ".traineddata in " + utf8(dir) + " (" +
                         (chosen_by_environment
                              ? std::string("the folder TESSDATA_PREFIX names")
                              : std::string(platform::installed_tessdata_remedy()) +
                                    ", or set TESSDATA_PREFIX to the folder holding it") +
                         ")"};
        }
    }
    return dir;
}

Result<std::unique_ptr<OcrEngine>> create_tesseract_engine(const std::filesystem::path& tessdata,
                                                           const TesseractOptions& options) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The folder's name ends with a separator: the engine appends the file names to it.
    std::string folder = utf8(tessdata);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    if (api->Init(folder.c_str(), 0, kOcrLanguages, tesseract::OEM_DEFAULT, nullptr, 0, nullptr,
                  nullptr, false, &read_engine_file) != 0) {
        return Error{"the OCR engine cannot load its trained data (" + std::string(kOcrLanguages) +
                     ") from " + utf8(tessdata)};
    }
    api->SetPageSegMode(static_cast<tesseract::PageSegMode>(options.page_segmentation));
    return std::unique_ptr<OcrEngine>(std::make_unique<TesseractEngine>(std::move(api), options));
}

Result<std::unique_ptr<OcrEngine>> create_default_ocr_engine() {
    auto tessdata = find_tessdata();
    if (!tessdata)
        return Error{tessdata.error()};
    return create_tesseract_engine(*tessdata);
}

Result<std::pair<int, int>> probe_image_size(std::string_view image) {
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (image.empty() || pixReadHeaderMem(bytes_of(image), image.size(), &format, &width, &height,
                                          &bits, &samples, &colormap) != 0) {
        return Error{"not an image: its format is not one the OCR engine reads"};
    }
    return std::pair<int, int>(width, height);
}

}  // namespace kovrel
