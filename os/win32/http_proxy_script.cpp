// The proxy a proxy script names. WinHttpGetProxyForUrl fetches and runs
// the script synchronously, for as long as the network takes, so it runs on
// a thread of its own while the caller waits for it or for a stop.
#include <memory>
#include <thread>

#include "os/http.h"
#include "os/stop_event.h"
#include "os/win32/stop_event_handle.h"
#include "os/win32/windows_api.h"

#include <winhttp.h>

namespace ostrel::os {
namespace {

// What the caller and the lookup's thread share. The thread owns a
// reference, so a caller gone after a stop leaves it nothing dangling.
struct ProxyLookup {
  ~ProxyLookup() {
    if (done != nullptr) ::CloseHandle(done);
  }

  std::wstring url;
  std::wstring autoConfigUrl;
  HANDLE done = nullptr;  // set once the lookup has ended
  DWORD error = ERROR_SUCCESS;
  WinHttpProxyInfo info;
};

std::u16string TakeGlobalString(LPWSTR text) {
  if (text == nullptr) return {};
  std::u16string taken(win32::Portable(text));
  ::GlobalFree(text);
  return taken;
}

void LookUp(ProxyLookup& lookup) {
  // A session of the lookup's own, which no other request shares.
  HINTERNET session = ::WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    lookup.error = ::GetLastError();
    return;
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = lookup.autoConfigUrl.c_str();
  WINHTTP_PROXY_INFO info{};
  if (::WinHttpGetProxyForUrl(session, lookup.url.c_str(), &options, &info)) {
    lookup.info.accessType = info.dwAccessType;
    lookup.info.proxy = TakeGlobalString(info.lpszProxy);
    lookup.info.proxyBypass = TakeGlobalString(info.lpszProxyBypass);
  } else {
    lookup.error = ::GetLastError();
  }
  ::WinHttpCloseHandle(session);
}

}  // namespace

Failure WinHttpGetProxyForUrl(std::u16string_view url, std::u16string_view autoConfigUrl, WinHttpProxyInfo& info) {
  if (IsStopEventSet()) return ErrorWinHttpOperationCancelled;
  auto lookup = std::make_shared<ProxyLookup>();
  lookup->url = win32::WideString(url);
  lookup->autoConfigUrl = win32::WideString(autoConfigUrl);
  lookup->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (lookup->done == nullptr) return ::GetLastError();
  std::thread([lookup] {
    LookUp(*lookup);
    ::SetEvent(lookup->done);
  }).detach();
  bool stopped = false;
  if (const Failure failure = win32::WaitForEventOrStop(lookup->done, stopped)) return failure;
  if (stopped) return ErrorWinHttpOperationCancelled;
  if (lookup->error != ERROR_SUCCESS) return lookup->error;
  info = lookup->info;
  return std::nullopt;
}

}  // namespace ostrel::os
