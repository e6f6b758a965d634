// The feed as the world is served it: release.json, release.sig and the
// installer fetched as the updater fetches them (FeedFileRequest), verified
// with the updater's own checks and a public key, and compared with the
// feed directory they were uploaded from, when one is given. The first
// thing wrong ends the check with a ServedFeedMismatch that says it in words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "release/release_metadata.h"

namespace ostrel {

ReleaseMetadata VerifyServedFeed(const Ed25519PublicKey& publicKey, const std::string& feedAddress,
                                 const std::optional<std::filesystem::path>& directory);

}  // namespace ostrel
