// Scripted answers for native dialogs on Windows, for tests only: the same variables, script lines
// and log records as on Linux (see the GTK backend's dialog_responder.hpp). Message boxes and the
// Save-As dialog are shown for real and then answered; printing with a script takes its answer
// without showing the print dialog (WebView2 offers no print dialog that a program may answer).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "dialog_script.hpp"
#include "value.hpp"

namespace kovrel::platform::windows {

class DialogResponder {
  public:
    DialogResponder(std::optional<std::filesystem::path> script,
                    std::optional<std::filesystem::path> log);

    bool scripted() const { return script_.has_value(); }

    // One dialog's wait for its answer, polled by the dialog's own timer.
    class Wait {
      public:
        // The next answer once the script has one; nothing while it has none. A line that is not
        // an answer cancels. After 10 s without a line the dialog is left to the user and this
        // gives nothing from then on.
        std::optional<DialogAnswer> poll();

      private:
        friend class DialogResponder;
        explicit Wait(DialogScript* script);
        DialogScript* script_;
        std::chrono::steady_clock::time_point deadline_;
        bool done_ = false;
    };

    // Starts waiting for the answer to a dialog shown now (only when scripted()).
    Wait wait();

    // Appends `record` to the dialog log, if there is one.
    void log(const Value& record) const;

  private:
    std::optional<DialogScript> script_;
    std::optional<std::filesystem::path> log_;
};

// How often a dialog looks at the script.
inline constexpr unsigned kResponderPollMs = 50;

}  // namespace kovrel::platform::windows
