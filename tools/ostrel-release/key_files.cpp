/*
 * Writes and reads the release key's files. GenerateKeyFiles checks both paths before making a
 * key, then writes the private PEM and the public key's hex text. The readers check the private
 * file's permissions, or parse and vet the public key, before returning anything.
 */
#include "tools/ostrel-release/key_files.h"

#include <cctype>
#include <charconv>

#include "foundation/failure.h"
#include "foundation/hex_text.h"
#include "release/ed25519_public_key.h"
#include "tools/ostrel-release/local_file.h"
#include "tools/ostrel-release/release_signing.h"

namespace ostrel {
namespace {

constexpr std::uint64_t KeyFileLimit = 4096;

std::string ReadKeyFile(const std::filesystem::path& path) {
  return ReadLocalFile(path, KeyFileLimit, {"Key file is empty or too large", "Key file cannot be read"});
}

std::string PublicKeyText(const Ed25519PublicKey& key) { return HexText(key) + '\n'; }

// Trailing whitespace, such as the line break PublicKeyText adds, is dropped. Leading whitespace
// is kept, so it fails the length or digit checks.
Ed25519PublicKey ParsePublicKeyText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  Ed25519PublicKey key;
  // Two hex digits per key byte, so 64 for a 32-byte key. from_chars accepts upper and lower case.
  Require(text.size() == key.size() * 2, "Invalid release public key");
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char* digits = text.data() + i * 2;
    auto [end, error] = std::from_chars(digits, digits + 2, key[i], 16);
    Require(error == std::errc() && end == digits + 2, "Invalid release public key");
  }
  Require(IsStrongEd25519PublicKey(key), "Release key is of small order or off the curve");
  return key;
}

}  // namespace

std::optional<Ed25519PublicKey> GenerateKeyFiles(const std::filesystem::path& privateKey,
                                                 const std::filesystem::path& publicKey, const FileWriter& writer) {
  for (const auto& path : {privateKey, publicKey}) {
    // Both paths are checked before a key is generated, so a refusal writes neither file.
    Require(!std::filesystem::exists(std::filesystem::symlink_status(path)), "Key file already exists");
    RequireCanCreate(path);
  }
  if (writer.DryRun()) return std::nullopt;
  ReleaseKeyPair pair = GenerateReleaseKey();
  writer.WriteNew(privateKey, pair.privateKeyPem, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  try {
    writer.WriteNew(publicKey, PublicKeyText(pair.publicKey), std::filesystem::perms(0644));
  } catch (...) {
    // If the public key cannot be written, the private key is removed. This happens, for example,
    // when both options name the same path and the second WriteNew finds it taken.
    std::filesystem::remove(privateKey);
    throw;
  }
  return pair.publicKey;
}

// Like ssh, the tool signs only with a key file that nobody but its owner
// can read or change.
std::string ReadPrivateKeyFile(const std::filesystem::path& path) {
  constexpr auto OthersAccess = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
  // status follows symlinks, so the target's mode is what counts. Modes 0600 and 0400 pass, while
  // 0640 fails.
  Require((std::filesystem::status(path).permissions() & OthersAccess) == std::filesystem::perms::none,
          "Private key file is accessible to group or others");
  return ReadKeyFile(path);
}

Ed25519PublicKey ReadPublicKeyFile(const std::filesystem::path& path) { return ParsePublicKeyText(ReadKeyFile(path)); }

}  // namespace ostrel
