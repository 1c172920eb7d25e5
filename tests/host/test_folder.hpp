// What the host's tests share: a fresh folder per test, and paths as UTF-8 text (how the page
// names them), which never go through the system's narrow code page.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "utf8_path.hpp"

namespace kovrel::test {

namespace fs = std::filesystem;

inline std::string utf8(const fs::path& path) {
    return path_to_utf8(path);
}

inline fs::path from_utf8(std::string_view text) {
    Result<fs::path> path = path_from_utf8(text);
    EXPECT_TRUE(path.ok()) << "not a path: " << text;
    return path ? *path : fs::path();
}

// An empty folder of its own under the system's temporary folder, removed with everything in it
// when the test ends.
class TestFolder {
  public:
    explicit TestFolder(std::string_view prefix = "kovrel-test") {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(random()) +
                                             "-" + std::to_string(counter++));
            std::error_code error;
            if (fs::create_directory(candidate, error))
                path_ = candidate;
        }
        if (path_.empty())
            ADD_FAILURE() << "cannot make a test folder";
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    ~TestFolder() {
        std::error_code ignored;
        // Read-only files and folders left by a test must not stop the clean-up.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

  private:
    fs::path path_;
};

#ifndef _WIN32
// Runs the script file under Node, removes it, and gives what it wrote (standard output and error).
inline std::string node_output(const fs::path& script) {
    std::string output;
    if (FILE* pipe = popen(("node " + script.string() + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    std::error_code ignored;
    fs::remove(script, ignored);
    return output;
}
#endif

}  // namespace kovrel::test
