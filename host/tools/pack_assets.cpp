// kovrel-pack-assets: builds the asset table of the UI document.
//
//   kovrel-pack-assets <ui folder> <output folder> [<asset path>=<file> ...]
//
// Walks the UI folder (every file, generated vendor files included, skipping only files and folders
// whose names start with "."), adds each file named after the output folder under its asset path
// (files the build generates outside ui/, such as the third-party notices), compresses each file
// with Brotli and writes into the output folder:
//   asset_blob.bin      the compressed files, one after the other
//   asset_blob.S        an assembly file that places the blob in the executable with .incbin
//                       (ELF for Linux, COFF for Windows)
//   asset_index.cpp     the index (path -> offset, compressed size, size, content type), sorted by
//                       path, and the CSP hash-sources of the inline scripts of index.html
//   asset_summary.json  file count and total sizes, for the start-up benchmark
// Compressed files are kept in brotli-cache/ under the digest of their contents, so a rebuild only
// compresses the files that changed.

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "content_type.hpp"
#include "csp.hpp"
#include "inline_scripts.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string path;  // relative, with "/" separators
    fs::path source;
    std::string content_type;
    std::uint64_t size = 0;
    std::string compressed;
    std::uint64_t offset = 0;
};

// Text compresses best at the highest quality; very large binaries (models, WebAssembly) get a
// slightly lower quality with the largest window, which keeps a clean build within reasonable time.
constexpr std::uint64_t kLargeBinary = 4 * 1024 * 1024;

bool is_text(const std::string& content_type) {
    return content_type.starts_with("text/") || content_type == "application/json" ||
           content_type == "image/svg+xml";
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
    const fs::path temporary = file.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

bool hidden(const fs::path& name) {
    return name.filename().string().starts_with(".");
}

std::vector<Asset> collect(const fs::path& root) {
    std::vector<Asset> assets;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (hidden(it->path())) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        Asset asset;
        asset.source = it->path();
        asset.path = it->path().lexically_relative(root).generic_string();
        asset.content_type = std::string(kovrel::content_type_for_path(asset.path));
        assets.push_back(std::move(asset));
    }
    std::sort(assets.begin(), assets.end(),
              [](const Asset& a, const Asset& b) { return a.path < b.path; });
    return assets;
}

// A file the build adds to the table: "<asset path>=<file>". The path must not be one of the UI
// folder's files.
void add_extra(std::vector<Asset>& assets, std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == argument.size())
        throw std::runtime_error("expected <asset path>=<file>, got " + std::string(argument));
    Asset asset;
    asset.path = std::string(argument.substr(0, equals));
    asset.source = fs::path(std::string(argument.substr(equals + 1)));
    if (asset.path.starts_with("/") || !fs::is_regular_file(asset.source))
        throw std::runtime_error("cannot add " + std::string(argument));
    for (const Asset& existing : assets) {
        if (existing.path == asset.path)
            throw std::runtime_error(asset.path + " is already a file of the UI folder");
    }
    asset.content_type = std::string(kovrel::content_type_for_path(asset.path));
    assets.push_back(std::move(asset));
    std::sort(assets.begin(), assets.end(),
              [](const Asset& a, const Asset& b) { return a.path < b.path; });
}

std::string compress(const std::string& bytes, int quality, int window_bits) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t out_size = out.size();
    if (BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

// Compresses one asset, through the cache. Returns the cache file used.
fs::path compress_asset(Asset& asset, const fs::path& cache) {
    const std::string bytes = read_file(asset.source);
    asset.size = bytes.size();
    const bool large_binary = !is_text(asset.content_type) && bytes.size() > kLargeBinary;
    const int quality = large_binary ? 9 : BROTLI_MAX_QUALITY;
    const int window_bits =
        bytes.size() > (1u << 22) ? BROTLI_MAX_WINDOW_BITS : BROTLI_DEFAULT_WINDOW;
    const std::string key = kovrel::sha256_base64(bytes);
    std::string file_key;
    for (const char c : key)
        file_key.push_back(c == '/' ? '_' : c == '+' ? '-' : c == '=' ? 'x' : c);
    const fs::path cached = cache / (file_key + ".q" + std::to_string(quality) + "w" +
                                     std::to_string(window_bits) + ".br");
    if (fs::exists(cached)) {
        asset.compressed = read_file(cached);
    } else {
        asset.compressed = compress(bytes, quality, window_bits);
        write_file(cached, asset.compressed);
    }
    return cached;
}

void compress_all(std::vector<Asset>& assets, const fs::path& cache) {
    fs::create_directories(cache);
    std::vector<fs::path> used(assets.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    // Largest first, so one big file does not start last.
    std::vector<std::size_t> order(assets.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return fs::file_size(assets[a].source) > fs::file_size(assets[b].source);
    });
    auto worker = [&] {
        for (std::size_t i = next++; i < order.size(); i = next++) {
            Asset& asset = assets[order[i]];
            try {
                used[order[i]] = compress_asset(asset, cache);
            } catch (const std::exception& error) {
                std::lock_guard lock(failures_mutex);
                failures.push_back(asset.path + ": " + error.what());
            }
        }
    };
    const unsigned count = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back(worker);
    for (auto& thread : threads)
        thread.join();
    if (!failures.empty())
        throw std::runtime_error(failures.front());

    // Drop cache files no asset uses any more.
    const std::set<fs::path> keep(used.begin(), used.end());
    for (const auto& entry : fs::directory_iterator(cache)) {
        if (!keep.contains(entry.path()))
            fs::remove(entry.path());
    }
}

// A C++ string literal holding exactly `text` (octal escapes for everything but plain ASCII).
std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string assembler_literal(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string index_source(const std::vector<Asset>& assets, const std::vector<std::string>& hashes) {
    std::ostringstream out;
    out << "// Generated by kovrel-pack-assets. Do not edit.\n"
           "#include <array>\n\n#include \"embedded_assets.hpp\"\n\n"
           "namespace kovrel::generated {\nnamespace {\n\n"
        << "constexpr std::array<AssetEntry, " << assets.size() << "> kEntries{{\n";
    for (const Asset& asset : assets) {
        out << "    {" << cpp_literal(asset.path) << ", " << asset.offset << "u, "
            << asset.compressed.size() << "u, " << asset.size << "u, "
            << cpp_literal(asset.content_type) << "},\n";
    }
    out << "}};\n\nconstexpr std::array<std::string_view, " << hashes.size()
        << "> kInlineScripts{{\n";
    for (const std::string& hash : hashes)
        out << "    " << cpp_literal(hash) << ",\n";
    out << "}};\n\n}  // namespace\n\n"
           "std::span<const AssetEntry> asset_entries() { return kEntries; }\n\n"
           "std::span<const std::string_view> inline_script_hash_sources() { return "
           "kInlineScripts; }\n\n"
           "}  // namespace kovrel::generated\n";
    return out.str();
}

// One assembly file for both object formats: it goes through the C preprocessor (".S"), which picks
// the section directives of the target: COFF for Windows (a read-only data section), ELF elsewhere.
std::string blob_assembly(const fs::path& blob) {
    return "/* Generated by kovrel-pack-assets. Do not edit. */\n"
           "#if defined(_WIN32)\n"
           "    .section .rdata$kovrel_assets,\"dr\"\n"
           "#else\n"
           "    .section .rodata.kovrel_assets,\"a\",@progbits\n"
           "#endif\n"
           "    .balign 64\n"
           "    .globl kovrel_asset_blob\n"
           "#if !defined(_WIN32)\n"
           "    .type kovrel_asset_blob, @object\n"
           "#endif\n"
           "kovrel_asset_blob:\n"
           "    .incbin " +
           assembler_literal(fs::absolute(blob).string()) +
           "\n"
           "    .globl kovrel_asset_blob_end\n"
           "kovrel_asset_blob_end:\n"
           "    .byte 0\n"
           "#if !defined(_WIN32)\n"
           "    .section .note.GNU-stack,\"\",@progbits\n"
           "#endif\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: kovrel-pack-assets <ui folder> <output folder>"
                     " [<asset path>=<file> ...]\n";
        return 2;
    }
    try {
        const fs::path root = argv[1];
        const fs::path out = argv[2];
        fs::create_directories(out);

        std::vector<Asset> assets = collect(root);
        for (int i = 3; i < argc; ++i)
            add_extra(assets, argv[i]);
        compress_all(assets, out / "brotli-cache");

        std::string blob;
        std::uint64_t total_size = 0;
        for (Asset& asset : assets) {
            asset.offset = blob.size();
            blob += asset.compressed;
            total_size += asset.size;
        }

        std::vector<std::string> hashes;
        const auto index_page = std::find_if(assets.begin(), assets.end(),
                                             [](const Asset& a) { return a.path == "index.html"; });
        if (index_page == assets.end()) {
            std::cerr << "kovrel-pack-assets: warning: " << root.string()
                      << " has no index.html; the program will not start\n";
        } else {
            for (const std::string& script :
                 kovrel::inline_script_texts(read_file(index_page->source))) {
                hashes.push_back(kovrel::sha256_hash_source(script));
            }
        }

        write_file(out / "asset_blob.bin", blob);
        write_file(out / "asset_index.cpp", index_source(assets, hashes));
        write_file(out / "asset_blob.S", blob_assembly(out / "asset_blob.bin"));
        write_file(out / "asset_summary.json",
                   "{\"files\":" + std::to_string(assets.size()) +
                       ",\"uncompressed\":" + std::to_string(total_size) +
                       ",\"compressed\":" + std::to_string(blob.size()) + "}\n");
        std::cout << "kovrel-pack-assets: " << assets.size() << " files, " << total_size
                  << " bytes, " << blob.size() << " bytes compressed, " << hashes.size()
                  << " inline scripts\n";
    } catch (const std::exception& error) {
        std::cerr << "kovrel-pack-assets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
