// A notice that a process may find again and again while its cause lasts:
// the service finds it at every pass, five seconds apart (a check failing on
// a machine offline for a week, a key of the machine policy ignored, a
// release held back). It is recorded in the history when it appears and
// when it says something new, not while it stays the same. Each kind of
// notice is one object with a memory of its own, so that two kinds found in
// turn do not write a line each at every pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/update_history.h"

namespace ostrel {

class HistoryNotice {
 public:
  explicit HistoryNotice(HistoryRole role) : role_(role) {}

  // Records the event with its failure (RecordHistory) unless this notice's
  // last record said exactly the same.
  void Record(std::string_view event, std::string_view failure = {});

  // Whether a record stands that Clear has not forgotten.
  bool HasRecord() const { return last_.has_value(); }

  // Forgets the last record, as its cause has gone, so that the same notice
  // is recorded again should the cause come back. True when there was one.
  bool Clear();

 private:
  struct Recorded {
    std::string event;
    std::string failure;
  };

  HistoryRole role_;
  std::optional<Recorded> last_;
};

}  // namespace ostrel
