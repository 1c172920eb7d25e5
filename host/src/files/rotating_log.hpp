// The program's log file where there is no console to write to (a Windows GUI program's standard
// error goes nowhere): lines appended to <stem>.log in a folder; before a line would take the file
// past its size limit, the file becomes <stem>.1.log, the former <stem>.1.log becomes
// <stem>.2.log, and so on, the oldest beyond the kept count removed. A few files of bounded size,
// the newest lines always in <stem>.log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace kovrel {

class RotatingLog {
  public:
    struct Limits {
        std::uintmax_t max_bytes = 512 * 1024;  // per file
        int rotated_files = 3;                  // <stem>.1.log … <stem>.N.log
    };

    RotatingLog(std::filesystem::path folder, std::string stem, Limits limits);

    // Appends `text` (whole lines), from any thread. The folder is made when missing. A failure
    // to write is dropped: the log must never stop the program.
    void append(std::string_view text);

    std::filesystem::path current_file() const { return file(0); }
    // <stem>.log for 0, <stem>.<n>.log for n ≥ 1.
    std::filesystem::path file(int generation) const;

  private:
    void rotate();

    std::filesystem::path folder_;
    std::string stem_;
    Limits limits_;
    std::mutex mutex_;
    std::uintmax_t size_ = 0;
    bool size_known_ = false;
};

// A stream buffer that hands a log its text one whole line at a time (std::cerr and std::cout
// pointed at it write into the log file).
class RotatingLogBuffer final : public std::streambuf {
  public:
    explicit RotatingLogBuffer(RotatingLog& log) : log_(log) {}
    ~RotatingLogBuffer() override;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    void flush_lines(bool partial_too);

    RotatingLog& log_;
    std::mutex mutex_;
    std::string pending_;
};

}  // namespace kovrel
