/*
 * Tests the appending of history lines to a file in the updater data directory on a fake machine
 * whose clock stands at a fixed moment and whose process id is 4242. Each line is the stamp, the
 * role word, the process id and the event, followed by ": failure" when a failure is given, and
 * ends in CRLF; control characters become spaces. A line that would carry the current file past
 * HistoryLimit rotates it into the older file first. Hooks on the fake file system (beforeChange,
 * HoldOpen, failChangesFrom) stand in for other processes, open handles and failing writes, and
 * several tests also require that nothing sleeps.
 */
#include "state/update_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fake_os/fake_machine.h"
#include "foundation/path_join.h"
#include "locations/updater_locations.h"
#include "os/access_rights.h"
#include "os/file.h"

namespace ostrel {
namespace {

using fake::Machine;

// 2024-02-29T23:59:59.250Z, a leap day's last second, as a FILETIME.
constexpr std::uint64_t LeapDayEnd = (1'709'251'199'250ULL * 10'000) + 116'444'736'000'000'000ULL;
// The leap-day time as the history writes it: milliseconds and a trailing Z.
constexpr const char* Stamp = "2024-02-29T23:59:59.250Z";

std::u16string Path(std::u16string_view name) { return JoinPath(UpdaterDataDirectory(), name); }

class UpdateHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    // RecordHistory needs the data directory to exist; without it the line is lost, as the
    // NoDirectory row shows.
    Machine().fileSystem.AddDirectory(u"C:\\ProgramData\\OstrelNativeUpdater");
    // The fake clock stands still unless something waits.
    Machine().bootFileTime = LeapDayEnd - Machine().tickCount * 10'000;
  }

  // Returns "<missing>" for an absent file so that an absent file cannot be mistaken for an empty
  // one.
  static std::string Content(std::u16string_view name) {
    fake::FakeFile* file = Machine().fileSystem.Find(Path(name));
    return file == nullptr ? "<missing>" : file->contents;
  }

  // The expected full line for the fixed stamp, ending in CRLF as each recorded line does.
  static std::string Line(const std::string& rest) { return std::string(Stamp) + " " + rest + "\r\n"; }
};

struct RoleCase {
  HistoryRole role;
  const char* word;
};

class HistoryRoleTest : public UpdateHistoryTest, public testing::WithParamInterface<RoleCase> {};

// 4242 is the fake machine's process id unless a test swaps it, as the concurrent test does.
TEST_P(HistoryRoleTest, WritesTimeRoleProcessAndEvent) {
  RecordHistory(GetParam().role, "Worker started");
  EXPECT_EQ(Content(HistoryName), Line(std::string(GetParam().word) + " 4242 Worker started"));
}

INSTANTIATE_TEST_SUITE_P(Roles, HistoryRoleTest,
                         testing::Values(RoleCase{HistoryRole::Service, "service"},
                                         RoleCase{HistoryRole::Worker, "worker"},
                                         RoleCase{HistoryRole::Install, "install"},
                                         RoleCase{HistoryRole::Uninstall, "uninstall"},
                                         RoleCase{HistoryRole::PrepareInstall, "prepare-install"}),
                         [](const testing::TestParamInfo<RoleCase>& info) {
                           // Test names may not contain a dash, so "prepare-install" becomes
                           // "prepareinstall".
                           std::string name = info.param.word;
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(UpdateHistoryTest, AppendsTheFailureAfterTheEventAndKeepsEachEventOnOneLine) {
  Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
  RecordHistory(HistoryRole::Service, "Service ended", "Connect update server (12029)");
  // Each control character becomes one space: "\r\n" gives two spaces, the tab one, and the
  // trailing DEL one; the newline inside the event gives one as well.
  RecordHistory(HistoryRole::Worker, "Worker\nended", "first line\r\nsecond\tline\x7F");
  EXPECT_EQ(Content(HistoryName), "earlier\r\n" + Line("service 4242 Service ended: Connect update server (12029)") +
                                      Line("worker 4242 Worker ended: first line  second line "));
}

TEST_F(UpdateHistoryTest, ALineThatWouldPassTheLimitStartsANewFileAndKeepsOneOlder) {
  const std::string line = Line("service 4242 Service started");
  Machine().fileSystem.AddFile(Path(OlderHistoryName), "oldest generation");
  // Sized so that full plus one line is exactly HistoryLimit: the first record still fits, and the
  // second must rotate.
  const std::string full(HistoryLimit - line.size(), 'x');
  Machine().fileSystem.AddFile(Path(HistoryName), full);

  RecordHistory(HistoryRole::Service, "Service started");
  // Compared with == inside EXPECT_TRUE so that a failure does not print a megabyte.
  EXPECT_TRUE(Content(HistoryName) == full + line) << "a line that just fits is appended";
  EXPECT_EQ(Content(OlderHistoryName), "oldest generation");

  // The file now sits at the limit, so this line rotates it: the full file replaces "oldest
  // generation" as the older file, and the current file restarts with only the new line.
  RecordHistory(HistoryRole::Service, "Service started");
  EXPECT_EQ(Content(HistoryName), line);
  EXPECT_TRUE(Content(OlderHistoryName) == full + line) << "a megabyte not shown";
}

TEST_F(UpdateHistoryTest, ALineLongerThanTheLimitIsDroppedAndStartsNoNewFile) {
  Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
  Machine().fileSystem.AddFile(Path(OlderHistoryName), "older\r\n");
  // Even in an empty file this line would pass the limit, so it is dropped and neither file is
  // rotated or touched.
  RecordHistory(HistoryRole::Service, "Check failed", std::string(HistoryLimit, 'x'));
  EXPECT_EQ(Content(HistoryName), "earlier\r\n");
  EXPECT_EQ(Content(OlderHistoryName), "older\r\n");
}

// The service and "--prepare-install", or the worker and the installer's
// "--install", may record at the same moment: here the other process's
// whole line lands between this one's open and its write.
TEST_F(UpdateHistoryTest, TwoProcessesRecordingAtOnceKeepBothLinesWhole) {
  Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
  bool otherRecorded = false;
  // beforeChange fires before this process's first change; std::exchange lets only that first call
  // run, so the nested RecordHistory does not recurse through the same hook.
  Machine().fileSystem.beforeChange = [&] {
    if (std::exchange(otherRecorded, true)) return;
    // Swaps in 5151 so that the two lines can be told apart, then restores the id for the outer
    // record.
    const std::uint32_t ownId = std::exchange(Machine().processId, 5151);
    RecordHistory(HistoryRole::PrepareInstall, "Preparing the replacement");
    Machine().processId = ownId;
  };
  // The other line comes first and both stay whole, so the append lands at the file's end when the
  // write happens, not at a position taken when the file was opened.
  RecordHistory(HistoryRole::Service, "Service ended");
  EXPECT_EQ(Content(HistoryName), "earlier\r\n" + Line("prepare-install 5151 Preparing the replacement") +
                                      Line("service 4242 Service ended"));
}

// The share mode a friendly reader uses: others may read, write and delete or rename the file
// while it is open.
constexpr std::uint32_t ReadersShare = os::FileShareRead | os::FileShareWrite | os::FileShareDelete;

TEST_F(UpdateHistoryTest, AReaderOfTheCurrentFileKeepsNeitherTheAppendNorTheRotationOut) {
  const std::string full(HistoryLimit, 'x');
  Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
  Machine().fileSystem.HoldOpen(Path(HistoryName), os::GenericRead, ReadersShare);
  RecordHistory(HistoryRole::Service, "Service started");
  EXPECT_EQ(Content(HistoryName), "earlier\r\n" + Line("service 4242 Service started"));

  // Refills the current file to the limit so that the next line must rotate while a reader again
  // holds the current file.
  Machine().fileSystem.AddFile(Path(HistoryName), full);
  Machine().fileSystem.HoldOpen(Path(HistoryName), os::GenericRead, ReadersShare);
  RecordHistory(HistoryRole::Service, "Service started");
  // Rotation renamed the current file into the older one despite the reader, because the reader
  // shares deletion.
  EXPECT_EQ(Content(HistoryName), Line("service 4242 Service started"));
  EXPECT_TRUE(Content(OlderHistoryName) == full) << "a megabyte not shown";
}

// The older file cannot be replaced while someone has it open, however he
// shares it; the history then stays at its limit and drops what would pass
// it, rather than grow for as long as a reader likes.
TEST_F(UpdateHistoryTest, AReaderOfTheOlderFileHoldsTheRotationBackAndTheLineIsDropped) {
  const std::string full(HistoryLimit, 'x');
  Machine().fileSystem.AddFile(Path(HistoryName), full);
  Machine().fileSystem.AddFile(Path(OlderHistoryName), "older");
  // The older file is held open, so it cannot be replaced; no rotation happens and, with the
  // current file at its limit, the line is dropped.
  Machine().fileSystem.HoldOpen(Path(OlderHistoryName), os::GenericRead, ReadersShare);
  RecordHistory(HistoryRole::Service, "Service started");
  EXPECT_TRUE(Content(HistoryName) == full) << "a megabyte not shown";
  EXPECT_EQ(Content(OlderHistoryName), "older");
}

struct HolderCase {
  const char* name;
  std::uint32_t access;
};

class HistoryHeldBySharingHolderTest : public UpdateHistoryTest, public testing::WithParamInterface<HolderCase> {};

// Whoever holds the history as its readers and writers share it, a line is
// appended beside him at once.
TEST_P(HistoryHeldBySharingHolderTest, TakesTheLineAtOnce) {
  Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
  Machine().fileSystem.HoldOpen(Path(HistoryName), GetParam().access, ReadersShare);
  RecordHistory(HistoryRole::Service, "Service started");
  EXPECT_EQ(Content(HistoryName), "earlier\r\n" + Line("service 4242 Service started"));
  // No sleeps means the record neither retried nor waited for the holder.
  EXPECT_THAT(Machine().sleeps, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Holders, HistoryHeldBySharingHolderTest,
                         testing::Values(HolderCase{"Reader", os::GenericRead},
                                         HolderCase{"WriterAppending", os::FileAppendData},
                                         // as a move opens its source
                                         HolderCase{"WriterRotatingIt", os::Delete | os::Synchronize}),
                         [](const testing::TestParamInfo<HolderCase>& info) { return info.param.name; });

struct UnwritableCase {
  const char* name;
  // Each arrange sets up one obstacle that must make the record lose its line.
  void (*arrange)();
};

class UnwritableHistoryTest : public UpdateHistoryTest, public testing::WithParamInterface<UnwritableCase> {};

// Whatever keeps the line out, the call returns at once, writes nothing
// through a link and leaves what a link leads to as it was: a record is
// worth no wait, at every step of an update.
TEST_P(UnwritableHistoryTest, LosesTheLineAndReturnsAtOnce) {
  // A target outside the data directory for the link rows; its "kept" contents must survive every
  // row.
  Machine().fileSystem.AddDirectory(u"C:\\Users");
  Machine().fileSystem.AddFile(u"C:\\Users\\target.txt", "kept");
  GetParam().arrange();
  EXPECT_NO_THROW(RecordHistory(HistoryRole::Service, "Service started"));
  EXPECT_EQ(Machine().fileSystem.Find(u"C:\\Users\\target.txt")->contents, "kept");
  EXPECT_THAT(Content(HistoryName), testing::Not(testing::HasSubstr("Service started")));
  EXPECT_THAT(Machine().sleeps, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnwritableHistoryTest,
    testing::Values(
        UnwritableCase{"DirectoryWritableByUsers",
                       [] {
                         // A Users full-access grant on the data directory makes it untrusted, so
                         // nothing is written there.
                         Machine().fileSystem.Find(UpdaterDataDirectory())->security.dacl->push_back(
                             fake::Allowed(fake::UsersSid, os::FileAllAccess));
                       }},
        UnwritableCase{"NoDirectory",
                       [] { Machine().fileSystem.files.erase(u"C:\\PROGRAMDATA\\OSTRELNATIVEUPDATER"); }},
        UnwritableCase{"FileLink",
                       [] { Machine().fileSystem.AddFileLink(Path(HistoryName), u"C:\\Users\\target.txt"); }},
        UnwritableCase{"HardLink",
                       [] { Machine().fileSystem.AddHardLink(Path(HistoryName), u"C:\\Users\\target.txt"); }},
        UnwritableCase{"HeldExclusively",
                       [] {
                         Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
                         // A share mode of 0 keeps every other opener out, so the append cannot
                         // open the file.
                         Machine().fileSystem.HoldOpen(Path(HistoryName), os::GenericRead, 0);
                       }},
        UnwritableCase{"HeldByAReaderSharingOnlyReading",
                       [] {
                         Machine().fileSystem.AddFile(Path(HistoryName), "earlier\r\n");
                         // Sharing only reading denies writers, so the append is refused just as
                         // with an exclusive holder.
                         Machine().fileSystem.HoldOpen(Path(HistoryName), os::GenericRead, os::FileShareRead);
                       }},
        UnwritableCase{"EveryChangeFails", [] { Machine().fileSystem.failChangesFrom = 0; }}),
    [](const testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel
