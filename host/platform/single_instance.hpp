// Platform service: one program per data folder. Two programs on one store would overwrite each
// other's cahiers whole, so a second start on the same data folder touches nothing: it brings the
// running window forward where the desktop allows it, or else says that the program is open
// already, and ends with status 0. Programs on different data folders run side by side.
#pragma once

#include <string_view>

namespace kovrel::platform {

// What a second start says when it cannot bring the running window forward.
inline constexpr std::string_view kAlreadyRunningNotice = "Kovrel مفتوح بالفعل.";

class SingleInstance {
  public:
    virtual ~SingleInstance() = default;

    enum class Claim {
        first,            // this program now holds the data folder, until it ends
        already_running,  // another program holds it
    };

    // Claims the data folder for this run. A folder that cannot be claimed at all (it cannot be
    // created or locked) counts as `first`, with a warning: the store will say what is wrong.
    virtual Claim claim() = 0;

    // After `first`, once the main window exists: later starts on the folder are answered from the
    // event loop on.
    virtual void answer_later_starts() = 0;

    // After `already_running`: asks the running program to bring its window forward. True when it
    // did so with the desktop's leave (this start carries the desktop's activation token and the
    // running program took it); false when the desktop would not let it come forward or nothing
    // answered, and the caller shows kAlreadyRunningNotice.
    virtual bool bring_running_forward() = 0;
};

}  // namespace kovrel::platform
