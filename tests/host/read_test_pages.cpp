// The Linux program's answer to `ocr_page` for each page given, for the Windows build's tests to
// compare theirs with: kovrel-read-test-pages FOLDER PAGE.png...
// Built for the build machine with Debian's Tesseract, as the Linux program is. For each page it
// writes FOLDER/<page name>.linux.json: the page value exactly as the host hands it to the page.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "ocr/tesseract_engine.hpp"
#include "value.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: kovrel-read-test-pages FOLDER PAGE.png...\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    auto engine = kovrel::create_default_ocr_engine();
    if (!engine) {
        std::cerr << "kovrel-read-test-pages: " << engine.error() << "\n";
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path page_file = argv[i];
        std::ifstream in(page_file, std::ios::binary);
        const std::string png(std::istreambuf_iterator<char>(in), {});
        if (png.empty()) {
            std::cerr << "kovrel-read-test-pages: cannot read " << page_file << "\n";
            return 1;
        }
        auto page = (*engine)->read(png, kovrel::OcrMonitor{});
        if (!page) {
            std::cerr << "kovrel-read-test-pages: " << page_file << ": " << page.error() << "\n";
            return 1;
        }
        const std::filesystem::path out_file =
            folder / (page_file.stem().string() + ".linux.json");
        std::ofstream out(out_file, std::ios::binary);
        out << kovrel::to_json(kovrel::ocr_page_to_value(*page)) << "\n";
        if (!out.flush()) {
            std::cerr << "kovrel-read-test-pages: cannot write " << out_file << "\n";
            return 1;
        }
    }
    return 0;
}
