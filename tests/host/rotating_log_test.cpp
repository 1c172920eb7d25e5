// The log file of a program without a console: bounded files, the newest lines in <stem>.log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "files/rotating_log.hpp"
#include "test_folder.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string line(int n) {
    std::string text = "line " + std::to_string(n);
    text.resize(19, '.');
    return text + "\n";  // 20 bytes
}

class RotatingLogTest : public testing::Test {
  protected:
    test::TestFolder folder_;
    fs::path logs_ = folder_.path() / "dz.kovrel.Kovrel";
};

TEST_F(RotatingLogTest, RotatesAtTheLimitAndKeepsAFewFiles) {
    RotatingLog log(logs_, "kovrel", {100, 2});
    for (int n = 0; n < 17; ++n)
        log.append(line(n));  // five lines a file

    EXPECT_EQ(read(logs_ / "kovrel.log"), line(15) + line(16));
    EXPECT_EQ(read(logs_ / "kovrel.1.log"), line(10) + line(11) + line(12) + line(13) + line(14));
    EXPECT_EQ(read(logs_ / "kovrel.2.log"), line(5) + line(6) + line(7) + line(8) + line(9));
    EXPECT_FALSE(fs::exists(logs_ / "kovrel.3.log"));
    for (const auto& entry : fs::directory_iterator(logs_))
        EXPECT_LE(fs::file_size(entry.path()), 100u) << entry.path();
}

TEST_F(RotatingLogTest, ALaterRunCarriesOnTheSameFileAndItsLimit) {
    RotatingLog(logs_, "kovrel", {100, 2}).append(line(0) + line(1) + line(2) + line(3));
    RotatingLog second(logs_, "kovrel", {100, 2});
    second.append(line(4));
    second.append(line(5));
    EXPECT_EQ(read(logs_ / "kovrel.1.log"), line(0) + line(1) + line(2) + line(3) + line(4));
    EXPECT_EQ(read(logs_ / "kovrel.log"), line(5));
}

TEST_F(RotatingLogTest, ATextLongerThanAFileGoesAloneIntoAFreshOne) {
    RotatingLog log(logs_, "kovrel", {100, 1});
    log.append(line(0));
    const std::string long_text = std::string(250, 'x') + "\n";
    log.append(long_text);
    log.append(line(1));
    EXPECT_EQ(read(logs_ / "kovrel.log"), line(1));
    EXPECT_EQ(read(logs_ / "kovrel.1.log"), long_text);
    EXPECT_FALSE(fs::exists(logs_ / "kovrel.2.log"));
}

TEST_F(RotatingLogTest, AStreamWritesWholeLinesWithArabicText) {
    RotatingLog log(logs_, "kovrel", {1000, 1});
    {
        RotatingLogBuffer buffer(log);
        std::ostream out(&buffer);
        out << "Kovrel: " << "تعذّر الحفظ" << " (os error " << 32 << ")" << std::endl;
        out << "Kovrel: half";
        out.flush();
        // Only whole lines reach the file while the stream lives.
        EXPECT_EQ(read(logs_ / "kovrel.log"), "Kovrel: تعذّر الحفظ (os error 32)\n");
        out << " a line\nKovrel: unfinished";
    }
    EXPECT_EQ(read(logs_ / "kovrel.log"),
              "Kovrel: تعذّر الحفظ (os error 32)\nKovrel: half a line\nKovrel: unfinished\n");
}

}  // namespace
}  // namespace kovrel
