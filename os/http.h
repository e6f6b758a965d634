// HTTPS requests through WinHTTP: a session, a connection to one server and
// one request on it, each an HINTERNET that the caller owns.
//
// The calls that wait on the network (the send, which also resolves the
// name, connects and negotiates TLS; the wait for the response headers;
// each read of the body) return when their operation ends or the service's
// stop event is set, whichever comes first. A stop, set before the call or
// during it, ends the call at once with ErrorWinHttpOperationCancelled; the
// request can then only be closed. Underneath, the session is asynchronous,
// so no call blocks a thread that a stop could not free.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/error_code.h"
#include "os/owned_value.h"

namespace ostrel::os {

inline constexpr std::uint32_t WinHttpAccessTypeNoProxy = 1;
inline constexpr std::uint32_t WinHttpAccessTypeNamedProxy = 3;
inline constexpr std::uint32_t WinHttpAccessTypeAutomaticProxy = 4;
inline constexpr std::uint32_t WinHttpAuthTargetProxy = 1;
inline constexpr std::uint32_t WinHttpAuthSchemeNtlm = 0x2;
inline constexpr std::uint32_t WinHttpAuthSchemeNegotiate = 0x10;
inline constexpr std::uint32_t WinHttpFlagSecure = 0x00800000;
inline constexpr std::uint32_t WinHttpOptionRedirectPolicy = 88;
inline constexpr std::uint32_t WinHttpOptionRedirectPolicyNever = 0;
inline constexpr std::uint32_t WinHttpQueryStatusCode = 19;
inline constexpr std::uint32_t WinHttpQueryContentLength = 5;
inline constexpr std::uint32_t WinHttpQueryContentRange = 53;
inline constexpr std::uint32_t WinHttpQueryRetryAfter = 36;
inline constexpr std::uint32_t WinHttpQueryFlagNumber = 0x20000000;
inline constexpr std::uint16_t InternetDefaultHttpsPort = 443;
inline constexpr std::uint32_t HttpStatusOk = 200;
inline constexpr std::uint32_t HttpStatusPartialContent = 206;
inline constexpr std::uint32_t HttpStatusProxyAuthenticationRequired = 407;

inline constexpr ErrorCode ErrorWinHttpTimeout = 12002;
inline constexpr ErrorCode ErrorWinHttpOperationCancelled = 12017;
inline constexpr ErrorCode ErrorWinHttpConnectionError = 12030;
inline constexpr ErrorCode ErrorWinHttpHeaderNotFound = 12150;
inline constexpr ErrorCode ErrorWinHttpSecureChannelError = 12157;
inline constexpr ErrorCode ErrorWinHttpSecureFailure = 12175;
inline constexpr ErrorCode ErrorWinHttpUnableToDownloadScript = 12167;

// WinHttpCloseHandle. A failure is dropped: nothing can be done about it.
void WinHttpCloseHandle(std::uintptr_t handle) noexcept;

// The owner of an HINTERNET.
using InternetHandle = OwnedValue<WinHttpCloseHandle>;

// WinHttpOpen(userAgent, accessType, proxyName, proxyBypass, flags), made
// asynchronous underneath whatever the flags say; an empty proxy name or
// bypass list is none.
[[nodiscard]] Failure WinHttpOpen(std::u16string_view userAgent, std::uint32_t accessType,
                                  std::u16string_view proxyName, std::u16string_view proxyBypass,
                                  std::uint32_t flags, InternetHandle& session);

// WINHTTP_PROXY_INFO's members, the strings empty where it has none.
struct WinHttpProxyInfo {
  std::uint32_t accessType = 0;
  std::u16string proxy;
  std::u16string proxyBypass;
};

// WinHttpGetProxyForUrl(a session of its own, url, the proxy script at
// autoConfigUrl): the proxy the script names for the URL. The script is
// fetched and run synchronously, so the call runs on a thread of its own
// that a stop leaves behind: a stop, set before the call or during it, ends
// it at once with ErrorWinHttpOperationCancelled.
[[nodiscard]] Failure WinHttpGetProxyForUrl(std::u16string_view url, std::u16string_view autoConfigUrl,
                                            WinHttpProxyInfo& info);

// WinHttpSetTimeouts, in milliseconds.
[[nodiscard]] Failure WinHttpSetTimeouts(const InternetHandle& handle, int resolveTimeout, int connectTimeout,
                                         int sendTimeout, int receiveTimeout);

// WinHttpConnect(session, serverName, serverPort, 0).
[[nodiscard]] Failure WinHttpConnect(const InternetHandle& session, std::u16string_view serverName,
                                     std::uint16_t serverPort, InternetHandle& connection);

// WinHttpOpenRequest with the default HTTP version, no referrer and the
// default accept types.
[[nodiscard]] Failure WinHttpOpenRequest(const InternetHandle& connection, std::u16string_view verb,
                                         std::u16string_view objectName, std::uint32_t flags, InternetHandle& request);

// WinHttpSetOption with a DWORD value.
[[nodiscard]] Failure WinHttpSetOption(const InternetHandle& handle, std::uint32_t option, std::uint32_t value);

// WinHttpSendRequest with the extra headers (their length computed by the
// system) and no request body; waits until it is sent (or a stop).
[[nodiscard]] Failure WinHttpSendRequest(const InternetHandle& request, std::u16string_view headers);

// WinHttpReceiveResponse: waits for the response headers (or a stop).
[[nodiscard]] Failure WinHttpReceiveResponse(const InternetHandle& request);

// WinHttpQueryHeaders of one header as a number (infoLevel carries
// WinHttpQueryFlagNumber).
[[nodiscard]] Failure WinHttpQueryHeaders(const InternetHandle& request, std::uint32_t infoLevel,
                                          std::uint32_t& number);

// WinHttpQueryHeaders of one header as text; ErrorWinHttpHeaderNotFound
// when the response has none.
[[nodiscard]] Failure WinHttpQueryHeaderText(const InternetHandle& request, std::uint32_t infoLevel,
                                             std::u16string& text);

// WinHttpQueryAuthSchemes after a response that asks for credentials: the
// schemes offered, the first of them and whether the server or the proxy
// (WinHttpAuthTargetProxy) asks. Fails when nobody asked.
[[nodiscard]] Failure WinHttpQueryAuthSchemes(const InternetHandle& request, std::uint32_t& supportedSchemes,
                                              std::uint32_t& firstScheme, std::uint32_t& authTarget);

// WinHttpSetCredentials(request, authTarget, authScheme, no user name, no
// password): the logged-on account's own credentials, for the NTLM and
// Negotiate schemes, are sent with the request's next send.
[[nodiscard]] Failure WinHttpSetDefaultCredentials(const InternetHandle& request, std::uint32_t authTarget,
                                                   std::uint32_t authScheme);

// Whether the response arrived over a TLS session with the server:
// WinHttpQueryOption(WINHTTP_OPTION_SERVER_CERT_CONTEXT) succeeds. A proxy's
// own answer to the tunnel's CONNECT has none.
bool WinHttpHasServerCertificate(const InternetHandle& request);

// WinHttpReadData into the buffer, waiting for data (or a stop); bytesRead
// 0 means the body has ended.
[[nodiscard]] Failure WinHttpReadData(const InternetHandle& request, std::span<char> buffer, std::uint32_t& bytesRead);

}  // namespace ostrel::os
