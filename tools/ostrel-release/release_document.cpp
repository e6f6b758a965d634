#include "tools/ostrel-release/release_document.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>

#include "foundation/failure.h"
#include "release/release_version.h"
#include "tools/ostrel-release/local_file.h"
#include "tools/ostrel-release/release_signing.h"

namespace ostrel {
namespace {

// Caches keep an installer under its name, and people read the version from
// it: the name ends in the version, as Ostrel-Setup-1.2.3.exe does for
// 1.2.3, and no digit or dot before it makes it part of another version
// (11.2.3, 0.1.2.3).
void RequireVersionInName(const std::string& file, const std::string& version) {
  std::string ending = version + ".exe";
  // A valid installer name starts with "Ostrel-Setup-", so an ending it
  // matches leaves a character before it.
  char before = file.size() > ending.size() ? file[file.size() - ending.size() - 1] : '-';
  if (file.ends_with(ending) && !std::isdigit(static_cast<unsigned char>(before)) && before != '.') return;
  throw std::runtime_error("Installer name " + file + " does not carry version " + version + ": name it Ostrel-Setup-" +
                           ending + " (--allow-name-without-version publishes it anyway)");
}

// A device or a pipe would be read forever or give other bytes each time.
void RequireRegularFile(const std::filesystem::path& path) {
  std::filesystem::file_type type = std::filesystem::status(path).type();
  Require(type != std::filesystem::file_type::not_found, "Installer does not exist");
  Require(type == std::filesystem::file_type::regular, "Installer is not a regular file");
}

// The layout is free, as the signature covers the exact bytes, and chosen
// for people reading the feed.
std::string ReleaseDocument(const std::string& version, const std::string& file, const FileDigest& digest) {
  nlohmann::ordered_json document;
  document["version"] = version;
  document["file"] = file;
  document["size"] = digest.size;
  document["sha512"] = EncodeBase64(digest.sha512);
  document["runtime"] = "chromium-native";
  // Replacing invalid UTF-8 keeps a malformed argument from stopping the
  // serialisation; the updater's checks then refuse it with their message.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace

PreparedRelease PrepareRelease(const std::filesystem::path& installer, const std::string& version,
                               bool allowNameWithoutVersion) {
  ParseReleaseVersion(version);
  std::string file = installer.filename().string();
  ValidateInstallerFileName(file);
  if (!allowNameWithoutVersion) RequireVersionInName(file, version);
  RequireRegularFile(installer);
  std::string document = ReleaseDocument(version, file, DigestLocalInstaller(installer));
  return {document, ReadReleaseMetadata(document)};
}

}  // namespace ostrel
