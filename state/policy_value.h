// A value of the machine policy's key, under HKEY_LOCAL_MACHINE in the
// 64-bit view, where Group Policy writes it, and its reads. The key and the
// values' names are spelled only in the policy headers (machine_policy.h,
// proxy_policy.h); the administrative template, ostrel-update.admx, defines
// the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/registry.h"

namespace ostrel {

inline constexpr std::u16string_view MachinePolicyKey = u"SOFTWARE\\Policies\\Ostrel\\Update";

// A value of MachinePolicyKey and the registry type it has.
struct PolicyValue {
  std::u16string_view name;
  std::uint32_t type;
};

// The value's name in UTF-8, as a history line says it.
std::string NameOf(const PolicyValue& value);

// The value's number, or none when it is missing. Fails with "<name> is not
// a number" when it is there but no REG_DWORD.
std::optional<std::uint32_t> ReadPolicyNumber(const PolicyValue& value);

// The value's text, or none when it is missing. Fails with "<name> is not a
// short text" when it is there but no REG_SZ of fewer than maximumLength
// characters.
std::optional<std::string> ReadPolicyText(const PolicyValue& value, std::size_t maximumLength);

}  // namespace ostrel
