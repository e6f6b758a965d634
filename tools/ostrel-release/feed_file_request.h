// One request for a file of a served feed, made as the updater makes it:
// HTTPS only, verified against the system's trust store, at the fixed path
// /updates/native/ on port 443, with the updater's headers and a query that
// no cache can answer, and no redirect followed. The body is read as it
// arrives, through a buffer of bounded size, so an installer is never held
// in memory. Debian's libcurl makes the request.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

// The feed's address from a URL as people give it, https://HOST/updates/native/;
// fails with a UsageError for any other scheme, port, path, query or user.
std::string FeedAddress(const std::string& url);

class FeedFileRequest {
 public:
  // Sends the request for the file at the feed's address and waits for the
  // answer's headers; fails with FeedUnreachable when no answer comes.
  FeedFileRequest(const std::string& feedAddress, const std::string& fileName);
  ~FeedFileRequest();
  FeedFileRequest(const FeedFileRequest&) = delete;
  FeedFileRequest& operator=(const FeedFileRequest&) = delete;

  const std::string& Url() const { return url_; }
  long Status() const;
  // Where a redirect points, empty when the answer is none.
  std::string Location() const;

  // The body's next bytes: how many, 0 at its end, nothing when the transfer
  // failed (Failure() then says why).
  std::optional<std::size_t> Read(std::span<char> buffer);
  std::string Failure() const;

 private:
  static std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* request);
  static std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* request);
  void Pump();

  std::string url_;
  std::unique_ptr<CURL, void (*)(CURL*)> easy_;
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi_;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_;
  char error_[CURL_ERROR_SIZE] = {};
  std::string pending_;  // received and not read yet
  bool paused_ = false;
  bool headersEnded_ = false;
  std::optional<CURLcode> result_;  // once the transfer has ended
};

}  // namespace ostrel
