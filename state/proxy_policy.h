// How the service reaches the update server, as the machine policy's proxy
// values set it. Without them the service uses the system's automatic proxy:
// WinHTTP's settings for the machine and the network's auto-discovery. A
// proxy a user set for himself is never seen, since the service runs as
// LocalSystem and has no user's settings; these values are how an
// administrator points the service at a proxy instead.
#pragma once

#include <string>

#include "os/registry.h"
#include "state/policy_value.h"

namespace ostrel {

// "direct", "auto_detect", "pac_script" or "fixed_servers", in any case.
inline constexpr PolicyValue ProxyModePolicy{u"ProxyMode", os::RegSz};
// With "fixed_servers": WinHTTP's list of proxies, "proxy.example:3128" or
// "https=proxy.example:3128;http=other.example:80".
inline constexpr PolicyValue ProxyServerPolicy{u"ProxyServer", os::RegSz};
// With "pac_script": where the proxy script is fetched, an http or https URL.
inline constexpr PolicyValue ProxyPacUrlPolicy{u"ProxyPacUrl", os::RegSz};
// With "fixed_servers", and optional: the hosts reached without the proxy,
// "<local>;*.example.com".
inline constexpr PolicyValue ProxyBypassListPolicy{u"ProxyBypassList", os::RegSz};

enum class ProxyMode { Automatic, Direct, PacScript, FixedServers };

struct ProxyPolicy {
  ProxyMode mode = ProxyMode::Automatic;
  // FixedServers: the list of proxies and the hosts that bypass them.
  std::string servers;
  std::string bypassList;
  // PacScript: the proxy script's URL.
  std::string pacUrl;

  friend bool operator==(const ProxyPolicy&, const ProxyPolicy&) = default;
};

// The proxy the policy's values name; the automatic proxy when there are
// none. Fails, with the reason as a history line ends it, on values that
// name no proxy: values without a mode, a mode none of the four, a value of
// another type or too long, "pac_script" without an http or https URL,
// "fixed_servers" without a list of proxies, or a list WinHTTP would read
// otherwise than written. Values the mode does not use are left aside.
ProxyPolicy ReadProxyPolicy();

}  // namespace ostrel
