// The dialog log's records (KOVREL_DIALOG_LOG): one JSON line per dialog shown, the same record on
// every platform and in the test host.
#pragma once

#include <optional>
#include <string>

#include "platform/dialogs.hpp"
#include "platform/printer.hpp"
#include "value.hpp"

namespace kovrel {

// `answer`: the file chosen, nothing when cancelled.
Value save_log_record(const platform::SaveDialogOptions& options,
                      const std::optional<std::string>& answer);
Value message_log_record(const platform::MessageDialogOptions& options, bool ok);
// `answer`: the PDF file or printer printed to, nothing when cancelled.
Value print_log_record(platform::PageOrientation orientation,
                       const std::optional<std::string>& answer);

}  // namespace kovrel
