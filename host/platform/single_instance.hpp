// Platform service: one program per data folder. Two programs on one store would overwrite each
// other's cahiers whole, so a second start on the same data folder touches nothing: it brings the
// running window forward where the desktop allows it, or else says that the program is open
// already, and ends with status 0. Programs on different data folders run side by side.
#pragma once

#include <string_view>

namespace kovrel::platform {

// What a second start says when it cannot bring the running window forward.
inline constexpr std::string_view kAlreadyRunningNotice = "Kovrel مفتوح بالفعل.";

// What a start says when it cannot claim the data folder; the folder's path follows on a line of
// its own.
inline constexpr std::string_view kDataFolderUnavailableNotice =
    "تعذّر على Kovrel حجز مجلد بياناته، فلم يُفتح حتى لا يكتب برنامجان في الدفاتر نفسها. "
    "تأكّد من أن المجلد موجود وأنه يمكن الكتابة فيه، ثم أعد تشغيل Kovrel.";

class SingleInstance {
  public:
    virtual ~SingleInstance() = default;

    enum class Claim {
        first,            // this program now holds the data folder, until it ends
        already_running,  // another program holds it
        unavailable,      // the folder cannot be claimed at all (it cannot be created or locked)
    };

    // Claims the data folder for this run. After `unavailable` the program must not open the store:
    // nothing would keep a second program off it.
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
