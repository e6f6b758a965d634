/*
 * Fetches one file of a served feed through libcurl's multi interface, so the caller pulls the
 * body in pieces rather than receiving it all at once. FeedAddress checks a URL and rebuilds the
 * feed's address from its host alone. The constructor configures one easy handle, adds it to a
 * multi handle and pumps until the headers have ended or the transfer has finished, so Status and
 * Location can be read once it returns. Read then pumps on demand. ReceiveBody fills pending_ and
 * pauses the transfer once it is full, Read resumes it when pending_ is drained, and Pump records
 * the transfer's final code in result_.
 */
#include "tools/ostrel-release/feed_file_request.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "tools/ostrel-release/command_line.h"
#include "tools/ostrel-release/served_feed_mismatch.h"

namespace ostrel {
namespace {

constexpr const char* FeedPath = "/updates/native/";
constexpr const char* UserAgent = "Ostrel Native Updater/1";
constexpr const char* NoCacheHeader = "Cache-Control: no-cache";
// The updater's timeouts: 10 s to connect, 15 s for each receive.
constexpr long ConnectTimeoutMilliseconds = 10000;
constexpr long ReceiveTimeoutSeconds = 15;
// Received bytes wait for the reader in at most this many, as the
// updater's 64 KiB buffer does.
constexpr std::size_t PendingLimit = 65536;

template <typename T>
T* Allocated(T* object) {
  // curl's constructors report allocation failure as null. This turns that into bad_alloc before
  // the pointer reaches a unique_ptr or setopt.
  if (object == nullptr) throw std::bad_alloc();
  return object;
}

void InitialiseCurl() {
  // A function-local static runs curl_global_init only once. A failure is remembered and thrown
  // again on every later call.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) throw std::runtime_error("libcurl cannot start");
}

std::string UrlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // Any part curl cannot return, such as a port not written in the URL, reads as empty.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::string FeedAddress(const std::string& url) {
  InitialiseCurl();
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(Allocated(curl_url()), curl_url_cleanup);
  const bool parses = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (!parses || UrlPart(parsed.get(), CURLUPART_SCHEME) != "https" || UrlPart(parsed.get(), CURLUPART_PATH) != FeedPath ||
      !UrlPart(parsed.get(), CURLUPART_PORT).empty() || !UrlPart(parsed.get(), CURLUPART_QUERY).empty() ||
      !UrlPart(parsed.get(), CURLUPART_FRAGMENT).empty() || !UrlPart(parsed.get(), CURLUPART_USER).empty()) {
    throw UsageError("--url must be https://HOST/updates/native/, where the updater reads the feed");
  }
  // Only the host is carried over from the input, so the address is always the fixed scheme, host
  // and feed path.
  return "https://" + UrlPart(parsed.get(), CURLUPART_HOST) + FeedPath;
}

FeedFileRequest::FeedFileRequest(const std::string& feedAddress, const std::string& fileName)
    : easy_(nullptr, curl_easy_cleanup), multi_(nullptr, curl_multi_cleanup), headers_(nullptr, curl_slist_free_all) {
  InitialiseCurl();
  // A query no cache has seen, as the updater's milliseconds since boot are.
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  url_ = feedAddress + fileName;
  // The query changes with every run because steady_clock keeps advancing. url_ keeps the name
  // without it for use in messages.
  std::string target = url_ + "?v=" + std::to_string(now.count());
  easy_.reset(Allocated(curl_easy_init()));
  multi_.reset(Allocated(curl_multi_init()));
  headers_.reset(Allocated(curl_slist_append(nullptr, NoCacheHeader)));
  CURL* easy = easy_.get();
  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are not followed, so a 3xx answer ends the transfer and Location() reports its
  // target.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMilliseconds);
  // An average below 1 byte per second over ReceiveTimeoutSeconds aborts the transfer.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, ReceiveTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ReceiveBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReceiveHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_multi_add_handle(multi_.get(), easy);
  while (!headersEnded_ && !result_) Pump();
  // The loop stops at the blank line after the headers, so the constructor can return while the
  // body is still to come. A transfer that ends first without headers, such as a refused
  // connection, is reported as Unreachable.
  if (!headersEnded_) {
    throw ServedFeedMismatch(ServedFeedFault::Unreachable, "Cannot fetch " + url_ + ": " + Failure());
  }
}

// Detaches the easy handle before the members are destroyed, which happens in reverse order:
// headers_, then multi_, then easy_.
FeedFileRequest::~FeedFileRequest() { curl_multi_remove_handle(multi_.get(), easy_.get()); }

long FeedFileRequest::Status() const {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string FeedFileRequest::Location() const {
  char* location = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location);
  return location ? location : "";
}

std::optional<std::size_t> FeedFileRequest::Read(std::span<char> buffer) {
  while (pending_.empty() && !result_) Pump();
  if (pending_.empty()) {
    // When pending_ is empty and the transfer has ended, a clean end reads as 0 and a failed one
    // as nothing, so a cut transfer is not mistaken for a short body.
    if (*result_ != CURLE_OK) return std::nullopt;
    return 0;
  }
  std::size_t count = std::min(buffer.size(), pending_.size());
  std::memcpy(buffer.data(), pending_.data(), count);
  pending_.erase(0, count);
  // Resumes only once pending_ is empty, since ReceiveBody pauses rather than let more data queue.
  if (pending_.empty() && paused_) {
    paused_ = false;
    curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  }
  return count;
}

std::string FeedFileRequest::Failure() const {
  if (!result_ || *result_ == CURLE_OK) return {};
  // curl's detailed message in the error buffer is preferred; when the buffer is empty, the
  // generic text for the code is used.
  return error_[0] != '\0' ? error_ : curl_easy_strerror(*result_);
}

std::size_t FeedFileRequest::ReceiveBody(char* data, std::size_t size, std::size_t count, void* request) {
  auto* self = static_cast<FeedFileRequest*>(request);
  // The check comes before appending, so pending_ can exceed PendingLimit by up to one chunk.
  // Returning CURL_WRITEFUNC_PAUSE makes curl hold this chunk and deliver it again after resuming.
  if (self->pending_.size() >= PendingLimit) {
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  self->pending_.append(data, size * count);
  return size * count;
}

// Every header line is accepted whole. Only a line of exactly CRLF sets headersEnded_, and once
// set it stays set.
std::size_t FeedFileRequest::ReceiveHeader(char* data, std::size_t size, std::size_t count, void* request) {
  // The blank line that ends the headers.
  if (size * count == 2 && data[0] == '\r' && data[1] == '\n') static_cast<FeedFileRequest*>(request)->headersEnded_ = true;
  return size * count;
}

void FeedFileRequest::Pump() {
  int running = 0;
  curl_multi_perform(multi_.get(), &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) result_ = message->data.result;
  }
  // Waits up to 1000 ms for activity only while the transfer runs and nothing is buffered, so Read
  // never sleeps on data it already holds.
  if (!result_ && running > 0 && pending_.empty()) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
}

}  // namespace ostrel
