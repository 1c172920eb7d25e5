// Writes the OCR tests' pages as PNG files into the folder given, for a build whose tests cannot
// render them (no Pango or Cairo there): kovrel-render-test-pages FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ocr_test_pages.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kovrel-render-test-pages FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const std::string_view name : kovrel::testing_pages::ocr_test_page_names()) {
        const std::filesystem::path file = folder / (std::string(name) + ".png");
        std::ofstream out(file, std::ios::binary);
        out << kovrel::testing_pages::ocr_test_page_png(name);
        if (!out.flush()) {
            std::cerr << "kovrel-render-test-pages: cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}
