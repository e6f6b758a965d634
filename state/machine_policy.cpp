/*
 * Reads the machine policy from the registry and answers whether a release may be installed under
 * it. ReadMachinePolicy opens the key only to tell an absent key from an unreadable one;
 * ReadFollowedPolicy then checks the key's ACL and reads each value. A standard failure on that
 * path, but bad_alloc, discards the whole policy for the default, with its reason in ignored. A
 * proxy failure alone goes to proxyIgnored.
 */
#include "state/machine_policy.h"

#include <charconv>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "foundation/failure.h"
#include "release/release_version.h"
#include "security/object_acl.h"

namespace ostrel {
namespace {

constexpr os::RootKey LocalMachine = os::RootKey::HkeyLocalMachine;
constexpr std::size_t MaximumPrefixNumbers = 3;
constexpr std::size_t MaximumPrefixLength = 64;

// The numbers of the prefix, a trailing dot dropped; fails unless there are
// one to three, each of digits only.
std::vector<std::uint32_t> PrefixNumbers(std::string_view prefix) {
  if (prefix.ends_with('.')) prefix.remove_suffix(1);
  std::vector<std::uint32_t> numbers;
  while (true) {
    const std::string_view part = prefix.substr(0, prefix.find('.'));
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    // A fourth number fails here, before it is pushed, and a number too large for 32 bits fails
    // through from_chars. Example: "1.4." becomes "1.4" and yields {1, 4}; "1..4" fails on its
    // empty part.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
        numbers.size() == MaximumPrefixNumbers) {
      throw std::runtime_error(NameOf(TargetVersionPrefixPolicy) + " is not a version prefix");
    }
    numbers.push_back(number);
    if (part.size() == prefix.size()) return numbers;
    prefix.remove_prefix(part.size() + 1);
  }
}

MachinePolicy ReadFollowedPolicy() {
  ValidateRegistryKeyAcl(MachinePolicyKey);
  MachinePolicy policy;
  policy.updatesEnabled = ReadPolicyNumber(UpdatesEnabledPolicy).value_or(1) != 0;
  std::string prefix = ReadPolicyText(TargetVersionPrefixPolicy, MaximumPrefixLength).value_or("");
  if (!prefix.empty()) {
    // Called only to fail on a bad prefix; the stored prefix then loses its trailing dot, so
    // Admits and HeldMessage see "1.4", not "1.4.".
    PrefixNumbers(prefix);
    if (prefix.ends_with('.')) prefix.pop_back();
    policy.targetVersionPrefix = prefix;
  }
  try {
    policy.proxy = ReadProxyPolicy();
  } catch (const std::runtime_error& failure) {
    policy.proxyIgnored = std::string("Proxy policy ignored: ") + failure.what();
  }
  return policy;
}

}  // namespace

bool MachinePolicy::Admits(std::string_view releaseVersion) const {
  // Parsed before the prefix is looked at, so a malformed version fails even when every release is
  // admitted.
  const ReleaseVersion version = ParseReleaseVersion(releaseVersion);
  if (targetVersionPrefix.empty()) return true;
  const std::uint32_t released[] = {version.major, version.minor, version.patch};
  const std::vector<std::uint32_t> held = PrefixNumbers(targetVersionPrefix);
  // The prefix holds at most three numbers, so index stays within major, minor and patch. Example:
  // prefix "1.4" admits 1.4.7 and refuses 1.5.0 on its second number.
  for (std::size_t index = 0; index < held.size(); ++index) {
    if (held[index] != released[index]) return false;
  }
  return true;
}

std::string MachinePolicy::HeldMessage() const {
  return "Held at version " + targetVersionPrefix + " by machine policy";
}

std::optional<std::string> MachinePolicy::RefusalOf(std::string_view releaseVersion) const {
  if (!updatesEnabled) return UpdatesTurnedOffMessage;
  if (!Admits(releaseVersion)) return HeldMessage();
  return std::nullopt;
}

MachinePolicy ReadMachinePolicy() {
  os::RegistryKey key;
  const os::Failure opened =
      os::RegOpenKeyEx(LocalMachine, MachinePolicyKey, os::KeyQueryValue | os::KeyWow6464Key, key);
  // An absent key is the plain default, with nothing in ignored.
  if (opened == os::ErrorFileNotFound) return MachinePolicy{};
  try {
    if (opened) RaiseLastError("Open machine policy", *opened);
    return ReadFollowedPolicy();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    return MachinePolicy{true, "", std::string("Machine policy ignored: ") + failure.what(), {}, {}};
  }
}

}  // namespace ostrel
