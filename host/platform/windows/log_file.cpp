/*
 * Sends the standard C++ output streams to a rotating log when standard error leads nowhere. The
 * constructor swaps the buffers of cerr, clog and cout for one shared buffer, and the destructor
 * puts the old ones back.
 */
#include "platform/windows/log_file.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/known_folder_paths.hpp"
#include "utf8_path.hpp"

namespace kovrel::platform::windows {
namespace {

// True when standard error leads somewhere: a console, a file or a pipe.
bool has_standard_error() {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE &&
           ::GetFileType(error) != FILE_TYPE_UNKNOWN;
}

}  // namespace

LogFileWithoutConsole::LogFileWithoutConsole(std::string_view application_id) {
    if (has_standard_error())
        return;
    const KnownFolderPaths paths{std::string(application_id)};
    const auto webview = path_from_utf8(paths.webview_data_dir());
    if (!webview)
        return;
    // The web view folder's parent is the application's local folder, which keeps the log out of
    // the roaming one.
    log_ = std::make_unique<RotatingLog>(webview.value().parent_path(), "kovrel",
                                         RotatingLog::Limits{});
    buffer_ = std::make_unique<RotatingLogBuffer>(*log_);
    // rdbuf() returns the buffer it replaces, kept here for the destructor.
    cerr_ = std::cerr.rdbuf(buffer_.get());
    clog_ = std::clog.rdbuf(buffer_.get());
    cout_ = std::cout.rdbuf(buffer_.get());
    std::cerr << "Kovrel: started (process " << ::GetCurrentProcessId() << ")" << std::endl;
}

LogFileWithoutConsole::~LogFileWithoutConsole() {
    // No buffer means the constructor returned early and redirected nothing.
    if (!buffer_)
        return;
    std::cout.flush();
    std::cerr.flush();
    // The streams outlive this object, so they must let go of buffer_ before it is destroyed.
    std::cerr.rdbuf(cerr_);
    std::clog.rdbuf(clog_);
    std::cout.rdbuf(cout_);
}

}  // namespace kovrel::platform::windows
