#include "ocr/tesseract_engine.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "ocr/page_cleaning.hpp"
#include "platform/tessdata_location.hpp"
#include "utf8_path.hpp"

namespace kovrel {
namespace {

// Tesseract hands out its texts as new[]-allocated arrays.
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char, TextDeleter>;

// Reads the engine's files itself, so their names are taken as UTF-8 (the engine's own reading
// goes through the system's code page on Windows). A name that is no path reads nothing.
bool read_engine_file(const char* name, std::vector<char>* data) {
    const Result<std::filesystem::path> path = path_from_utf8(name);
    if (!path)
        return false;
    std::ifstream file(*path, std::ios::binary);
    if (!file)
        return false;
    data->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// A grey level below this is ink.
constexpr l_int32 kInkLevel = 170;

const std::uint8_t* bytes_of(std::string_view image) {
    return reinterpret_cast<const std::uint8_t*>(image.data());
}

bool is_cancelled(const OcrMonitor& monitor) {
    return monitor.cancelled && monitor.cancelled();
}

// The progress of a page read in bands: the mean of the bands' own percentages, reported when it
// grows, one report at a time whichever band's thread makes it.
class PageProgress {
  public:
    PageProgress(const OcrMonitor& monitor, std::size_t bands)
        : monitor_(monitor), percents_(bands, 0) {}

    void band_at(std::size_t band, int percent) {
        const std::lock_guard lock(mutex_);
        percents_[band] = std::max(percents_[band], std::clamp(percent, 0, 100));
        int sum = 0;
        for (const int p : percents_)
            sum += p;
        const int mean = sum / static_cast<int>(percents_.size());
        if (mean > reported_ && monitor_.progress) {
            reported_ = mean;
            monitor_.progress(mean);
        }
    }

    int reported() const {
        const std::lock_guard lock(mutex_);
        return reported_;
    }

  private:
    const OcrMonitor& monitor_;
    mutable std::mutex mutex_;
    std::vector<int> percents_;
    int reported_ = 0;  // the reading starts at 0 without the engine saying so
};

// What one band's ETEXT_DESC callbacks reach through its `cancel_this`.
struct MonitorBridge {
    const OcrMonitor* monitor;
    PageProgress* progress;
    std::size_t band;
};

bool on_cancel(void* data, int /*words*/) {
    return is_cancelled(*static_cast<MonitorBridge*>(data)->monitor);
}

bool on_progress(tesseract::ETEXT_DESC* desc, int, int, int, int) {
    auto* bridge = static_cast<MonitorBridge*>(desc->cancel_this);
    bridge->progress->band_at(bridge->band, desc->progress);
    return true;
}

Error cancelled_error() {
    return Error{std::string(kOcrCancelled)};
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

constexpr const char* kLatinLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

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
// longer than any letter's stroke). The openings take Leptonica's composite bricks, a few dozen
// passes over the page where a plain brick of a rule's length takes one per pixel of it.
// Each step of the erasure is short; a cancel is looked at between them.
Status erase_rules(Pix* grey, const OcrMonitor& monitor) {
    const Error failed{"cannot prepare the page for recognition"};
    const int width = static_cast<int>(pixGetWidth(grey));
    const int height = static_cast<int>(pixGetHeight(grey));
    const PixPtr ink(pixThresholdToBinary(grey, kInkLevel));
    if (!ink)
        return failed;
    if (is_cancelled(monitor))
        return cancelled_error();
    const PixPtr rules(pixOpenCompBrick(nullptr, ink.get(), std::max(60, width / 4), 1));
    if (is_cancelled(monitor))
        return cancelled_error();
    const PixPtr vertical(pixOpenCompBrick(nullptr, ink.get(), 1, std::max(60, height / 10)));
    if (!rules || !vertical || pixOr(rules.get(), rules.get(), vertical.get()) == nullptr)
        return failed;
    if (is_cancelled(monitor))
        return cancelled_error();
    // The rules' anti-aliased edges go too.
    const PixPtr mask(pixDilateBrick(nullptr, rules.get(), 3, 3));
    if (!mask || pixSetMasked(grey, mask.get(), 0xFF) != 0)
        return failed;
    return ok_status();
}

// How many ink pixels each row of the page holds.
Result<std::vector<int>> row_ink(Pix* grey) {
    const PixPtr ink(pixThresholdToBinary(grey, kInkLevel));
    Numa* counts = ink ? pixCountPixelsByRow(ink.get(), nullptr) : nullptr;
    if (counts == nullptr)
        return Error{"cannot prepare the page for recognition"};
    std::vector<int> rows(static_cast<std::size_t>(numaGetCount(counts)));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        l_int32 count = 0;
        numaGetIValue(counts, static_cast<l_int32>(y), &count);
        rows[y] = count;
    }
    numaDestroy(&counts);
    return rows;
}

// Tesseract's OpenMP build would spread each reading over every core, and its threads then fight
// the other readings' (and the web view's) for a small machine's cores: each reading thread keeps
// its OpenMP work to itself, the engines side by side using the cores instead.
void keep_openmp_to_this_thread() {
#ifdef _OPENMP
    omp_set_dynamic(0);
    omp_set_num_threads(1);
    // Tesseract asks for a team of a fixed size in places; no parallel region may start one.
    omp_set_max_active_levels(0);
#endif
}

// A thread of its own that runs the jobs given to it one after the other, kept for the run: the
// home of one Tesseract instance.
class ReaderThread {
  public:
    ReaderThread() : thread_([this] { loop(); }) {}

    ~ReaderThread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Runs `job` on this thread after the jobs given before; an exception it throws comes out of
    // the future's get().
    std::future<void> run(std::function<void()> job) {
        std::packaged_task<void()> task(std::move(job));
        auto done = task.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        return done;
    }

  private:
    void loop() {
        keep_openmp_to_this_thread();
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

// Waits for every job, then rethrows the first one's exception: the jobs refer to the caller's
// locals, so none may still run when the caller leaves.
void wait_all(std::vector<std::future<void>>& jobs) {
    for (auto& job : jobs)
        job.wait();
    for (auto& job : jobs)
        job.get();
}

// One Tesseract instance reading one band of a page at a time.
class BandReader {
  public:
    BandReader(std::unique_ptr<tesseract::TessBaseAPI> api, const TesseractOptions& options)
        : api_(std::move(api)), options_(options) {}

    // Reads `band` (a part of the page whose top is row `top`): its words in reading order, in
    // page coordinates, each with the index of its text line within the band.
    Result<std::vector<OcrWord>> read(Pix* band, int top, const OcrMonitor& monitor,
                                      PageProgress& progress, std::size_t index) {
        MonitorBridge bridge{&monitor, &progress, index};
        tesseract::ETEXT_DESC desc;
        desc.cancel = &on_cancel;
        desc.cancel_this = &bridge;
        desc.progress_callback2 = &on_progress;

        struct Clear {
            tesseract::TessBaseAPI* api;
            ~Clear() { api->Clear(); }
        } clear{api_.get()};
        api_->SetImage(band);
        const int status = api_->Recognize(&desc);
        if (is_cancelled(monitor))
            return cancelled_error();
        if (status != 0)
            return Error{"the recognition failed"};

        const int width = static_cast<int>(pixGetWidth(band));
        const int height = static_cast<int>(pixGetHeight(band));
        std::vector<OcrWord> found = words();
        reread_latin_words(found, width, height, monitor);
        reread_registration_numbers(found, width, height, monitor);
        // A second look stopped half-way leaves a reading the teacher no longer wants.
        if (is_cancelled(monitor))
            return cancelled_error();
        for (OcrWord& word : found) {
            word.y0 += top;
            word.y1 += top;
        }
        return found;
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
    // Latin letters ("عمر" as "yas"); the same word read again alone, as one line, mostly comes out
    // right. One that still reads as Latin is read a third time with Latin letters ruled out, and
    // that reading is taken when it holds Arabic letters (accept_arabic_reread); otherwise the
    // first reading stays.
    void reread_latin_words(std::vector<OcrWord>& found, int width, int height,
                            const OcrMonitor& monitor) {
        bool any = false;
        for (OcrWord& word : found) {
            if (!has_latin_letter(word.text))
                continue;
            if (is_cancelled(monitor))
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
            if (first != std::string::npos && !has_latin_letter(again)) {
                word.text = again.substr(first, again.find_last_not_of(' ') - first + 1);
                word.confidence = api_->MeanTextConf();
                continue;
            }
            if (is_cancelled(monitor))
                break;
            api_->SetVariable("tessedit_char_blacklist", kLatinLetters);
            const TextPtr third(read_crop(word, width, height));
            api_->SetVariable("tessedit_char_blacklist", "");
            if (!third)
                continue;
            if (auto arabic = accept_arabic_reread(without_direction_marks(third.get()))) {
                word.text = std::move(*arabic);
                word.confidence = api_->MeanTextConf();
            }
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
            if (is_cancelled(monitor))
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

// The engine: one band reader per thread, the page cut into as many bands as there are readers
// (see choose_bands) and read by all of them at once.
class TesseractEngine final : public OcrEngine {
  public:
    struct Reader {
        std::unique_ptr<BandReader> reader;
        std::unique_ptr<ReaderThread> thread;  // goes first, so no job outlives its reader
        ~Reader() { thread.reset(); }
        Reader() = default;
        Reader(Reader&&) = default;
        Reader& operator=(Reader&&) = default;
    };

    TesseractEngine(std::vector<Reader> readers, const TesseractOptions& options)
        : readers_(std::move(readers)), options_(options) {}

    Result<OcrPage> read(std::string_view image, const OcrMonitor& monitor) override {
        auto size = read_png_header(image);
        if (!size)
            return Error{size.error()};
        if (Status fits = check_page_size(size->first, size->second); !fits)
            return Error{fits.error()};
        if (Status sound = check_png_chunks(image); !sound)
            return Error{sound.error()};
        if (is_cancelled(monitor))
            return cancelled_error();
        PixPtr pix(pixReadMemPng(bytes_of(image), image.size()));
        if (!pix)
            return Error{"not an image: its pixels cannot be decoded"};
        if (is_cancelled(monitor))
            return cancelled_error();

        PixPtr grey = grey_page(pix.get());
        if (!grey)
            return Error{"not an image: its pixels cannot be converted to grey"};
        pix.reset();
        if (options_.clean_page) {
            auto cleaned = clean_page(grey.get(), monitor);
            if (!cleaned)
                return Error{cleaned.error()};
            grey = std::move(cleaned->page);
        }
        if (options_.erase_rules) {
            if (Status erased = erase_rules(grey.get(), monitor); !erased)
                return Error{erased.error()};
        }
        if (is_cancelled(monitor))
            return cancelled_error();

        const int width = static_cast<int>(pixGetWidth(grey.get()));
        const int height = static_cast<int>(pixGetHeight(grey.get()));
        auto ink = row_ink(grey.get());
        if (!ink)
            return Error{ink.error()};
        const std::vector<OcrBand> bands = choose_bands(*ink, static_cast<int>(readers_.size()));

        PageProgress progress(monitor, bands.size());
        std::vector<PixPtr> pictures;
        for (const OcrBand& band : bands) {
            if (bands.size() == 1) {
                pictures.emplace_back(pixClone(grey.get()));
            } else {
                Box* box = boxCreate(0, band.y0, width, band.y1 - band.y0);
                pictures.emplace_back(pixClipRectangle(grey.get(), box, nullptr));
                boxDestroy(&box);
            }
            if (!pictures.back())
                return Error{"cannot prepare the page for recognition"};
        }
        // The recognition starts: the page's cleaning is over.
        if (monitor.progress)
            monitor.progress(0);
        std::vector<Result<std::vector<OcrWord>>> found(bands.size(), Error{"not read"});
        std::vector<std::future<void>> jobs;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            jobs.push_back(readers_[i].thread->run([&, i] {
                found[i] = readers_[i].reader->read(pictures[i].get(), bands[i].y0, monitor,
                                                    progress, i);
            }));
        }
        wait_all(jobs);
        if (is_cancelled(monitor))
            return cancelled_error();
        std::vector<std::vector<OcrWord>> words;
        for (auto& band : found) {
            if (!band)
                return Error{band.error()};
            words.push_back(std::move(band).value());
        }

        OcrPage page;
        page.order = ReadingOrder::logical;
        page.width = width;
        page.height = height;
        page.items = merge_words_into_phrases(merge_band_words(std::move(words)));
        if (monitor.progress && progress.reported() < 100)
            monitor.progress(100);
        return page;
    }

  private:
    std::vector<Reader> readers_;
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
                         ".traineddata in " + path_to_utf8(dir) + " (" +
                         (chosen_by_environment
                              ? std::string("the folder TESSDATA_PREFIX names")
                              : std::string(platform::installed_tessdata_remedy()) +
                                    ", or set TESSDATA_PREFIX to the folder holding it") +
                         ")"};
        }
    }
    return dir;
}

int default_engine_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, kMaxOcrEngines));
}

Result<std::unique_ptr<OcrEngine>> create_tesseract_engine(const std::filesystem::path& tessdata,
                                                           const TesseractOptions& options) {
    // The folder's name ends with a separator: the engine appends the file names to it.
    std::string folder = path_to_utf8(tessdata);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    const int count = options.engines > 0 ? options.engines : default_engine_count();
    std::vector<TesseractEngine::Reader> readers(static_cast<std::size_t>(count));
    std::vector<Status> loaded(readers.size(), ok_status());
    std::vector<std::future<void>> jobs;
    // Each instance loads its trained data on its own thread, all at once.
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers[i].thread = std::make_unique<ReaderThread>();
        jobs.push_back(readers[i].thread->run([&, i] {
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            if (api->Init(folder.c_str(), 0, kOcrLanguages, tesseract::OEM_DEFAULT, nullptr, 0, nullptr,
                          nullptr, false, &read_engine_file) != 0) {
                loaded[i] = Error{"the OCR engine cannot load its trained data (" +
                                  std::string(kOcrLanguages) + ") from " + path_to_utf8(tessdata)};
                return;
            }
            api->SetPageSegMode(static_cast<tesseract::PageSegMode>(options.page_segmentation));
            readers[i].reader = std::make_unique<BandReader>(std::move(api), options);
        }));
    }
    wait_all(jobs);
    for (const Status& status : loaded) {
        if (!status)
            return Error{status.error()};
    }
    return std::unique_ptr<OcrEngine>(
        std::make_unique<TesseractEngine>(std::move(readers), options));
}

Result<std::unique_ptr<OcrEngine>> create_default_ocr_engine() {
    auto tessdata = find_tessdata();
    if (!tessdata)
        return Error{tessdata.error()};
    return create_tesseract_engine(*tessdata);
}

std::vector<ComponentVersion> ocr_engine_versions() {
    std::string leptonica;
    if (char* text = getLeptonicaVersion(); text != nullptr) {
        leptonica = text;
        lept_free(text);
    }
    // Leptonica names itself: "leptonica-1.82.0".
    constexpr std::string_view kPrefix = "leptonica-";
    if (leptonica.starts_with(kPrefix))
        leptonica.erase(0, kPrefix.size());
    const char* tesseract = tesseract::TessBaseAPI::Version();
    return {{"Tesseract", tesseract != nullptr ? tesseract : ""}, {"Leptonica", leptonica}};
}

}  // namespace kovrel
