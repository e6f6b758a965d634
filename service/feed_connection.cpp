/*
 * Keeps one WinHTTP session and one connection to the update server, both opened lazily by Handle.
 * The session follows the proxy policy stored by FollowProxyPolicy, and the connection is made on
 * that session. Reopen drops both handles and the flags derived from them, so the next Handle
 * opens fresh ones under the current policy. FollowProxyPolicy calls Reopen only when the policy
 * differs, so an unchanged policy keeps the pooled connection.
 */
#include "service/feed_connection.h"

#include <string>

#include "build_configuration.h"
#include "foundation/failure.h"
#include "foundation/text_conversion.h"
#include "state/stop_request.h"

namespace ostrel {
namespace {

// These four limits, in milliseconds, are handed to WinHttpSetTimeouts once each session opens.
constexpr int ResolveTimeoutMilliseconds = 10000;
constexpr int ConnectTimeoutMilliseconds = 10000;
constexpr int SendTimeoutMilliseconds = 15000;
constexpr int ReceiveTimeoutMilliseconds = 15000;

// The address a proxy script is asked about: the feed's directory, as
// every request goes there.
std::u16string FeedAddress() {
  std::u16string address = u"https://";
  address += UpdateServerHost;
  address += FeedDirectoryPath;
  return address;
}

// The proxy the policy names, as the session is opened with it.
os::WinHttpProxyInfo SessionProxy(const ProxyPolicy& policy) {
  switch (policy.mode) {
    case ProxyMode::Direct:
      return {os::WinHttpAccessTypeNoProxy, u"", u""};
    case ProxyMode::FixedServers:
      return {os::WinHttpAccessTypeNamedProxy, ToUtf16(policy.servers), ToUtf16(policy.bypassList)};
    case ProxyMode::PacScript: {
      os::WinHttpProxyInfo named;
      if (const os::Failure failure = os::WinHttpGetProxyForUrl(FeedAddress(), ToUtf16(policy.pacUrl), named)) {
        // A cancelled script lookup becomes the stop's failure when a stop was requested;
        // otherwise it raises as any other failure.
        if (*failure == os::ErrorWinHttpOperationCancelled) RequireNoStopRequest();
        RaiseLastError("Find proxy with proxy script", *failure);
      }
      return named;
    }
    case ProxyMode::Automatic:
      break;
  }
  // Automatic, and any mode the switch does not return for, opens with the automatic proxy.
  return {os::WinHttpAccessTypeAutomaticProxy, u"", u""};
}

}  // namespace

const os::InternetHandle& FeedConnection::Handle() {
  // A handle value of 0 means none is open: after construction, or after Reopen.
  if (connection_.value() != 0) return connection_;
  if (session_.value() == 0) OpenSession();
  if (const os::Failure failure =
          os::WinHttpConnect(session_, UpdateServerHost, os::InternetDefaultHttpsPort, connection_)) {
    RaiseLastError("Connect update server", *failure);
  }
  return connection_;
}

void FeedConnection::OpenSession() {
  const os::WinHttpProxyInfo proxy = SessionProxy(proxy_);
  if (const os::Failure failure =
          os::WinHttpOpen(FeedUserAgent, proxy.accessType, proxy.proxy, proxy.proxyBypass, 0, session_)) {
    RaiseLastError("Open update connection", *failure);
  }
  // Set from the access type the session actually opened with, so a proxy script's answer counts
  // only when it gave the named access type.
  throughNamedProxy_ = proxy.accessType == os::WinHttpAccessTypeNamedProxy;
  // Without them WinHTTP would wait far longer; a failure leaves its defaults.
  (void)os::WinHttpSetTimeouts(session_, ResolveTimeoutMilliseconds, ConnectTimeoutMilliseconds,
                               SendTimeoutMilliseconds, ReceiveTimeoutMilliseconds);
}

void FeedConnection::FollowProxyPolicy(const ProxyPolicy& proxy) {
  // An equal policy keeps the session and its pooled connection.
  if (proxy == proxy_) return;
  proxy_ = proxy;
  Reopen();
}

void FeedConnection::Reopen() {
  // The connection is closed before its session.
  connection_ = os::InternetHandle();
  session_ = os::InternetHandle();
  throughNamedProxy_ = false;
  // A fresh connection has answered nothing, so a failed first request on it is not sent again.
  answered_ = false;
}

}  // namespace ostrel
