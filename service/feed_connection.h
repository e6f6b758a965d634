// The service's way to the update server: one WinHTTP session and one
// connection to the fixed server, kept for as long as the service runs.
// WinHTTP pools the TCP connection, and its TLS session, within the session
// handle, so every request of every pass travels on the connection the first
// one opened, instead of a new connection and TLS handshake per request.
// Through a proxy, that connection is one tunnel, opened once.
#pragma once

#include <string_view>

#include "os/http.h"
#include "state/proxy_policy.h"

namespace ostrel {

// Sent with every feed request.
inline constexpr std::u16string_view FeedUserAgent = u"Ostrel Native Updater/1";
// Where the feed's files are on the update server.
inline constexpr std::u16string_view FeedDirectoryPath = u"/updates/native/";

class FeedConnection {
 public:
  // The connection handle to the update server, port 443, opening the
  // session (the proxy of the policy followed, the feed's timeouts) and the
  // connection when none is open. A proxy script is run when the session
  // opens, for the feed's address. Raises std::runtime_error "Open update
  // connection", "Find proxy with proxy script" or "Connect update server"
  // with the system's code, and "Update check canceled" when the service is
  // told to stop during the script.
  const os::InternetHandle& Handle();

  // Follows the proxy policy from the next session on: a policy other than
  // the one the open session follows closes it.
  void FollowProxyPolicy(const ProxyPolicy& proxy);

  // Whether the open session reaches the server through a proxy the policy
  // named, itself or by its script (what the automatic proxy chose is not
  // known).
  bool ThroughNamedProxy() const { return throughNamedProxy_; }

  // True once a request on the open connection has had its response: a
  // failure of the next one may only mean that the server closed the idle
  // connection meanwhile.
  bool HasAnswered() const { return answered_; }
  void MarkAnswered() { answered_ = true; }

  // Closes the connection and the session, so the next request opens new
  // ones (and WinHTTP a new TCP connection). No request may be open on it.
  void Reopen();

 private:
  void OpenSession();

  ProxyPolicy proxy_;
  bool throughNamedProxy_ = false;
  // Destroyed in reverse order: the connection before the session.
  os::InternetHandle session_;
  os::InternetHandle connection_;
  bool answered_ = false;
};

}  // namespace ostrel
