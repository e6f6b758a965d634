// What the history tells of one service run's checks of the feed, so that
// an administrator can tell a quiet machine from a broken one: the outcome
// of the run's first check ("First check: newest release 1.2.0, installed
// 1.1.0", or its failure), each failure that says something other than the
// last one recorded ("Check failed: ..."), and the first pass that ends
// without a failure after one ("Check recovered: newest release ...,
// installed ..."). A failure repeated pass after pass takes one line.
#pragma once

#include <string>
#include <string_view>

#include "state/history_notice.h"

namespace ostrel {

class CheckHistory {
 public:
  // The pass verified the feed's newest release; the run's first pass says
  // so, with the version installed. Fails as ReadInstalledVersion does,
  // which the check reads next anyway.
  void Found(std::string_view newestVersion);

  // The pass failed with the message, which the status shows.
  void Failed(std::string_view failure);

  // The pass is over, whether it failed or not.
  void Ended();

 private:
  HistoryNotice failure_{HistoryRole::Service};
  // "newest release <version>, installed <version>", as the last pass that
  // could tell it found.
  std::string found_;
  bool passFailed_ = false;
  bool anyPassEnded_ = false;
};

}  // namespace ostrel
