/*
 * Checks a served feed in a fixed order: fetch release.json and release.sig within their limits,
 * compare them with the local directory when one is given, verify the signature, then stream the
 * installer it names through the updater's check. Failures become a ServedFeedMismatch whose fault
 * tells which step broke, except a feed file over its limit, which raises a plain runtime_error.
 * Comparing with the directory before verifying lets a signature failure be blamed on the key
 * rather than on a stale upload.
 */
#include "tools/ostrel-release/served_feed_check.h"

#include <stdexcept>

#include "release/installer_content.h"
#include "tools/ostrel-release/feed_file_request.h"
#include "tools/ostrel-release/local_file.h"
#include "tools/ostrel-release/release_signing.h"
#include "tools/ostrel-release/served_feed_mismatch.h"

namespace ostrel {
namespace {

constexpr long HttpOk = 200;

// The request's answer, when it is the 200 the updater accepts.
void RequireServed(const FeedFileRequest& request) {
  long status = request.Status();
  if (status == HttpOk) return;
  // A non-empty Location marks a redirect, reported apart from other statuses because the updater
  // does not follow it.
  std::string location = request.Location();
  if (!location.empty()) {
    throw ServedFeedMismatch(ServedFeedFault::NotServed,
                             request.Url() + " answers " + std::to_string(status) + " with a redirect to " + location +
                                 ": the updater follows no redirect, so no client gets the release");
  }
  throw ServedFeedMismatch(ServedFeedFault::NotServed, request.Url() + " answers HTTP " + std::to_string(status) +
                                                           ": the updater accepts nothing but 200");
}

// A small feed file, whole, within the most bytes the updater reads of it.
std::string FetchFeedFile(const std::string& feedAddress, const std::string& name, std::size_t limit) {
  FeedFileRequest request(feedAddress, name);
  RequireServed(request);
  std::string content;
  char buffer[4096];
  // Read gives a count per chunk: zero ends the body and returns what arrived, while an empty
  // optional means the transfer failed and falls through to the Unreachable throw below.
  while (std::optional<std::size_t> count = request.Read(buffer)) {
    if (*count == 0) return content;
    content.append(buffer, *count);
    // Checked after each append, so a file of exactly limit bytes passes and one byte more fails
    // as soon as the chunk holding it arrives.
    if (content.size() > limit) {
      throw std::runtime_error("The served " + name + " is longer than the " + std::to_string(limit) +
                               " bytes the updater reads");
    }
  }
  throw ServedFeedMismatch(ServedFeedFault::Unreachable, "Cannot fetch " + request.Url() + ": " + request.Failure());
}

// The served files against the ones uploaded from the directory: a
// difference is an upload that has not happened yet, or a cache that holds
// an older file.
void CompareWithDirectory(const std::string& metadata, const std::string& signature,
                          const std::filesystem::path& directory) {
  // release.json is compared first, so a differing one is OtherMetadata; only when it matches does
  // a differing release.sig count as stale.
  if (metadata != ReadLocalFile(directory / "release.json", ReleaseMetadataLimit)) {
    throw ServedFeedMismatch(ServedFeedFault::OtherMetadata,
                             "The served release.json is not the one in " + directory.string() +
                                 ": upload it again, or invalidate it in the CDN's cache");
  }
  if (signature != ReadLocalFile(directory / "release.sig", ReleaseSignatureLimit)) {
    throw ServedFeedMismatch(ServedFeedFault::StaleSignature,
                             "The served release.sig is stale: release.json is the one in " + directory.string() +
                                 ", release.sig is not; upload it again, or invalidate it in the CDN's cache");
  }
}

ReleaseMetadata VerifyServedMetadata(const std::string& metadata, const std::string& signature,
                                     const Ed25519PublicKey& publicKey, bool comparedWithDirectory) {
  try {
    return VerifyReleaseMetadata(metadata, signature, publicKey);
  } catch (const std::runtime_error& failure) {
    // Only the updater's signature-mismatch message becomes OtherKey; any other failure, such as a
    // document the updater refuses to read, propagates unchanged.
    if (std::string(failure.what()) != "Release signature mismatch") throw;
    std::string key = "the key with fingerprint " + PublicKeyFingerprint(publicKey);
    throw ServedFeedMismatch(ServedFeedFault::OtherKey,
                             comparedWithDirectory
                                 ? "The feed is signed with another key: its release.sig, served and in the feed "
                                   "directory, does not verify its release.json with " + key
                                 : "The served release.sig does not verify the served release.json with " + key +
                                       ": the feed is signed with another key, or its release.sig is stale (give the "
                                       "feed directory to tell which)");
  }
}

// Streams the installer through the updater's own check, counting what
// arrived so that a short one can say how short.
void VerifyServedInstaller(const std::string& feedAddress, const ReleaseMetadata& release) {
  FeedFileRequest request(feedAddress, release.file);
  RequireServed(request);
  std::uint64_t received = 0;
  try {
    VerifyInstallerContent(
        [&request, &received](std::span<char> buffer) {
          std::optional<std::size_t> count = request.Read(buffer);
          // An empty optional is a failed read and adds nothing to the count.
          if (count) received += *count;
          return count;
        },
        release);
  } catch (const std::runtime_error& failure) {
    std::string signedSize = std::to_string(release.size) + " bytes release.json signs";
    std::string served = "The served " + release.file;
    // Comparing what arrived with the signed size picks the message: fewer bytes is a cut
    // transfer, with the request's failure text when it has one; more is an overlong body; equal,
    // as 1000 of 1000, means the right length but other content.
    if (received < release.size) {
      std::string cut = request.Failure().empty() ? "" : " (" + request.Failure() + ")";
      throw ServedFeedMismatch(ServedFeedFault::OtherInstaller, served + " is short: it ended after " +
                                                                     std::to_string(received) + " of the " + signedSize + cut);
    }
    if (received > release.size) {
      throw ServedFeedMismatch(ServedFeedFault::OtherInstaller, served + " is longer than the " + signedSize);
    }
    throw ServedFeedMismatch(ServedFeedFault::OtherInstaller,
                             served + " is not the installer release.json signs: " + failure.what());
  }
}

}  // namespace

ReleaseMetadata VerifyServedFeed(const Ed25519PublicKey& publicKey, const std::string& feedAddress,
                                 const std::optional<std::filesystem::path>& directory) {
  // release.json is fetched before release.sig, so when both are wrong the report concerns
  // release.json.
  std::string metadata = FetchFeedFile(feedAddress, "release.json", ReleaseMetadataLimit);
  std::string signature = FetchFeedFile(feedAddress, "release.sig", ReleaseSignatureLimit);
  if (directory) CompareWithDirectory(metadata, signature, *directory);
  ReleaseMetadata release = VerifyServedMetadata(metadata, signature, publicKey, directory.has_value());
  // The installer is fetched last, after the signature verifies, so its name and size come only
  // from signed metadata.
  VerifyServedInstaller(feedAddress, release);
  return release;
}

}  // namespace ostrel
