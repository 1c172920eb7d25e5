// A Windows GUI program's standard error goes nowhere: when the program has none to write to, its
// log lines (and the page's console, which the host logs) go to a rotating log file,
// %LOCALAPPDATA%\<application id>\kovrel.log (then kovrel.1.log … kovrel.3.log, 512 KiB each),
// for as long as this object lives. Started from a console or with its output redirected, the
// program keeps writing there instead.
#pragma once

#include <iostream>
#include <memory>
#include <string_view>

#include "files/rotating_log.hpp"

namespace kovrel::platform::windows {

class LogFileWithoutConsole {
  public:
    explicit LogFileWithoutConsole(std::string_view application_id);
    LogFileWithoutConsole(const LogFileWithoutConsole&) = delete;
    LogFileWithoutConsole& operator=(const LogFileWithoutConsole&) = delete;
    ~LogFileWithoutConsole();

  private:
    std::unique_ptr<RotatingLog> log_;
    std::unique_ptr<RotatingLogBuffer> buffer_;
    std::streambuf* cerr_ = nullptr;
    std::streambuf* clog_ = nullptr;
    std::streambuf* cout_ = nullptr;
};

}  // namespace kovrel::platform::windows
