/*
 * Validates the proxy values of the machine policy and builds the ProxyPolicy the service connects
 * through. ReadProxyPolicy reads all four values first, so one of the wrong type or too long fails
 * even when the mode does not use it. The mode then decides which of the others are required and
 * checked. Every refusal is a runtime_error naming the value, which ReadFollowedPolicy turns into
 * proxyIgnored.
 */
#include "state/proxy_policy.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "foundation/ascii_case.h"

namespace ostrel {
namespace {

// Values are read through a buffer of this many characters, so the longest accepted text has 1023.
constexpr std::size_t MaximumProxyValueLength = 1024;
constexpr std::string_view ProxySchemes[] = {"http", "https"};
constexpr char ListSeparator = ';';

bool IsHostCharacter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
         (character >= '0' && character <= '9') || character == '.' || character == '-' || character == '_';
}

bool IsPort(std::string_view text) {
  std::uint32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

// "host", "host:port", "[address]" or "[address]:port".
bool IsHostAndPort(std::string_view text) {
  // The host ends at the first colon unless a bracket opens an address, whose own colons the
  // bracket case handles. Examples: "proxy:8080" splits into "proxy" and ":8080", "[::1]:8080"
  // into "[::1]" and ":8080"; "a:b:c" fails, as "b:c" is no port.
  std::string_view host = text.substr(0, text.find(':'));
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view address = text.substr(1, close - 1);
    // The address is only checked for its characters, not parsed; empty brackets fail.
    if (address.empty() || !std::ranges::all_of(address, [](char character) {
          return character == ':' || character == '.' || IsHostCharacter(character);
        })) {
      return false;
    }
    host = text.substr(0, close + 1);
  } else if (host.empty() || !std::ranges::all_of(host, IsHostCharacter)) {
    return false;
  }
  const std::string_view rest = text.substr(host.size());
  // Anything after the host but a colon and a port, such as "[::1]x", fails.
  return rest.empty() || (rest.starts_with(':') && IsPort(rest.substr(1)));
}

// Takes "<scheme><ending>" off the text's front when it starts with one of
// the proxy schemes so followed.
void DropScheme(std::string_view& text, std::string_view ending) {
  for (const std::string_view scheme : ProxySchemes) {
    if (StartsWithIgnoringAsciiCase(text, scheme) && text.substr(scheme.size()).starts_with(ending)) {
      text.remove_prefix(scheme.size() + ending.size());
      return;
    }
  }
}

// One proxy of WinHTTP's list: [<scheme>=][<scheme>://]<host>[:<port>].
bool IsProxyEntry(std::string_view entry) {
  DropScheme(entry, "=");
  DropScheme(entry, "://");
  return IsHostAndPort(entry);
}

// A host WinHTTP reaches without the proxy: a name or address, "*" standing
// for any part of it, or "<local>" for every name without a dot.
bool IsBypassEntry(std::string_view entry) {
  // Example: "*.example.test" and "[::1]" pass; an entry with a space or a slash fails.
  return EqualIgnoringAsciiCase(entry, "<local>") ||
         (!entry.empty() && std::ranges::all_of(entry, [](char character) {
           return IsHostCharacter(character) || character == '*' || character == ':' || character == '[' ||
                  character == ']';
         }));
}

bool IsListOf(std::string_view list, bool (*isEntry)(std::string_view)) {
  while (true) {
    const std::string_view entry = list.substr(0, list.find(ListSeparator));
    // An empty entry fails, so a leading, trailing or doubled separator refuses the whole list.
    // Example: "a;b" passes, while "a;" fails on its empty second entry.
    if (!isEntry(entry)) return false;
    if (entry.size() == list.size()) return true;
    list.remove_prefix(entry.size() + 1);
  }
}

// The only kind of address WinHTTP fetches a proxy script from, with no
// space or control character WinHTTP would cut it at.
bool IsHttpUrl(std::string_view url) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (StartsWithIgnoringAsciiCase(url, scheme)) {
      const std::string_view rest = url.substr(scheme.size());
      return !rest.empty() && !rest.starts_with('/') &&
             std::ranges::all_of(rest, [](char character) { return character > ' ' && character < '\x7f'; });
    }
  }
  return false;
}

// A value the administrator left empty counts as not set.
std::optional<std::string> ReadProxyValue(const PolicyValue& value) {
  std::optional<std::string> text = ReadPolicyText(value, MaximumProxyValueLength);
  if (text && text->empty()) return std::nullopt;
  return text;
}

[[noreturn]] void Refuse(const PolicyValue& value, const char* reason) {
  // Each reason begins with a space, so the message reads "<name> is missing".
  throw std::runtime_error(NameOf(value) + reason);
}

ProxyMode ModeOf(std::string_view text) {
  constexpr std::pair<std::string_view, ProxyMode> modes[] = {{"direct", ProxyMode::Direct},
                                                              {"auto_detect", ProxyMode::Automatic},
                                                              {"pac_script", ProxyMode::PacScript},
                                                              {"fixed_servers", ProxyMode::FixedServers}};
  for (const auto& [name, mode] : modes) {
    // Mode names match without regard to ASCII case, so "Fixed_Servers" is fixed_servers.
    if (EqualIgnoringAsciiCase(text, name)) return mode;
  }
  Refuse(ProxyModePolicy, " is not direct, auto_detect, pac_script or fixed_servers");
}

}  // namespace

ProxyPolicy ReadProxyPolicy() {
  const std::optional<std::string> mode = ReadProxyValue(ProxyModePolicy);
  const std::optional<std::string> servers = ReadProxyValue(ProxyServerPolicy);
  const std::optional<std::string> pacUrl = ReadProxyValue(ProxyPacUrlPolicy);
  const std::optional<std::string> bypassList = ReadProxyValue(ProxyBypassListPolicy);
  if (!mode) {
    // Other values without a mode are refused, not ignored; with none of the four set, the policy
    // is the automatic default.
    if (servers || pacUrl || bypassList) Refuse(ProxyModePolicy, " is missing");
    return ProxyPolicy{};
  }
  // For direct and auto_detect, the other three values are read but neither checked nor kept.
  ProxyPolicy policy{ModeOf(*mode), "", "", ""};
  if (policy.mode == ProxyMode::PacScript) {
    if (!pacUrl) Refuse(ProxyPacUrlPolicy, " is missing");
    if (!IsHttpUrl(*pacUrl)) Refuse(ProxyPacUrlPolicy, " is not an http or https URL");
    policy.pacUrl = *pacUrl;
  } else if (policy.mode == ProxyMode::FixedServers) {
    if (!servers) Refuse(ProxyServerPolicy, " is missing");
    if (!IsListOf(*servers, IsProxyEntry)) Refuse(ProxyServerPolicy, " is not a list of proxy servers");
    if (bypassList && !IsListOf(*bypassList, IsBypassEntry)) Refuse(ProxyBypassListPolicy, " is not a list of hosts");
    policy.servers = *servers;
    // Without a bypass list, the policy holds an empty one.
    policy.bypassList = bypassList.value_or("");
  }
  return policy;
}

}  // namespace ostrel
