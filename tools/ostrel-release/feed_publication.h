// A signed release put into a feed directory: the directory's ledger of
// published installers, the installer, release.json and release.sig, in
// that order, so the ledger never misses an installer the directory served
// and the new metadata never names an installer that is not there.
#pragma once

#include <filesystem>
#include <string>

#include "release/release_metadata.h"
#include "tools/ostrel-release/feed_directory.h"

namespace ostrel {

struct SignedRelease {
  std::string document;               // release.json
  std::string signature;              // release.sig
  ReleaseMetadata release;            // as the updater verified the two
  std::filesystem::path installer;    // the file release.json describes
};

// Refuses a version not newer than the release the directory holds (unless
// allowOlder; the directory's release counts only once it verifies with
// the key) and an installer name the directory's ledger binds to other
// bytes; then writes, or in a dry run describes, the feed. The copy of the
// installer is verified against release.json before anything is renamed.
void PublishSignedRelease(const SignedRelease& signedRelease, const Ed25519PublicKey& publicKey,
                          const std::filesystem::path& directory, bool allowOlder, const FileWriter& writer);

}  // namespace ostrel
