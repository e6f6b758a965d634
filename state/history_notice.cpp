/*
 * Keeps the last event and failure recorded, so a repeat of exactly that pair writes nothing until
 * Clear forgets it.
 */
#include "state/history_notice.h"

#include <utility>

namespace ostrel {

void HistoryNotice::Record(std::string_view event, std::string_view failure) {
  if (last_ && last_->event == event && last_->failure == failure) return;
  RecordHistory(role_, event, failure);
  last_ = Recorded{std::string(event), std::string(failure)};
}

bool HistoryNotice::Clear() { return std::exchange(last_, std::nullopt).has_value(); }

}  // namespace ostrel
