/*
 * Drives a WinHTTP client against a test feed server on localhost. Constructing a FeedRequest
 * opens a session, a connection to the default HTTPS port and a secure GET for one target. Send
 * must then run before Status or ReadBody. Control targets on the same server switch its
 * certificate and return the requests it has recorded.
 */
#include "feed/feed_client.h"

#include <gtest/gtest.h>

namespace ostrel::test {

FeedRequest::FeedRequest(std::u16string_view target) {
  EXPECT_EQ(os::WinHttpOpen(u"Ostrel feed test", os::WinHttpAccessTypeAutomaticProxy, u"", u"", 0, session), std::nullopt);
  EXPECT_EQ(os::WinHttpConnect(session, u"localhost", os::InternetDefaultHttpsPort, connection), std::nullopt);
  EXPECT_EQ(os::WinHttpOpenRequest(connection, u"GET", target, os::WinHttpFlagSecure, request), std::nullopt);
}

os::Failure FeedRequest::Send() {
  if (const os::Failure failure = os::WinHttpSendRequest(request, u"")) return failure;
  return os::WinHttpReceiveResponse(request);
}

std::uint32_t FeedRequest::Status() {
  std::uint32_t status = 0;
  EXPECT_EQ(os::WinHttpQueryHeaders(request, os::WinHttpQueryStatusCode | os::WinHttpQueryFlagNumber, status),
            std::nullopt);
  return status;
}

std::string FeedRequest::ReadBody() {
  std::string body;
  char buffer[65536];
  for (;;) {
    std::uint32_t read = 0;
    const os::Failure failure = os::WinHttpReadData(request, buffer, read);
    EXPECT_EQ(failure, std::nullopt);
    // A read of zero bytes ends the body, and a failed read returns what was read so far.
    if (failure || read == 0) return body;
    body.append(buffer, read);
  }
}

// ASSERT here returns only from this helper, so a refused control request does not stop the
// calling test.
void FeedRequest::PresentUntrustedCertificateNext() {
  FeedRequest control(u"/feed-control/untrusted-certificate");
  ASSERT_EQ(control.Send(), std::nullopt);
  ASSERT_EQ(control.Status(), 200u);
}

std::string FeedPattern(std::size_t count) {
  std::string pattern(count, '\0');
  // Bytes cycle through 0 to 250, so index 251 holds 0 again and index 252 holds 1.
  for (std::size_t index = 0; index < count; ++index) pattern[index] = static_cast<char>(index % 251);
  return pattern;
}

std::string RecordedFeedRequests() {
  FeedRequest control(u"/feed-control/requests");
  EXPECT_EQ(control.Send(), std::nullopt);
  return control.ReadBody();
}

}  // namespace ostrel::test
