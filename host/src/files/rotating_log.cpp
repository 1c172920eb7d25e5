/*
 * Collects stream output into lines and appends them to a log file of limited size, shifting full
 * files along a numbered chain. Characters wait in pending_ until flush_lines hands finished lines
 * to append, which rotates first when the text would not fit. The buffer locks its own mutex and
 * then the log's, and its destructor still writes, so the log must outlive it.
 */
#include "files/rotating_log.hpp"

#include <fstream>
#include <system_error>
#include <utility>

namespace kovrel {
namespace fs = std::filesystem;

RotatingLog::RotatingLog(fs::path folder, std::string stem, Limits limits)
    : folder_(std::move(folder)), stem_(std::move(stem)), limits_(limits) {}

fs::path RotatingLog::file(int generation) const {
    if (generation == 0)
        return folder_ / (stem_ + ".log");
    return folder_ / (stem_ + "." + std::to_string(generation) + ".log");
}

void RotatingLog::rotate() {
    std::error_code ignored;
    fs::remove(file(limits_.rotated_files), ignored);
    // Called with mutex_ held. Counting down frees each name before it is needed: with 3 kept
    // files, .2 becomes .3, .1 becomes .2, then the current file becomes .1.
    for (int generation = limits_.rotated_files - 1; generation >= 0; --generation) {
        if (fs::exists(file(generation), ignored))
            fs::rename(file(generation), file(generation + 1), ignored);
    }
    // Without kept files, the log simply starts again.
    fs::remove(file(0), ignored);
    size_ = 0;
}

void RotatingLog::append(std::string_view text) {
    if (text.empty())
        return;
    const std::lock_guard lock(mutex_);
    std::error_code error;
    // Read from disk once, so text left by an earlier run counts towards the limit.
    if (!size_known_) {
        fs::create_directories(folder_, error);
        const std::uintmax_t size = fs::file_size(file(0), error);
        size_ = error ? 0 : size;
        size_known_ = true;
    }
    // A text longer than a whole file still goes in, alone in a fresh one.
    if (size_ > 0 && size_ + text.size() > limits_.max_bytes)
        rotate();
    std::ofstream out(file(0), std::ios::binary | std::ios::app);
    if (!out)
        return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out)
        size_ += text.size();
}

RotatingLogBuffer::~RotatingLogBuffer() {
    const std::lock_guard lock(mutex_);
    flush_lines(true);
}

void RotatingLogBuffer::flush_lines(bool partial_too) {
    // "ab\ncd" sends "ab\n" and keeps "cd" for later.
    const std::size_t end = pending_.rfind('\n');
    if (end != std::string::npos) {
        log_.append(std::string_view(pending_).substr(0, end + 1));
        pending_.erase(0, end + 1);
    }
    if (partial_too && !pending_.empty()) {
        pending_ += '\n';
        log_.append(pending_);
        pending_.clear();
    }
}

RotatingLogBuffer::int_type RotatingLogBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    // xsputn takes the mutex, which is not recursive, so it must not be held here.
    xsputn(&character, 1);
    return c;
}

std::streamsize RotatingLogBuffer::xsputn(const char* text, std::streamsize count) {
    const std::lock_guard lock(mutex_);
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.find('\n') != std::string::npos)
        flush_lines(false);
    // A runaway line without an end is written anyway rather than held without bound.
    if (pending_.size() > 64 * 1024)
        flush_lines(true);
    return count;
}

int RotatingLogBuffer::sync() {
    const std::lock_guard lock(mutex_);
    // A flush in mid-line leaves the unfinished part pending.
    flush_lines(false);
    return 0;
}

}  // namespace kovrel
