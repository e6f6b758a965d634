// Signing where the release is built, and checking a feed directory. Each
// either completes or raises a failure whose message is one line; a failed
// command leaves no file behind.
#pragma once

#include <filesystem>
#include <string>

#include "release/release_metadata.h"
#include "release/release_signature.h"
#include "tools/ostrel-release/feed_directory.h"
#include "tools/ostrel-release/feed_publication.h"

namespace ostrel {

struct SignRequest {
  std::filesystem::path privateKey;
  std::filesystem::path installer;
  std::string version;
  std::filesystem::path directory;
  bool allowOlder = false;               // publish even a version not newer than the feed's
  bool allowNameWithoutVersion = false;  // publish even an installer name that does not end in the version
};

// Makes the directory a complete feed (PublishSignedRelease) from the
// installer: release.json describing it (PrepareRelease), signed with a key
// file private to its owner. Before anything is written, the result passes
// the updater's own verification, so a release the updater would refuse
// fails here with the updater's message.
SignedRelease SignRelease(const SignRequest& request, const FileWriter& writer);

// Verifies a feed directory exactly as the updater does, with the given
// public key instead of the built-in one.
ReleaseMetadata VerifyFeedDirectory(const Ed25519PublicKey& publicKey, const std::filesystem::path& directory);

}  // namespace ostrel
