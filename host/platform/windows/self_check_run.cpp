/*
 * Carries a self-check over two runs of the program through files in the data folder. The
 * constructor prepares the folder according to the mode: a first run clears old results and writes
 * the answers script, a restart loads the report the first run left. After the probes have
 * reported, check_written_files compares their claims with the files on disk, and write_report
 * then saves the outcome. That report must be written before the restart reads it, since nothing
 * but the marker passes on the command line.
 */
#include "platform/windows/self_check_run.hpp"

#include <windows.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/windows/text.hpp"

namespace kovrel::platform::windows {
namespace {

namespace fs = std::filesystem;

// GetModuleFileNameW cuts a long path short and then returns the full buffer size, so only a
// length below the size proves the path is whole. Otherwise the buffer doubles, 260 to 520 and so
// on. An empty path means the call failed.
fs::path executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return fs::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

// A file that is missing or cannot be opened reads as an empty string, which the callers cannot
// tell from an empty file.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The flush comes before the result is taken, so a failed open, a failed write and a full disk all
// give false.
bool write_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

SelfCheckRun::SelfCheckRun(SelfCheckMode mode, std::string marker, const fs::path& data_dir)
    : mode_(mode), marker_(std::move(marker)), data_dir_(data_dir), folder_(data_dir / L"self-check") {
    if (mode_ == SelfCheckMode::none)
        return;
    // The error_code overloads keep a folder or file problem from throwing here; the code itself
    // is not looked at.
    std::error_code error;
    fs::create_directories(folder_, error);
    if (mode_ == SelfCheckMode::first_run) {
        // Fresh answers and log; the files the probes write are checked afterwards.
        for (const wchar_t* name : {L"saved.txt", L"printed.pdf", L"dialogs.log"})
            fs::remove(folder_ / name, error);
        write_file(answers(), "save " + to_utf8((folder_ / L"saved.txt").wstring()) + "\nprint " +
                                  to_utf8((folder_ / L"printed.pdf").wstring()) + "\n");
    } else {
        // The restart carries on the first run's report.
        report_ = SelfCheckReport::parse(read_file(data_dir_ / std::wstring(kSelfCheckReportName.begin(),
                                                                              kSelfCheckReportName.end())));
        // Empties the script, so the first run's save and print answers do not apply to the
        // restart.
        write_file(answers(), "");
    }
}

void SelfCheckRun::check_written_files() {
    if (mode_ != SelfCheckMode::first_run)
        return;
    // Only a probe that claims success is checked again; one that already failed keeps its own
    // message.
    if (const ProbeResult* save = report_.find("save"); save && save->state == ProbeState::passed) {
        const std::string text = read_file(folder_ / L"saved.txt");
        if (text != "Kovrel \xe2\x9c\x93 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\n")
            report_.set("save", ProbeState::failed, "the saved file does not hold the text written");
    }
    if (const ProbeResult* print = report_.find("print"); print && print->state == ProbeState::passed) {
        const std::string pdf = read_file(folder_ / L"printed.pdf");
        // Only the signature at the start is tested, so an empty or missing file fails here too.
        if (!pdf.starts_with("%PDF-")) {
            report_.set("print", ProbeState::failed, "no PDF file was written");
        } else {
            report_.set("print", ProbeState::passed,
                        to_utf8((folder_ / L"printed.pdf").wstring()) + " (" +
                            std::to_string(pdf.size()) + " bytes)");
        }
    }
}

void SelfCheckRun::write_report(const std::string& version, const std::string& origin) {
    const std::string text = report_.text(version, origin, to_utf8(data_dir_.wstring()));
    const std::wstring name(kSelfCheckReportName.begin(), kSelfCheckReportName.end());
    // In the data folder only: nothing is ever written into the install folder, which the
    // uninstaller removes whole.
    const fs::path file = data_dir_ / name;
    std::error_code error;
    // Needed here as well, because the constructor creates no folder in mode none.
    fs::create_directories(data_dir_, error);
    if (write_file(file, text)) {
        std::cout << "Kovrel: self-check report written to " << to_utf8(file.wstring())
                  << std::endl;
    } else {
        std::cerr << "Kovrel: cannot write the self-check report to " << to_utf8(file.wstring())
                  << std::endl;
    }
    std::cout << text << std::flush;
}

bool SelfCheckRun::start_restart() const {
    // The quotes keep a program path with spaces in one piece. The string is not const because
    // CreateProcessW may write into the command line it is given. The marker is widened char by
    // char, which keeps its text only for ASCII.
    std::wstring command = L"\"" + executable_path().wstring() + L"\" --self-check-restart=" +
                           std::wstring(marker_.begin(), marker_.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::cerr << "Kovrel: cannot start the program again: " << system_error_text(GetLastError())
                  << std::endl;
        return false;
    }
    // Closing the handles does not end the new program; it runs on without being waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace kovrel::platform::windows
