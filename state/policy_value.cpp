/*
 * Reads single typed values of the machine policy key by path, in the 64-bit view. A missing value
 * becomes none; any other registry failure becomes a runtime_error named after the value, which
 * ReadMachinePolicy catches.
 */
#include "state/policy_value.h"

#include <stdexcept>
#include <vector>

#include "foundation/text_conversion.h"

namespace ostrel {
namespace {

constexpr os::RootKey LocalMachine = os::RootKey::HkeyLocalMachine;

}  // namespace

std::string NameOf(const PolicyValue& value) { return ToUtf8(std::u16string(value.name)); }

std::optional<std::uint32_t> ReadPolicyNumber(const PolicyValue& value) {
  std::uint32_t number = 0;
  std::uint32_t size = sizeof number;
  const os::Failure failure =
      os::RegGetValue(LocalMachine, MachinePolicyKey, value.name, os::RrfRtRegDword | os::RrfSubkeyWow6464Key,
                      &number, size);
  // Restricted to REG_DWORD, a value of another type fails here instead of being read as a number.
  if (failure == os::ErrorFileNotFound) return std::nullopt;
  if (failure) throw std::runtime_error(NameOf(value) + " is not a number");
  return number;
}

std::optional<std::string> ReadPolicyText(const PolicyValue& value, std::size_t maximumLength) {
  // Restricted to string values, the read guarantees a terminating zero.
  std::vector<char16_t> buffer(maximumLength);
  // size is in bytes, both going in and coming out; a text too long for the buffer fails. Example:
  // maximumLength 64 gives 128 bytes, and a stored "1.4" returns 8 bytes, four characters with the
  // zero, cut to "1.4".
  std::uint32_t size = static_cast<std::uint32_t>(buffer.size() * sizeof(char16_t));
  const os::Failure failure = os::RegGetValue(LocalMachine, MachinePolicyKey, value.name,
                                              os::RrfRtRegSz | os::RrfSubkeyWow6464Key, buffer.data(), size);
  if (failure == os::ErrorFileNotFound) return std::nullopt;
  if (failure) throw std::runtime_error(NameOf(value) + " is not a short text");
  std::u16string_view stored(buffer.data(), size / sizeof(char16_t));
  return ToUtf8(std::u16string(stored.substr(0, stored.find(u'\0'))));
}

}  // namespace ostrel
