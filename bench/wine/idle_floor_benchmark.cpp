// The platform's floor for an idle pass, under Wine: what any program must
// do to learn every five seconds that nothing newer was published, and
// nothing else. Each pass waits five seconds on a kernel object, then GETs
// release.json and release.sig over one kept WinHTTP connection to the
// local feed. wine_measurements.py runs it beside the service and reads the
// CPU time of both from outside:
//   idle_floor_benchmark PASSES
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>

namespace {

constexpr DWORD PauseMilliseconds = 5000;
constexpr const wchar_t* FloorUserAgent = L"Ostrel idle floor";
constexpr const wchar_t* FeedFiles[] = {L"/updates/native/release.json", L"/updates/native/release.sig"};

bool Fetch(HINTERNET connection, const wchar_t* path) {
  HINTERNET request = ::WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  bool fetched = request != nullptr &&
                 ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                 ::WinHttpReceiveResponse(request, nullptr);
  static char buffer[65536];
  DWORD read = 0;
  while (fetched && (fetched = ::WinHttpReadData(request, buffer, sizeof buffer, &read)) && read != 0) {
  }
  if (request != nullptr) ::WinHttpCloseHandle(request);
  return fetched;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int passes = argc > 1 ? _wtoi(argv[1]) : 20;
  const HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HINTERNET session = ::WinHttpOpen(FloorUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? ::WinHttpConnect(session, L"localhost", INTERNET_DEFAULT_HTTPS_PORT, 0) : nullptr;
  if (never == nullptr || connection == nullptr) return 1;
  for (int pass = 0; pass < passes; ++pass) {
    ::WaitForSingleObject(never, PauseMilliseconds);
    for (const wchar_t* file : FeedFiles) {
      if (!Fetch(connection, file)) return 1;
    }
  }
  return 0;
}
