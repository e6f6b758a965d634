/*
 * Fakes the WinHTTP calls over the machine's FakeHttp state. Each call records its arguments for
 * tests and may return a failure injected under its operation name. Handles are consecutive
 * numbers whose kinds are tracked in open, opened and closed. Calls that wait on the server go
 * through Wait, which honours the stop event and scripted stalls. WinHttpReceiveResponse builds
 * the current response from scripted responses, a proxy challenge or a connection closed at the
 * server, and applies any Range header. The header, auth and read calls then read that one shared
 * response, so only the most recent request's answer is modelled.
 */
#include "os/http.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fake_os/fake_machine.h"

namespace ostrel::os {
namespace {

using fake::Machine;

// What WinHttpQueryAuthSchemes fails with when nobody asked for credentials.
constexpr ErrorCode ErrorInvalidOperation = 4317;

fake::FakeHttp& Http() { return fake::Machine().http; }

// Failures are looked up by operation name; a name with no entry succeeds.
Failure InjectedFailure(const char* operation) {
  auto failure = Http().failures.find(operation);
  if (failure == Http().failures.end()) return std::nullopt;
  return failure->second;
}

// A call that waits on the server: cancelled by a stop, or stalled until a
// stop or the timeout ends it.
Failure Wait(const char* operation) {
  // A stop that is already set cancels the call before any stall or injected failure.
  if (Machine().stopEvent.value_or(false)) return ErrorWinHttpOperationCancelled;
  if (!Http().stalls.contains(operation)) return InjectedFailure(operation);
  // The hook lets a test set the stop event while the call stalls. A stall then ends as cancelled
  // if the stop is set, and as a timeout if it is not.
  if (Http().whileStalled) Http().whileStalled(operation);
  return Machine().stopEvent.value_or(false) ? ErrorWinHttpOperationCancelled : ErrorWinHttpTimeout;
}

// The first byte a "Range: bytes=N-" header among the request's headers
// asks for.
std::optional<std::size_t> RangeStart(std::u16string_view headers) {
  constexpr std::u16string_view prefix = u"Range: bytes=";
  const std::size_t at = headers.find(prefix);
  if (at == std::u16string_view::npos) return std::nullopt;
  std::size_t start = 0;
  // Reads decimal digits up to the dash or the end of the headers. For "Range: bytes=1024-", start
  // goes 1, 10, 102, 1024.
  for (std::size_t index = at + prefix.size(); index < headers.size() && headers[index] != u'-'; ++index) {
    start = start * 10 + (headers[index] - u'0');
  }
  return start;
}

// Widens each char to one UTF-16 unit, so it only suits ASCII text.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

Failure OpenHandle(const char* operation, const char* kind, InternetHandle& handle) {
  // An injected failure issues no handle and does not advance nextHandle.
  if (const Failure error = InjectedFailure(operation)) return error;
  std::uintptr_t value = Http().nextHandle++;
  Http().open[value] = kind;
  Http().opened.push_back(kind);
  handle = InternetHandle(value);
  return std::nullopt;
}

}  // namespace

void WinHttpCloseHandle(std::uintptr_t handle) noexcept {
  auto open = Http().open.find(handle);
  if (open == Http().open.end()) return;  // the machine was reset under its owner
  Http().closed.push_back(open->second);
  Http().open.erase(open);
}

Failure WinHttpOpen(std::u16string_view userAgent, std::uint32_t accessType, std::u16string_view proxyName,
                    std::u16string_view proxyBypass, std::uint32_t flags, InternetHandle& session) {
  // The session's parameters are kept so that tests can assert them; the handle may still fail
  // afterwards.
  Http().userAgent = userAgent;
  Http().accessType = accessType;
  Http().proxyName = proxyName;
  Http().proxyBypass = proxyBypass;
  Http().openFlags = flags;
  return OpenHandle("WinHttpOpen", "session", session);
}

Failure WinHttpGetProxyForUrl(std::u16string_view url, std::u16string_view autoConfigUrl, WinHttpProxyInfo& info) {
  // The lookup is recorded before the wait, so cancelled and stalled lookups are still seen.
  // Scripts are found by the auto-config URL, and an unknown one cannot be downloaded.
  Http().proxyLookups.emplace_back(url, autoConfigUrl);
  if (const Failure error = Wait("WinHttpGetProxyForUrl")) return error;
  const auto script = Http().proxyScripts.find(std::u16string(autoConfigUrl));
  if (script == Http().proxyScripts.end()) return ErrorWinHttpUnableToDownloadScript;
  info = script->second;
  return std::nullopt;
}

Failure WinHttpSetTimeouts(const InternetHandle&, int resolveTimeout, int connectTimeout, int sendTimeout,
                           int receiveTimeout) {
  // The timeouts are stored even when an injected failure is then returned.
  Http().timeouts = {resolveTimeout, connectTimeout, sendTimeout, receiveTimeout};
  return InjectedFailure("WinHttpSetTimeouts");
}

Failure WinHttpConnect(const InternetHandle&, std::u16string_view serverName, std::uint16_t serverPort,
                       InternetHandle& connection) {
  Http().serverName = serverName;
  Http().serverPort = serverPort;
  return OpenHandle("WinHttpConnect", "connection", connection);
}

Failure WinHttpOpenRequest(const InternetHandle& connection, std::u16string_view verb, std::u16string_view objectName,
                           std::uint32_t flags, InternetHandle& request) {
  Http().verb = verb;
  // ReceiveResponse uses the last target appended here, that is, the most recently opened
  // request's.
  Http().requestTargets.emplace_back(objectName);
  Http().requestFlags = flags;
  if (const Failure error = OpenHandle("WinHttpOpenRequest", "request", request)) return error;
  // Links the request to its connection so that a connection closed at the server can fail this
  // request's receive.
  Http().connectionOfRequest[request.value()] = connection.value();
  return std::nullopt;
}

Failure WinHttpSetOption(const InternetHandle&, std::uint32_t option, std::uint32_t value) {
  if (const Failure error = InjectedFailure("WinHttpSetOption")) return error;
  // The option is stored only when no failure is injected.
  Http().options[option] = value;
  return std::nullopt;
}

Failure WinHttpSendRequest(const InternetHandle&, std::u16string_view headers) {
  if (const Failure error = Wait("WinHttpSendRequest")) return error;
  // Headers are recorded only once the wait succeeds. ReceiveResponse reads the last entry for its
  // Range header.
  Http().sentHeaders.emplace_back(headers);
  return std::nullopt;
}

Failure WinHttpReceiveResponse(const InternetHandle& request) {
  if (const Failure error = Wait("WinHttpReceiveResponse")) return error;
  // The closure fails one receive: erase removes the connection from the set, so the next request
  // on it proceeds normally.
  if (Http().connectionsClosedAtServer.erase(Http().connectionOfRequest[request.value()]) > 0) {
    return ErrorWinHttpConnectionError;
  }
  if (const auto& proxy = Http().proxyChallenge) {
    const auto scheme = Http().proxySchemeOfRequest.find(request.value());
    // The challenge counts as answered only if the proxy takes machine credentials and this
    // request set proxy credentials whose scheme shares a bit with the challenge's schemes. For
    // example, a set scheme of 0x4 answers a challenge of 0x6.
    const bool answered = proxy->takesMachineCredentials && scheme != Http().proxySchemeOfRequest.end() &&
                          (scheme->second & proxy->schemes) != 0;
    if (!answered) {
      Http().status = HttpStatusProxyAuthenticationRequired;
      Http().authChallenge = {proxy->schemes, WinHttpAuthTargetProxy};
      Http().fromProxy = true;
      Http().body = "proxy authentication required";
      Http().bodyOffset = 0;
      Http().contentRange.reset();
      Http().contentLength.reset();
      Http().retryAfter.reset();
      // Without credentials the response is a 407 from the proxy, which is returned as success
      // unless the challenge is scripted to fail the send.
      return proxy->failsTheSend ? Failure(ErrorWinHttpSecureChannelError) : std::nullopt;
    }
  }
  std::u16string_view target = Http().requestTargets.back();
  // The query string is dropped before the match, so "/file?x=1" finds the response scripted for
  // "/file". An unscripted target gets a 404.
  auto found = Http().responses.find(std::u16string(target.substr(0, target.find(u'?'))));
  const fake::FakeHttpResponse notFound(404, "not found");
  const fake::FakeHttpResponse& response = found == Http().responses.end() ? notFound : found->second;
  Http().status = response.status;
  Http().body = response.body;
  Http().contentRange.reset();
  Http().retryAfter = response.retryAfter;
  Http().authChallenge.reset();
  // Schemes scripted on the response become a server challenge, with target 0.
  if (response.serverAuthSchemes != 0) Http().authChallenge = {response.serverAuthSchemes, 0};
  Http().fromProxy = response.fromProxy;
  Http().dropsAfter = response.dropsAfter;
  Http().endsAfter = response.endsAfter;
  Http().bodyOffset = 0;
  const std::optional<std::size_t> start = RangeStart(Http().sentHeaders.back());
  // A range is honoured only on a 200 whose response does not ignore ranges. For a 10-byte body
  // and start 4, the status becomes 206, the body becomes bytes 4 to 9 and Content-Range is "bytes
  // 4-9/10". A start past the end leaves an empty body.
  if (start && response.status == HttpStatusOk && !response.ignoresRanges) {
    const std::size_t size = response.body.size();
    Http().status = HttpStatusPartialContent;
    Http().body = response.body.substr(std::min(*start, size));
    Http().contentRange = response.contentRange.value_or(
        Utf16("bytes " + std::to_string(*start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size)));
  }
  Http().contentLength.reset();
  // Content-Length follows the body after any range is cut. A chunked response has no length.
  if (!response.chunked) Http().contentLength = Utf16(std::to_string(Http().body.size()));
  return std::nullopt;
}

Failure WinHttpQueryHeaders(const InternetHandle&, std::uint32_t infoLevel, std::uint32_t& number) {
  if (const Failure error = InjectedFailure("WinHttpQueryHeaders")) return error;
  // Only the status code, queried as a number, is answered; any other level is not found.
  if (infoLevel != (WinHttpQueryStatusCode | WinHttpQueryFlagNumber)) return ErrorWinHttpHeaderNotFound;
  number = Http().status;
  return std::nullopt;
}

Failure WinHttpQueryHeaderText(const InternetHandle&, std::uint32_t infoLevel, std::u16string& text) {
  if (const Failure error = InjectedFailure("WinHttpQueryHeaderText")) return error;
  // Only Content-Range, Content-Length and Retry-After are kept; any other level finds nothing.
  const std::optional<std::u16string>& header = infoLevel == WinHttpQueryContentRange    ? Http().contentRange
                                                : infoLevel == WinHttpQueryContentLength ? Http().contentLength
                                                : infoLevel == WinHttpQueryRetryAfter    ? Http().retryAfter
                                                                                         : std::nullopt;
  if (!header) return ErrorWinHttpHeaderNotFound;
  text = *header;
  return std::nullopt;
}

Failure WinHttpQueryAuthSchemes(const InternetHandle&, std::uint32_t& supportedSchemes, std::uint32_t& firstScheme,
                                std::uint32_t& authTarget) {
  if (!Http().authChallenge) return ErrorInvalidOperation;
  supportedSchemes = Http().authChallenge->first;
  // Keeps the lowest set bit; for example, 0x6 gives 0x2.
  firstScheme = supportedSchemes & -supportedSchemes;
  authTarget = Http().authChallenge->second;
  return std::nullopt;
}

Failure WinHttpSetDefaultCredentials(const InternetHandle& request, std::uint32_t authTarget,
                                     std::uint32_t authScheme) {
  Http().credentialsSet.emplace_back(authTarget, authScheme);
  // Proxy credentials are remembered per request so that ReceiveResponse can tell whether the
  // challenge was answered.
  if (authTarget == WinHttpAuthTargetProxy) Http().proxySchemeOfRequest[request.value()] = authScheme;
  return std::nullopt;
}

// A response that came from the proxy has no server certificate.
bool WinHttpHasServerCertificate(const InternetHandle&) { return !Http().fromProxy; }

Failure WinHttpReadData(const InternetHandle&, std::span<char> buffer, std::uint32_t& bytesRead) {
  // The hook sees how many reads came before this one, and the count rises even if this read then
  // fails.
  if (Http().beforeRead) Http().beforeRead(Http().reads);
  ++Http().reads;
  if (const Failure error = Wait("WinHttpReadData")) return error;
  // With a 100-byte body, dropsAfter at 40 and readChunk at 32, the reads return 32 bytes, then 8,
  // then a connection error. Reaching endsAfter instead gives reads of zero bytes that succeed.
  if (Http().dropsAfter && Http().bodyOffset >= *Http().dropsAfter) return ErrorWinHttpConnectionError;
  const std::size_t end =
      std::min({Http().body.size(), Http().dropsAfter.value_or(SIZE_MAX), Http().endsAfter.value_or(SIZE_MAX)});
  std::size_t count = std::min({buffer.size(), Http().readChunk, end - Http().bodyOffset});
  std::memcpy(buffer.data(), Http().body.data() + Http().bodyOffset, count);
  Http().bodyOffset += count;
  bytesRead = static_cast<std::uint32_t>(count);
  return std::nullopt;
}

}  // namespace ostrel::os
