// What verify --url finds wrong with a served feed, each with an exit status
// of its own, so that a script after an upload can tell what to do: upload
// again, invalidate a cache, fix the server, or sign again.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

enum class ServedFeedFault {
  Unreachable = 3,        // no answer: the server is down, or TLS or the connection failed
  NotServed = 4,          // an answer other than 200: a redirect, 404, 500
  OtherKey = 5,           // release.sig does not verify release.json with the given key
  StaleSignature = 6,     // release.sig is not the feed directory's, while release.json is
  OtherMetadata = 7,      // release.json is not the feed directory's
  OtherInstaller = 8,     // the installer is short, longer, or other bytes than release.json signs
};

struct ServedFeedMismatch : std::runtime_error {
  ServedFeedMismatch(ServedFeedFault fault, const std::string& message) : std::runtime_error(message), fault(fault) {}
  ServedFeedFault fault;
};

}  // namespace ostrel
