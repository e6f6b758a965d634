#include "service/update_cycle.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apply/update_process.h"
#include "foundation/failure.h"
#include "foundation/path_join.h"
#include "foundation/text_conversion.h"
#include "inspect/browser_activity.h"
#include "inspect/process_list.h"
#include "locations/updater_locations.h"
#include "os/file_system.h"
#include "os/process.h"
#include "os/stop_event.h"
#include "os/tick_count.h"
#include "release/release_metadata.h"
#include "security/caller_identity.h"
#include "security/file_in_use.h"
#include "security/fixed_location.h"
#include "security/object_acl.h"
#include "security/own_image_path.h"
#include "security/private_executable.h"
#include "security/protected_directory.h"
#include "security/protected_file.h"
#include "security/transaction_lock.h"
#include "service/check_history.h"
#include "service/feed_connection.h"
#include "service/feed_download.h"
#include "service/feed_request.h"
#include "service/installer_download.h"
#include "service/worker_processes.h"
#include "state/bounded_file.h"
#include "state/installer_backoff.h"
#include "state/history_notice.h"
#include "state/installer_verification.h"
#include "state/machine_policy.h"
#include "state/registry_state.h"
#include "state/update_history.h"
#include "state/updater_status.h"

namespace ostrel {
namespace {

constexpr std::uint64_t PauseMilliseconds = 5000;
// What a start publishes over a status that still shows work no process
// does any more (its service or worker died, the machine lost power) when
// nothing usable is staged.
constexpr const char* UnfinishedUpdateMessage = "Update did not finish";
// What a check publishes over its "downloading" when it leaves the release
// to another updater process that began to act on the staged files.
constexpr const char* AnotherUpdaterAtWorkMessage = "Another updater process is at work; update check ended";

// The release whose verified installer lies in the working directory, as
// this cycle knows it. The three are set together, and cleared together
// only when a policy holds the release back.
struct StagedRelease {
  std::string metadata;  // the exact bytes of its "release.json"; empty: nothing staged
  std::u16string version;
  std::u16string installerName;

  bool Exists() const { return !metadata.empty(); }
};

// A release whose installer a pass downloaded and verified into
// download.partial but could not commit whole, because someone held one of
// the names it commits to: its exact signed files, and how far the commit
// got. A later pass goes on from there without downloading it again. Only
// the updater's principals can change the files in between, and the worker
// verifies whatever it runs.
struct VerifiedDownload {
  std::string metadata;  // empty: none
  std::string signature;
  std::u16string version;
  std::u16string installerName;
  bool installerCommitted = false;  // moved to its own name; the metadata and signature may still be old

  bool Holds(const std::string& releaseMetadata) const {
    if (metadata.empty() || releaseMetadata != metadata) return false;
    std::uint32_t attributes = 0;
    return installerCommitted || !os::GetFileAttributes(PartialDownloadPath(), attributes);
  }
};

std::u16string DataPath(std::u16string_view name) { return JoinPath(UpdaterDataDirectory(), name); }

// Another updater process acts on the staged files: an apply worker holds
// the transaction lock, or one of the processes has just been started and
// has not taken it yet. The service leaves them alone from that moment on.
bool IsAnotherUpdaterAtWork(const ProcessList& processes) {
  return IsTransactionActive() || IsWorkerStarting(processes);
}

// The pause after a check: the milliseconds given, or until the browser has
// closed, whichever comes first. Any of the browser's processes that ends
// wakes it; while others still run (a tab's, another window's) it waits on
// for the rest of the pause, so the pace of checks stays the same. True
// when a stop ended it.
bool PauseWhileBrowserRuns(std::vector<os::Handle> browser, std::uint64_t milliseconds) {
  // The awake clock, in 100-nanosecond units, as the wait's own timeout counts.
  const std::uint64_t startedAt = os::QueryUnbiasedInterruptTime();
  std::uint64_t left = milliseconds;
  for (;;) {
    os::StopOrProcessEnd ended = os::StopOrProcessEnd::TimedOut;
    // A wait the system refuses still keeps the pace and hears the stop.
    if (os::WaitForStopEventOrProcessEnd(browser, static_cast<std::uint32_t>(left), ended)) {
      return os::WaitForStopEvent(static_cast<std::uint32_t>(left));
    }
    if (ended != os::StopOrProcessEnd::ProcessEnded) return ended == os::StopOrProcessEnd::Stopped;
    const std::uint64_t waited = (os::QueryUnbiasedInterruptTime() - startedAt) / 10'000;
    if (waited >= milliseconds) return false;
    left = milliseconds - waited;
    browser = OpenBrowserProcesses(ListProcesses(), os::MaximumWatchedProcesses);
    if (browser.empty()) return false;
  }
}

class UpdateCycle {
 public:
  // Every pass until the cycle ends; whatever way it ends but a hand-off,
  // the status it leaves is a settled one.
  void Run() {
    if (!FollowPolicy()) return;
    AdoptStagedRelease();
    try {
      RunPasses();
    } catch (...) {
      Settle(MessageOf(std::current_exception()).c_str());
      throw;
    }
  }

 private:
  void Publish(std::u16string_view state, std::u16string_view version, const char* message) {
    WriteStatus(state, version, message);
    workShown_ = state == StatusDownloading || state == StatusInstalling;
  }

  // What a failed attempt leaves: the staged release still waits, or the
  // failure stands.
  void PublishFailure(const char* message) {
    Publish(staged_.Exists() ? StatusReady : StatusError, staged_.version, message);
  }

  // Reads the machine policy the next steps follow: false when it turns
  // updates off, which ends the cycle before anything is checked. Nothing
  // will be installed then, so whatever the status showed (a release
  // waiting, a download a dead process left) gives way to the policy's word.
  bool FollowPolicy() {
    policy_ = ReadMachinePolicy();
    RecordWhileIgnored(policyIgnored_, policy_.ignored);
    RecordWhileIgnored(proxyPolicyIgnored_, policy_.proxyIgnored);
    feed_.FollowProxyPolicy(policy_.proxy);
    if (!policy_.updatesEnabled) {
      RecordHistory(HistoryRole::Service, UpdatesTurnedOffMessage);
      Publish(StatusUpToDate, u"", UpdatesTurnedOffMessage);
    }
    return policy_.updatesEnabled;
  }

  // A policy ignored is recorded once while it stays so, and again should
  // it be ignored once more after it was followed.
  static void RecordWhileIgnored(HistoryNotice& notice, const std::string& reason) {
    if (reason.empty()) {
      notice.Clear();
    } else {
      notice.Record(reason);
    }
  }

  // Replaces work the status shows with the truth, as the cycle ends
  // without doing it. A failure to publish does not hide the cycle's own.
  void Settle(const char* message) {
    if (!workShown_) return;
    try {
      PublishFailure(message);
    } catch (...) {
    }
  }

  // A version prefix set after the release was staged holds it back as it
  // would have held back its download: the cycle no longer offers it, and
  // its files stay for the worker's housekeeping or a policy that admits it
  // at a later run. The worker tests the policy again before it installs.
  void LetGoOfAHeldStagedRelease() {
    if (!staged_.Exists() || policy_.Admits(ToUtf8(staged_.version))) return;
    releaseHeld_.Record("Release " + ToUtf8(staged_.version) + " held back", policy_.HeldMessage());
    Publish(StatusUpToDate, u"", policy_.HeldMessage().c_str());
    staged_ = StagedRelease{};
  }

  // Takes up the release an earlier run staged, when its files are all
  // still protected, signed, intact and newer than the installed version.
  // Whatever else is wrong with the staged files, the feed is the remedy.
  void AdoptStagedRelease() {
    try {
      ReuseStagedRelease();
    } catch (...) {
      SettleAbandonedWork();
    }
  }

  // One no longer newer was installed by a worker that ended before it
  // could say so, leaving "installing" behind: the truth is published
  // instead.
  void ReuseStagedRelease() {
    const std::u16string metadataPath = DataPath(ReleaseMetadataName);
    const std::u16string signaturePath = DataPath(ReleaseSignatureName);
    ValidateObjectAcl(metadataPath);
    ValidateObjectAcl(signaturePath);
    std::string metadata = ReadBoundedFile(metadataPath, ReleaseMetadataLimit);
    std::string signature = ReadBoundedFile(signaturePath, ReleaseSignatureLimit);
    ReleaseMetadata release = VerifyReleaseMetadata(metadata, signature);
    const std::u16string installerPath = DataPath(ToUtf16(release.file));
    ValidateObjectAcl(installerPath);
    VerifyInstaller(installerPath, release);
    if (!IsNewerThanInstalled(release.version)) {
      Publish(StatusUpToDate, u"", "");
      return;
    }
    if (!policy_.Admits(release.version)) {
      Publish(StatusUpToDate, u"", policy_.HeldMessage().c_str());
      return;
    }
    staged_ = StagedRelease{std::move(metadata), ToUtf16(release.version), ToUtf16(release.file)};
    Publish(StatusReady, staged_.version, "");
  }

  // Nothing usable is staged, so a status that still says a release is on
  // its way or waiting was left by a process that ended before it could
  // say otherwise. An unreadable status stays as it is: the next check
  // replaces it.
  void SettleAbandonedWork() {
    try {
      const std::optional<JsonObject> published = ReadPublishedStatus();
      if (!published) return;
      const std::u16string state = published->GetNamedString(u"state", u"");
      if (state != StatusUpToDate && state != StatusError) Publish(StatusError, u"", UnfinishedUpdateMessage);
    } catch (...) {
    }
  }

  // Any user may start the service, so a second instance may start while
  // an apply worker is at work: each pass, and so each hand-off, first
  // makes sure none is. A pass lists the running processes once: the list
  // answers whether another updater is at work and whether the browser
  // runs, and the browser's processes it opens are those the pause waits on.
  void RunPasses() {
    while (!os::IsStopEventSet() && !IsUninstalling()) {
      const ProcessList processes = ListProcesses();
      if (IsAnotherUpdaterAtWork(processes) || !FollowPolicy()) return;
      LetGoOfAHeldStagedRelease();
      std::vector<os::Handle> browser = OpenBrowserProcesses(processes, os::MaximumWatchedProcesses);
      if (browser.empty()) {
        HandOffStagedRelease(processes);
        return;
      }
      pause_ = PauseMilliseconds;
      if (!CheckAndPublishFailure()) return;
      if (PauseWhileBrowserRuns(std::move(browser), pause_)) return;
    }
  }

  // One check, its standard failures published. False when the cycle ends:
  // another updater took over, or a stop request caused the failure. A
  // server that asked for a pause gets it, up to an hour, before the next.
  bool CheckAndPublishFailure() {
    bool goOn = true;
    try {
      goOn = CheckForUpdate();
    } catch (const std::exception& failure) {
      if (os::IsStopEventSet()) {
        Settle(failure.what());
        return false;
      }
      PublishFailure(failure.what());
      checks_.Failed(failure.what());
      if (const auto* retryLater = dynamic_cast<const RetryLaterFailure*>(&failure)) {
        pause_ = std::max(pause_, retryLater->WaitMilliseconds());
      }
    }
    checks_.Ended();
    return goOn;
  }

  // Stays quiet in the status but for the message: what was staged before
  // is the truth shown.
  void PublishNothingNewer(const char* message) {
    Publish(staged_.Exists() ? StatusReady : StatusUpToDate, staged_.version, message);
  }

  // False when another updater process has begun to act on the staged
  // files, to which the cycle then leaves them.
  bool CheckForUpdate() {
    std::string metadata = DownloadFeedFile(feed_, ReleaseMetadataName, ReleaseMetadataLimit);
    std::string signature = DownloadFeedFile(feed_, ReleaseSignatureName, ReleaseSignatureLimit);
    ReleaseMetadata release = VerifyReleaseMetadata(metadata, signature);
    checks_.Found(release.version);
    if (!IsNewerThanInstalled(release.version)) {
      releaseHeld_.Clear();
      PublishNothingNewer("");
      return true;
    }
    if (!policy_.Admits(release.version)) {
      releaseHeld_.Record("Release " + release.version + " held back", policy_.HeldMessage());
      PublishNothingNewer(policy_.HeldMessage().c_str());
      return true;
    }
    releaseHeld_.Clear();
    if (metadata == staged_.metadata) return true;
    if (metadata != lastFound_) {
      RecordHistory(HistoryRole::Service, "Found release " + release.version);
      lastFound_ = metadata;
    }

    if (!downloaded_.Holds(metadata)) {
      if (const std::optional<std::string> failure = InstallerBackoffFailure(metadata)) {
        downloadHeld_.Record("Download of release " + release.version + " held back after a failed verification",
                             *failure);
        checks_.Failed(*failure);
        PublishFailure(failure->c_str());
        return true;
      }
      downloaded_ = VerifiedDownload{};
      Publish(StatusDownloading, ToUtf16(release.version), "");
      DownloadVerifiedInstaller(feed_, release, metadata);
      downloaded_ = VerifiedDownload{metadata, signature, ToUtf16(release.version), ToUtf16(release.file)};
    }
    if (IsAnotherUpdaterAtWork(ListProcesses())) {
      Settle(AnotherUpdaterAtWorkMessage);
      return false;
    }
    CommitDownload();
    return true;
  }

  // Puts the verified download in place: the installer under its own name,
  // then the signed metadata and signature, each replaced whole while
  // readers may hold the old ones. A step that fails is raised, and the
  // next attempt goes on from the first step not done; only once all three
  // are in place is the download forgotten and the release staged.
  void CommitDownload() {
    if (!downloaded_.installerCommitted) {
      if (const os::Failure failure = RetryWhileInUse([&] {
            return os::MoveFileEx(PartialDownloadPath(), DataPath(downloaded_.installerName),
                                  os::MovefileReplaceExisting | os::MovefileWriteThrough);
          })) {
        RaiseLastError("Commit verified installer", *failure);
      }
      downloaded_.installerCommitted = true;
    }
    ReplaceProtectedFile(DataPath(ReleaseMetadataName), DataPath(ReleaseMetadataTemporaryName), downloaded_.metadata,
                         "Commit release metadata");
    ReplaceProtectedFile(DataPath(ReleaseSignatureName), DataPath(ReleaseSignatureTemporaryName),
                         downloaded_.signature, "Commit release signature");
    ForgetPartialDownload();
    if (!staged_.installerName.empty() && staged_.installerName != downloaded_.installerName) {
      // A leftover installer costs disk space, nothing else: it is never run
      // without its signed metadata.
      (void)os::DeleteFile(DataPath(staged_.installerName));
    }
    staged_ = StagedRelease{std::move(downloaded_.metadata), downloaded_.version, downloaded_.installerName};
    downloaded_ = VerifiedDownload{};
    Publish(StatusReady, staged_.version, "");
  }

  // Once the browser has closed. A commit a reader interrupted is finished
  // first: until then the files on disk are part old, part new.
  void HandOffStagedRelease(const ProcessList& processes) {
    if (downloaded_.installerCommitted) CommitDownload();
    if (!staged_.Exists() || !PrepareWorker(processes)) return;
    Publish(StatusInstalling, staged_.version, "");
    // The last moment a stop can keep the worker from starting: whatever the
    // stop made way for (a manual installation, a shutdown) comes first.
    if (os::IsStopEventSet()) {
      Settle("");
      return;
    }
    std::u16string arguments = u"--apply " + ToUtf16(std::to_string(os::GetCurrentProcessId()));
    StartUpdateProcess(ApplyWorkerPath(), arguments, false);
    workShown_ = false;
    RecordHistory(HistoryRole::Service, "Handed release " + ToUtf8(staged_.version) + " to the worker");
  }

  // Writes the worker's image afresh, for nobody but the updater's
  // principals to open. The lock was found free at the start of the pass,
  // and a commit may have taken seconds since: a worker that took it
  // meanwhile is at work and is left alone (false). Otherwise the lock is
  // kept free until the image is written, so that none of the processes of
  // the image about to be ended, which hold no lock and have done nothing,
  // can begin to act meanwhile. The worker the caller starts then takes it.
  static bool PrepareWorker(const ProcessList& processes) {
    const std::optional<os::Handle> lockHeldFree = HoldTransactionLockFree();
    if (!lockHeldFree) return false;
    EndStaleWorkers(processes);
    const std::u16string worker = ApplyWorkerPath();
    CopyPrivateExecutable(OwnImagePath(), worker, "Prepare protected updater worker");
    ValidateObjectAcl(worker);
    return true;
  }

  // The one session and connection every request of the cycle travels on.
  FeedConnection feed_;
  StagedRelease staged_;
  VerifiedDownload downloaded_;
  // The pause before the next check.
  std::uint64_t pause_ = PauseMilliseconds;
  MachinePolicy policy_;
  // The exact metadata of the last release recorded as found.
  std::string lastFound_;
  // What the history tells of the checks, and of the notices a pass may
  // find again at every pass, each kind remembering its own last record.
  CheckHistory checks_;
  HistoryNotice policyIgnored_{HistoryRole::Service};
  HistoryNotice proxyPolicyIgnored_{HistoryRole::Service};
  HistoryNotice releaseHeld_{HistoryRole::Service};
  HistoryNotice downloadHeld_{HistoryRole::Service};
  // The status shows work under way ("downloading", "installing") that this
  // cycle is doing.
  bool workShown_ = false;
};

}  // namespace

void RunUpdateCycle() {
  Require(IsLocalSystem(), "Updater service must run as SYSTEM");
  RequireFixedLocation();
  EnsureProtectedDirectory(UpdaterDataDirectory());
  RecordHistory(HistoryRole::Service, "Service started");
  if (IsAnotherUpdaterAtWork(ListProcesses())) return;
  UpdateCycle().Run();
}

}  // namespace ostrel
