// The host's OCR engine on one page, timed, for comparing with the native `tesseract` command
// (bench/ocr-native.sh builds and runs it).
//
//   kovrel-ocr-bench read <image> [--items] [--runs N] [--psm N] [--keep-rules]
//       loads the engine once and reads the page N times (default 1); prints each time and the item
//       count (and each item of the last reading with --items), then one JSON line
//       {"load": s, "readings": [s, ...], "items": n}; --psm and --keep-rules change the engine's
//       page segmentation mode and keep the table's rules; --no-cleaning reads the page as given,
//       uncleaned; --engines N reads the page in N bands side by side (default: one per core)
//   kovrel-ocr-bench clean <image> [--runs N] [--out cleaned.png]
//       the page's cleaning alone (page_cleaning.hpp: contrast, skew, letter height), N times on
//       the decoded grey page; prints each time, the skew, scale and letter height found, then one
//       JSON line {"cleanings": [s, ...], "skew": degrees, "scale": s, "text_height": px, "width",
//       "height"}; --out writes the cleaned page
//   kovrel-ocr-bench render <out.png>         writes a ruled class list of 25 students (where Pango
//                                             is at hand: not in the Windows build)
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/page_cleaning.hpp"
#include "ocr/tesseract_engine.hpp"
#if KOVREL_BENCH_RENDER
#include "page_render.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int read_page(const std::string& path, bool list_items, int runs,
              const kovrel::TesseractOptions& options) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << path << "\n";
        return 1;
    }
    const std::string image((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());

    const auto load_start = Clock::now();
    auto tessdata = kovrel::find_tessdata();
    if (!tessdata) {
        std::cerr << tessdata.error() << "\n";
        return 1;
    }
    auto engine = kovrel::create_tesseract_engine(*tessdata, options);
    if (!engine) {
        std::cerr << engine.error() << "\n";
        return 1;
    }
    const double load = seconds_since(load_start);

    std::vector<double> readings;
    kovrel::Result<kovrel::OcrPage> page = kovrel::Error{"not read"};
    for (int run = 0; run < runs; ++run) {
        const auto read_start = Clock::now();
        page = (*engine)->read(image, kovrel::OcrMonitor{});
        readings.push_back(seconds_since(read_start));
        if (!page) {
            std::cerr << page.error() << "\n";
            return 1;
        }
        std::cout << "reading " << run + 1 << ": " << readings.back() << " s, "
                  << page->items.size() << " items\n";
    }
    if (list_items) {
        for (const kovrel::OcrItem& item : page->items) {
            std::cout << item.polygon[0].x << "," << item.polygon[0].y << " " << item.polygon[2].x
                      << "," << item.polygon[2].y << " " << static_cast<int>(item.score * 100)
                      << " " << item.text << "\n";
        }
    }
    std::cout << "{\"load\": " << load << ", \"readings\": [";
    for (std::size_t i = 0; i < readings.size(); ++i)
        std::cout << (i ? ", " : "") << readings[i];
    std::cout << "], \"items\": " << page->items.size() << "}" << std::endl;
    return 0;
}

int clean_page_only(const std::string& path, int runs, const std::string& out) {
    const kovrel::PixPtr picture(pixRead(path.c_str()));
    if (!picture) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    std::vector<double> cleanings;
    kovrel::Result<kovrel::CleanedPage> cleaned = kovrel::Error{"not cleaned"};
    for (int run = 0; run < runs; ++run) {
        // Each run from the decoded picture, as a reading starts: the grey page, then its cleaning.
        const auto start = Clock::now();
        kovrel::PixPtr grey(pixConvertTo8(picture.get(), 0));
        cleaned = kovrel::clean_page(grey.get(), kovrel::OcrMonitor{});
        cleanings.push_back(seconds_since(start));
        if (!cleaned) {
            std::cerr << cleaned.error() << "\n";
            return 1;
        }
        std::cout << "cleaning " << run + 1 << ": " << cleanings.back() << " s\n";
    }
    Pix* page = cleaned->page.get();
    if (!out.empty() && pixWrite(out.c_str(), page, IFF_PNG) != 0) {
        std::cerr << "cannot write " << out << "\n";
        return 1;
    }
    std::cout << "{\"cleanings\": [";
    for (std::size_t i = 0; i < cleanings.size(); ++i)
        std::cout << (i ? ", " : "") << cleanings[i];
    std::cout << "], \"skew\": " << (cleaned->rotated ? cleaned->skew.degrees : 0.0)
              << ", \"scale\": " << cleaned->scale
              << ", \"text_height\": " << cleaned->text_height.value_or(0)
              << ", \"width\": " << pixGetWidth(page) << ", \"height\": " << pixGetHeight(page)
              << "}" << std::endl;
    return 0;
}

#if KOVREL_BENCH_RENDER
int render_class_list(const std::string& path) {
    const std::vector<std::string> surnames = {
        "بن علي",  "بوزيد",   "حمادي",  "قاسمي",  "مرابط",  "بلقاسم", "شريف",   "زروقي", "عيساوي",
        "بن يوسف", "خليفي",   "مسعودي", "بوعلام", "رحماني", "سعيدي",  "بن عمر", "لعربي", "جلولي",
        "يحياوي",  "بن سالم", "عمراني", "تومي",   "داودي",  "حداد",   "منصوري"};
    const std::vector<std::string> first_names = {
        "محمد", "فاطمة", "أحمد",      "خديجة",  "يوسف", "مريم",  "عبد الله", "أمينة", "إسحاق",
        "سارة", "عمر",   "نور الهدى", "إلياس",  "هاجر", "أيوب",  "آية",      "رضا",   "ملاك",
        "أنس",  "إيمان", "سليم",      "ياسمين", "وليد", "رانيا", "زكرياء"};
    std::vector<std::vector<std::string>> rows = {
        {"الرقم", "رقم التعريف", "اللقب", "الاسم", "تاريخ الميلاد"}};
    for (std::size_t i = 0; i < surnames.size(); ++i) {
        std::ostringstream id, date;
        id << 110000000 + 37 * i * i + 1013 * i;
        date << "20" << 10 + i % 3 << "-0" << 1 + i % 9 << "-" << 10 + i;
        rows.push_back({std::to_string(i + 1), id.str(), surnames[i], first_names[i], date.str()});
    }
    const auto page = kovrel::testing_pages::table_page(rows, {80, 220, 260, 260, 220}, 40, 20);
    std::ofstream(path, std::ios::binary) << kovrel::testing_pages::render_png(page);
    std::cout << "wrote " << path << " (" << page.width << "x" << page.height << ")\n";
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "read") {
        bool list_items = false;
        int runs = 1;
        kovrel::TesseractOptions options;
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--items") {
                list_items = true;
            } else if (args[i] == "--runs" && i + 1 < args.size()) {
                runs = std::max(1, std::stoi(std::string(args[++i])));
            } else if (args[i] == "--keep-rules") {
                options.erase_rules = false;
            } else if (args[i] == "--no-cleaning") {
                options.clean_page = false;
            } else if (args[i] == "--psm" && i + 1 < args.size()) {
                options.page_segmentation = std::stoi(std::string(args[++i]));
            } else if (args[i] == "--engines" && i + 1 < args.size()) {
                options.engines = std::max(1, std::stoi(std::string(args[++i])));
            }
        }
        return read_page(std::string(args[1]), list_items, runs, options);
    }
    if (args.size() >= 2 && args[0] == "clean") {
        int runs = 1;
        std::string out;
        for (std::size_t i = 2; i + 1 < args.size(); ++i) {
            if (args[i] == "--runs")
                runs = std::max(1, std::stoi(std::string(args[++i])));
            else if (args[i] == "--out")
                out = std::string(args[++i]);
        }
        return clean_page_only(std::string(args[1]), runs, out);
    }
#if KOVREL_BENCH_RENDER
    if (args.size() == 2 && args[0] == "render")
        return render_class_list(std::string(args[1]));
#endif
    std::cerr
        << "usage: kovrel-ocr-bench read <image> [--items] [--runs N] [--psm N] [--keep-rules]"
           " [--no-cleaning] [--engines N]"
           " | clean <image> [--runs N] [--out cleaned.png]"
           " | render <out.png>\n";
    return 2;
}
