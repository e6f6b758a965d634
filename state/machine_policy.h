// Machine policy: what the administrator of a machine decides about its
// updates, under MachinePolicyKey (policy_value.h). The names below and in
// proxy_policy.h are the only place they are spelled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/registry.h"
#include "state/policy_value.h"
#include "state/proxy_policy.h"

namespace ostrel {

// 0 turns updates off; any other number, or no value, leaves them on.
inline constexpr PolicyValue UpdatesEnabledPolicy{u"UpdatesEnabled", os::RegDword};
// Keeps the machine on the releases whose version starts with the numbers
// given: "1.4." (or "1.4") admits 1.4.0 and 1.4.7-beta.1, not 1.5.0. Empty or
// no value: every release.
inline constexpr PolicyValue TargetVersionPrefixPolicy{u"TargetVersionPrefix", os::RegSz};

inline constexpr const char* UpdatesTurnedOffMessage = "Updates are turned off by machine policy";

struct MachinePolicy {
  bool updatesEnabled = true;
  // One to three numbers joined by dots, without a trailing dot; empty: none.
  std::string targetVersionPrefix;
  // Why the key, present, was not followed, as a history line says it;
  // empty when it was followed or is absent.
  std::string ignored;
  // How the service reaches the update server: the system's automatic
  // proxy unless the proxy policies name another way.
  ProxyPolicy proxy;
  // Why the proxy policies, present, were not followed (the proxy is then
  // the automatic one, and the rest of the policy still followed); empty
  // when they were followed or are absent.
  std::string proxyIgnored;

  // Whether the release version is within the prefix. Fails with the
  // failures of ParseReleaseVersion.
  bool Admits(std::string_view releaseVersion) const;
  // "Held at version <prefix> by machine policy".
  std::string HeldMessage() const;
  // Why the release may not be installed now: UpdatesTurnedOffMessage, or
  // HeldMessage() for a release outside the prefix; nothing when it may.
  // Fails as Admits does.
  std::optional<std::string> RefusalOf(std::string_view releaseVersion) const;
};

// The policy as it stands now. A missing key or value is the default. A key
// that does not pass ValidateRegistryKeyAcl, or a value of another type, too
// long, or (the prefix) not one to three numbers, is not followed: the
// policy is then the default as a whole, with the reason in "ignored". Proxy
// policies that name no proxy (ReadProxyPolicy) leave the automatic proxy,
// with the reason in "proxyIgnored". Never
// fails but for a failure to allocate memory: a policy only holds updates
// back, so one nobody can vouch for is never a reason to.
MachinePolicy ReadMachinePolicy();

}  // namespace ostrel
