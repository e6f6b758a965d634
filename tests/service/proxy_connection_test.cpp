// The way to the update server as the machine policy's proxy values set it:
// each combination of values mapped to the session the connection opens,
// and what a proxy that asks for credentials or refuses the tunnel gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "build_configuration.h"
#include "fake_os/fake_machine.h"
#include "foundation/text_conversion.h"
#include "installed_updater.h"
#include "os/http.h"
#include "runtime_error_matcher.h"
#include "service/feed_connection.h"
#include "service/feed_download.h"
#include "state/machine_policy.h"

namespace ostrel {
namespace {

using fake::FakeRegistryValue;
using fake::Machine;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

// Rows that give this address as ProxyPacUrl reach the script registered under it in the fake,
// which answers with the named proxy proxy.example:8080, so the PacScript row expects Named
// access.
constexpr std::u16string_view PacUrl = u"http://wpad.example/proxy.pac";
// The access type every row expects when no valid mode is in force: no values, empty values, and
// each row whose proxy policy is ignored.
constexpr std::uint32_t Automatic = os::WinHttpAccessTypeAutomaticProxy;
constexpr std::uint32_t Direct = os::WinHttpAccessTypeNoProxy;
constexpr std::uint32_t Named = os::WinHttpAccessTypeNamedProxy;

// The four values as written, each missing unless given.
struct ProxyValues {
  // Defaults are positional, so a row lists only its leading values and writes {} to skip one; for
  // example, {u"pac_script", {}, PacUrl} leaves ProxyServer unwritten.
  ProxyValues(std::optional<std::u16string> mode = {}, std::optional<std::u16string> server = {},
              std::optional<std::u16string> pacUrl = {}, std::optional<std::u16string> bypassList = {})
      : mode(std::move(mode)), server(std::move(server)), pacUrl(std::move(pacUrl)), bypassList(std::move(bypassList)) {}

  // nullopt means the registry value is never written. This differs from an empty string, which
  // EmptyValuesAreNone writes and which still yields the automatic proxy.
  std::optional<std::u16string> mode;
  std::optional<std::u16string> server;
  std::optional<std::u16string> pacUrl;
  std::optional<std::u16string> bypassList;
};

// One row of the session table: the values to write, then the WinHTTP access type, proxy name and
// bypass list the fake records, then the expected proxyIgnored text.
struct SessionCase {
  const char* name;
  ProxyValues values;
  std::uint32_t accessType;
  std::u16string proxyName;
  std::u16string proxyBypass;
  // Empty when the proxy policy is followed; otherwise "Proxy policy ignored: " and the reason,
  // compared exactly.
  std::string ignored;
};

class ProxySessionTest : public testing::TestWithParam<SessionCase> {};

// The values as Group Policy writes them, read as the service reads them at
// each pass, and the session its connection then opens.
TEST_P(ProxySessionTest, OpensTheSessionThePolicyNames) {
  const ProxyValues& values = GetParam().values;
  // Pairs each policy value with the row's text, so only values the row gives reach the fake
  // registry and the rest stay absent.
  const std::pair<const PolicyValue&, const std::optional<std::u16string>&> written[] = {
      {ProxyModePolicy, values.mode},
      {ProxyServerPolicy, values.server},
      {ProxyPacUrlPolicy, values.pacUrl},
      {ProxyBypassListPolicy, values.bypassList}};
  for (const auto& [value, text] : written) {
    if (text) test::SetMachinePolicy(value, FakeRegistryValue::String(*text));
  }
  // The script is registered for every row, but only a pac_script mode with this URL reaches it;
  // the other rows show it has no effect otherwise.
  Machine().http.proxyScripts[std::u16string(PacUrl)] = {Named, u"proxy.example:8080", u""};
  Machine().http.responses[u"/updates/native/release.sig"] = {200, "sig"};

  // The policy is read before the connection exists and handed to it before the first download.
  const MachinePolicy policy = ReadMachinePolicy();
  FeedConnection connection;
  connection.FollowProxyPolicy(policy.proxy);
  EXPECT_EQ(DownloadFeedFile(connection, u"release.sig", 512), "sig");

  // A refused proxy value only drops the proxy settings: policy.ignored stays empty while
  // proxyIgnored carries the reason.
  EXPECT_EQ(policy.proxyIgnored, GetParam().ignored);
  EXPECT_TRUE(policy.ignored.empty()) << "the rest of the policy is still followed";
  EXPECT_EQ(Machine().http.accessType, GetParam().accessType);
  EXPECT_EQ(Machine().http.proxyName, GetParam().proxyName);
  EXPECT_EQ(Machine().http.proxyBypass, GetParam().proxyBypass);
  // True just for Named sessions, including the PAC row whose script names a proxy, and false for
  // direct and automatic ones.
  EXPECT_EQ(connection.ThroughNamedProxy(), GetParam().accessType == Named);
}

// Prefix shared by every proxyIgnored message in the table below.
constexpr const char* Ignored = "Proxy policy ignored: ";

INSTANTIATE_TEST_SUITE_P(
    Combinations, ProxySessionTest,
    testing::Values(
        SessionCase{"NoValues", {}, Automatic, u"", u"", ""},
        SessionCase{"Direct", {u"direct"}, Direct, u"", u"", ""},
        SessionCase{"DirectInCapitals", {u"DIRECT"}, Direct, u"", u"", ""},
        SessionCase{"AutoDetect", {u"Auto_Detect"}, Automatic, u"", u"", ""},
        SessionCase{"FixedServer", {u"fixed_servers", u"proxy.example:3128"}, Named, u"proxy.example:3128", u"", ""},
        SessionCase{"FixedServersWithBypass",
                    {u"Fixed_Servers", u"https=proxy.example:3128;http=[fd00::1]:80", {}, u"<local>;*.example.com"},
                    Named, u"https=proxy.example:3128;http=[fd00::1]:80", u"<local>;*.example.com", ""},
        SessionCase{"FixedServerWithScheme", {u"fixed_servers", u"http://proxy.example"}, Named,
                    u"http://proxy.example", u"", ""},
        SessionCase{"PacScript", {u"pac_script", {}, std::u16string(PacUrl)}, Named, u"proxy.example:8080", u"", ""},
        SessionCase{"ValuesTheModeDoesNotUse", {u"direct", u"proxy.example:3128", u"http://x/p.pac", u"<local>"},
                    Direct, u"", u"", ""},
        SessionCase{"EmptyValuesAreNone", {u"", u"", u"", u""}, Automatic, u"", u"", ""},
        SessionCase{"ServerWithoutMode", {{}, u"proxy.example:3128"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyMode is missing"},
        SessionCase{"UnknownMode", {u"system", u"proxy.example:3128"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyMode is not direct, auto_detect, pac_script or fixed_servers"},
        SessionCase{"ModeWithSpace", {u"direct "}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyMode is not direct, auto_detect, pac_script or fixed_servers"},
        SessionCase{"FixedServersWithoutServer", {u"fixed_servers", {}, std::u16string(PacUrl)}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyServer is missing"},
        SessionCase{"PacScriptWithoutUrl", {u"pac_script", u"proxy.example:3128"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyPacUrl is missing"},
        SessionCase{"PacScriptFromAFile", {u"pac_script", {}, u"file://C:/proxy.pac"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyPacUrl is not an http or https URL"},
        SessionCase{"PacUrlWithASpace", {u"pac_script", {}, u"http://wpad.example/a b.pac"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyPacUrl is not an http or https URL"},
        SessionCase{"ServerWithSpaces", {u"fixed_servers", u"proxy.example:3128 other.example:80"}, Automatic, u"",
                    u"", std::string(Ignored) + "ProxyServer is not a list of proxy servers"},
        SessionCase{"ServerPortOutOfRange", {u"fixed_servers", u"proxy.example:65536"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyServer is not a list of proxy servers"},
        SessionCase{"SocksServer", {u"fixed_servers", u"socks=proxy.example:1080"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyServer is not a list of proxy servers"},
        SessionCase{"ServerListWithAnEmptyEntry", {u"fixed_servers", u"proxy.example:3128;"}, Automatic, u"", u"",
                    std::string(Ignored) + "ProxyServer is not a list of proxy servers"},
        SessionCase{"BypassWithAPath", {u"fixed_servers", u"proxy.example:3128", {}, u"example.com/updates"},
                    Automatic, u"", u"", std::string(Ignored) + "ProxyBypassList is not a list of hosts"}),
    [](const testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

// A DWORD is refused as not text. For length, 1024 UTF-16 units are refused and 1023 accepted, so
// the limit sits between them; the last read shows a valid fixed server clears the message.
TEST(ProxyPolicyTest, AValueOfAnotherTypeOrTooLongLeavesTheAutomaticProxy) {
  test::SetMachinePolicy(ProxyModePolicy, FakeRegistryValue::Dword(1));
  EXPECT_EQ(ReadMachinePolicy().proxyIgnored, "Proxy policy ignored: ProxyMode is not a short text");
  test::SetMachinePolicy(ProxyModePolicy, FakeRegistryValue::String(u"fixed_servers"));
  test::SetMachinePolicy(ProxyServerPolicy, FakeRegistryValue::String(std::u16string(1024, u'a')));
  EXPECT_EQ(ReadMachinePolicy().proxyIgnored, "Proxy policy ignored: ProxyServer is not a short text");
  test::SetMachinePolicy(ProxyServerPolicy, FakeRegistryValue::String(std::u16string(1023, u'a')));
  EXPECT_EQ(ReadMachinePolicy().proxyIgnored, "");
}

// When the policy key's DACL lets ordinary users set values, the whole machine policy is refused.
// The proxy falls back to a default ProxyPolicy, so no proxy named there is used, and
// policy.ignored reports why.
TEST(ProxyPolicyTest, AKeyNobodyCanVouchForNamesNoProxy) {
  test::SetMachinePolicy(ProxyModePolicy, FakeRegistryValue::String(u"fixed_servers"));
  test::SetMachinePolicy(ProxyServerPolicy, FakeRegistryValue::String(u"attacker.example:3128"));
  fake::FakeSecurity security = fake::TrustedKeySecurity();
  security.dacl->push_back(fake::Allowed(fake::UsersSid, os::KeySetValue));
  Machine().registry.security[fake::FakeRegistry::Path(fake::RegistryView::Bit64, MachinePolicyKey)] = security;
  const MachinePolicy policy = ReadMachinePolicy();
  EXPECT_EQ(policy.proxy, ProxyPolicy{});
  EXPECT_THAT(policy.ignored, testing::StartsWith("Machine policy ignored: "));
}

class ProxyConnectionTest : public testing::Test {
 protected:
  // Every test here fetches release.sig, which the fake answers with 200 and the body "sig" unless
  // a case changes the response.
  void SetUp() override { Machine().http.responses[u"/updates/native/release.sig"] = {200, "sig"}; }

  // A fixed-servers policy naming proxy.example:3128 as its server, with the other two fields
  // empty.
  static ProxyPolicy FixedProxy() { return ProxyPolicy{ProxyMode::FixedServers, "proxy.example:3128", "", ""}; }

  // Uses the one member connection on every call, so tests can see whether the session is reused
  // or reopened.
  std::string Download() { return DownloadFeedFile(connection_, u"release.sig", 512); }

  // Lives for the whole test, so proxy policy and session state carry over between downloads.
  FeedConnection connection_;
};

// Two downloads but a single proxy lookup: the script's answer is kept for the session instead of
// being asked again for each file.
TEST_F(ProxyConnectionTest, RunsTheProxyScriptForTheFeedOncePerSession) {
  Machine().http.proxyScripts[std::u16string(PacUrl)] = {Direct, u"", u""};
  connection_.FollowProxyPolicy(ProxyPolicy{ProxyMode::PacScript, "", "", ToUtf8(std::u16string(PacUrl))});
  Download();
  Download();
  // The lookup is for the feed directory URL, not for release.sig, which is why one answer serves
  // every file of the feed.
  const std::u16string feed = u"https://" + std::u16string(UpdateServerHost) + u"/updates/native/";
  EXPECT_THAT(Machine().http.proxyLookups, ElementsAre(Pair(feed, std::u16string(PacUrl))));
  EXPECT_EQ(Machine().http.accessType, Direct);
  EXPECT_FALSE(connection_.ThroughNamedProxy());
}

// The lookup happens before any session is opened, so a script that cannot be fetched leaves
// http.opened empty and the failure message carries the code.
TEST_F(ProxyConnectionTest, AProxyScriptThatCannotBeFetchedFailsTheCheckInWords) {
  connection_.FollowProxyPolicy(ProxyPolicy{ProxyMode::PacScript, "", "", "http://wpad.example/missing.pac"});
  EXPECT_THAT([this] { Download(); }, FailsWith("Find proxy with proxy script (12167)"));
  EXPECT_THAT(Machine().http.opened, IsEmpty());
}

// The fake stalls inside WinHttpGetProxyForUrl and sets the stop event meanwhile; the download
// must then report cancellation.
TEST_F(ProxyConnectionTest, AStopWhileTheProxyScriptRunsCancelsTheCheck) {
  Machine().http.stalls = {"WinHttpGetProxyForUrl"};
  Machine().http.whileStalled = [](const std::string&) { Machine().stopEvent = true; };
  connection_.FollowProxyPolicy(ProxyPolicy{ProxyMode::PacScript, "", "", ToUtf8(std::u16string(PacUrl))});
  EXPECT_THAT([this] { Download(); }, FailsWith("Update check canceled"));
}

// Downloads run with the default policy, an equal ProxyPolicy{}, a fixed proxy and the same fixed
// proxy again. Only the change to the fixed proxy opens a session, giving a count of 2.
TEST_F(ProxyConnectionTest, AChangedPolicyOpensANewSessionAndTheSameKeepsTheOpenOne) {
  Download();
  connection_.FollowProxyPolicy(ProxyPolicy{});
  Download();
  connection_.FollowProxyPolicy(FixedProxy());
  Download();
  connection_.FollowProxyPolicy(FixedProxy());
  Download();
  EXPECT_EQ(std::ranges::count(Machine().http.opened, "session"), 2);
  EXPECT_EQ(Machine().http.proxyName, u"proxy.example:3128");
}

// One proxy or server challenge and the outcome it must lead to.
struct ChallengeCase {
  const char* name;
  std::optional<fake::FakeHttp::ProxyChallenge> proxy;
  std::uint32_t serverAuthSchemes;  // a 401 from the server with these
  bool fromProxy;                   // the proxy answered the CONNECT 403
  std::string failure;              // empty: the download succeeds
  // The (target, scheme) pairs the code set credentials for, in order; empty when none were set.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> credentialsSet;
};

class ProxyChallengeTest : public ProxyConnectionTest, public testing::WithParamInterface<ChallengeCase> {};

// Used only as a scheme bit in the proxy challenges below.
constexpr std::uint32_t Basic = 0x1;
constexpr std::uint32_t Ntlm = os::WinHttpAuthSchemeNtlm;
constexpr std::uint32_t Negotiate = os::WinHttpAuthSchemeNegotiate;
constexpr std::uint32_t ToProxy = os::WinHttpAuthTargetProxy;

// Only the proxy is ever answered, and only with the machine's own account
// in a scheme an intranet proxy checks against the domain; everything else
// fails in words, its page never read.
TEST_P(ProxyChallengeTest, AnswersOnlyTheProxyWithTheMachinesOwnCredentials) {
  Machine().http.proxyChallenge = GetParam().proxy;
  // Only rows with server schemes or a proxy refusal change the response: 403 when the proxy
  // refuses the tunnel, 401 from the server otherwise.
  if (GetParam().serverAuthSchemes != 0 || GetParam().fromProxy) {
    fake::FakeHttpResponse& response = Machine().http.responses[u"/updates/native/release.sig"];
    response.status = GetParam().fromProxy ? 403 : 401;
    response.serverAuthSchemes = GetParam().serverAuthSchemes;
    response.fromProxy = GetParam().fromProxy;
  }
  connection_.FollowProxyPolicy(FixedProxy());
  if (GetParam().failure.empty()) {
    EXPECT_EQ(Download(), "sig");
  } else {
    EXPECT_THAT([this] { Download(); }, FailsWith(GetParam().failure.c_str()));
  }
  // Compared exactly: a Basic-only proxy gets no credentials at all, and a proxy offering
  // Negotiate and NTLM gets Negotiate alone.
  EXPECT_EQ(Machine().http.credentialsSet, GetParam().credentialsSet);
  // Whatever the outcome, only the session and connection handles stay open, so each request
  // handle is closed on failure too.
  EXPECT_THAT(Machine().http.open, ElementsAre(Pair(testing::_, "session"), Pair(testing::_, "connection")))
      << "a request was left open";
}

// The failure for a proxy asking for credentials the code will not or cannot supply.
constexpr const char* Credentials = "Proxy requires credentials (407)";

INSTANTIATE_TEST_SUITE_P(
    Challenges, ProxyChallengeTest,
    testing::Values(
        ChallengeCase{"BasicAuthentication", fake::FakeHttp::ProxyChallenge{Basic, true, false}, 0, false, Credentials,
                      {}},
        ChallengeCase{"BasicAuthenticationAsWineFailsTheSend", fake::FakeHttp::ProxyChallenge{Basic, true, true}, 0,
                      false, Credentials, {}},
        ChallengeCase{"NtlmTakesTheMachinesAccount", fake::FakeHttp::ProxyChallenge{Ntlm | Basic, true, false}, 0,
                      false, "", {{ToProxy, Ntlm}}},
        ChallengeCase{"NegotiateFirst", fake::FakeHttp::ProxyChallenge{Negotiate | Ntlm, true, true}, 0, false, "",
                      {{ToProxy, Negotiate}}},
        ChallengeCase{"TheMachinesAccountRefused", fake::FakeHttp::ProxyChallenge{Ntlm, false, false}, 0, false,
                      Credentials, {{ToProxy, Ntlm}}},
        ChallengeCase{"TheServerAsks", std::nullopt, Negotiate | Ntlm, false,
                      "Update server returned a non-success response", {}},
        ChallengeCase{"TheProxyRefusesTheTunnel", std::nullopt, 0, true, "Proxy refused the update connection (403)",
                      {}}),
    [](const testing::TestParamInfo<ChallengeCase>& info) { return info.param.name; });

// With the default automatic proxy, the NTLM challenge fails and no credentials are set. Once the
// administrator's PAC script names the proxy, the same challenge is answered, so the list holds
// one NTLM entry.
TEST_F(ProxyConnectionTest, AProxyTheAdministratorDidNotNameIsNeverSentTheMachinesCredentials) {
  Machine().http.proxyChallenge = fake::FakeHttp::ProxyChallenge{Ntlm, true, false};
  EXPECT_THAT([this] { Download(); }, FailsWith(Credentials));
  Machine().http.proxyScripts[std::u16string(PacUrl)] = {Named, u"proxy.example:8080", u""};
  connection_.FollowProxyPolicy(ProxyPolicy{ProxyMode::PacScript, "", "", ToUtf8(std::u16string(PacUrl))});
  EXPECT_EQ(Download(), "sig");
  EXPECT_THAT(Machine().http.credentialsSet, ElementsAre(Pair(ToProxy, Ntlm)));
}

// The same send failure gives the same code both times; the message names the proxy only once a
// fixed proxy policy is in force.
TEST_F(ProxyConnectionTest, AFailedRequestNamesTheProxyItWentThrough) {
  Machine().http.failures = {{"WinHttpSendRequest", os::ErrorWinHttpSecureChannelError}};
  EXPECT_THAT([this] { Download(); }, FailsWith("Request update (12157)"));
  connection_.FollowProxyPolicy(FixedProxy());
  EXPECT_THAT([this] { Download(); }, FailsWith("Request update through proxy (12157)"));
}

}  // namespace
}  // namespace ostrel
