#include "service/check_history.h"

#include "foundation/text_conversion.h"
#include "state/registry_state.h"

namespace ostrel {

void CheckHistory::Found(std::string_view newestVersion) {
  // Only the first pass and a recovery tell it.
  if (anyPassEnded_ && !failure_.HasRecord()) return;
  found_ = "newest release " + std::string(newestVersion) + ", installed " + ToUtf8(ReadInstalledVersion());
  if (!anyPassEnded_) RecordHistory(HistoryRole::Service, "First check: " + found_);
}

void CheckHistory::Failed(std::string_view failure) {
  passFailed_ = true;
  failure_.Record("Check failed", failure);
}

void CheckHistory::Ended() {
  // Once it recovered, the same failure coming back is news again.
  if (!passFailed_ && failure_.Clear()) RecordHistory(HistoryRole::Service, "Check recovered: " + found_);
  passFailed_ = false;
  anyPassEnded_ = true;
}

}  // namespace ostrel
