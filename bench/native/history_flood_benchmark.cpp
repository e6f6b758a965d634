// How much history a machine writes while it stays offline with its browser
// open and its machine policy ignored: the service's cycle on the fake
// machine, one pass every five seconds of the fake clock, for the days given
// (7 when none). Prints the passes run and the lines and bytes the history
// holds, both files together.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_os/fake_machine.h"
#include "foundation/path_join.h"
#include "installed_updater.h"
#include "locations/updater_locations.h"
#include "service/update_cycle.h"
#include "state/machine_policy.h"

namespace {

using namespace ostrel;
using fake::Machine;

constexpr std::uint32_t BrowserProcessId = 1000;

std::string History(std::u16string_view name) {
  const fake::FakeFile* file = Machine().fileSystem.Find(JoinPath(UpdaterDataDirectory(), name));
  return file == nullptr ? std::string() : file->contents;
}

}  // namespace

int main(int argc, char** argv) {
  const long days = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 7;
  const std::size_t passes = static_cast<std::size_t>(days) * 24 * 60 * 60 / 5;

  Machine().identity = fake::FakeIdentity::LocalSystem();
  test::ArrangeInstalledUpdater();
  Machine().stopEvent = false;
  // A prefix that is no version: the policy is ignored at every pass.
  Machine().registry.SetValue(fake::RegistryView::Bit64, MachinePolicyKey, TargetVersionPrefixPolicy.name,
                              fake::FakeRegistryValue::String(u"1.x"));
  // Offline: no connection to the update server.
  Machine().http.failures = {{"WinHttpSendRequest", 12029}};
  Machine().processes.running.push_back({BrowserProcessId, u"chrome.exe", BrowserExecutablePath()});
  Machine().whileWaitingForStop = [passes] {
    if (Machine().stopWaits.size() < passes) return;
    std::erase_if(Machine().processes.running,
                  [](const fake::FakeProcess& process) { return process.id == BrowserProcessId; });
  };

  RunUpdateCycle();

  const std::string history = History(OlderHistoryName) + History(HistoryName);
  std::size_t lines = 0;
  for (std::size_t at = history.find("\r\n"); at != std::string::npos; at = history.find("\r\n", at + 2)) ++lines;
  std::printf("%ld days offline, %zu passes: %zu lines, %zu bytes of history\n", days, Machine().stopWaits.size(),
              lines, history.size());
  return 0;
}
