// The release key's files as keygen writes them: the private key as PKCS #8
// PEM, readable by its owner only, and the public key as 64 hex digits and a
// line break, the form the build's OSTREL_RELEASE_PUBLIC_KEY takes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "release/release_signature.h"
#include "tools/ostrel-release/feed_directory.h"

namespace ostrel {

// Writes a new key pair; refuses to replace either file. Returns the public
// key, or in a dry run nothing, as no key is made.
std::optional<Ed25519PublicKey> GenerateKeyFiles(const std::filesystem::path& privateKey,
                                                 const std::filesystem::path& publicKey, const FileWriter& writer);

// The PEM of a private key file that nobody but its owner can read or change.
std::string ReadPrivateKeyFile(const std::filesystem::path& path);

// The public key of a file as GenerateKeyFiles writes it; refuses a key the
// updater's build would refuse.
Ed25519PublicKey ReadPublicKeyFile(const std::filesystem::path& path);

}  // namespace ostrel
