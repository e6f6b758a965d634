/*
 * Tests the update transaction lock against the fake machine. IsTransactionActive probes the lock
 * file, AcquireTransactionLock creates and holds it under a retry policy, and
 * HoldTransactionLockFree holds it only when it is free. The fixture makes the data directory as
 * each test object is built. An open counts as held while it is in openFiles, so erasing a
 * HoldOpen id stands for the holder ending.
 */
#include "security/transaction_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "fake_os/fake_machine.h"
#include "os/file.h"

namespace ostrel {
namespace {

using namespace fake;

constexpr std::u16string_view DataPath = u"C:\\ProgramData\\OstrelNativeUpdater";
constexpr std::u16string_view LockPath = u"C:\\ProgramData\\OstrelNativeUpdater\\install.lock";

// Returns the runtime_error's message, or an empty string when the operation succeeds, so a
// missing failure shows as a mismatch; other exception types propagate.
std::string Failure(auto operation) {
  try {
    operation();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "";
}

class TransactionLockTest : public testing::Test {
 protected:
  FakeFileSystem& files = Machine().fileSystem;
  FakeFile& directory = files.AddDirectory(DataPath);

  // Grants Users full access on the directory; tests that call this remove the entry again with
  // pop_back.
  void MakeDirectoryUntrusted() { directory.security.dacl->push_back(Allowed(UsersSid, os::FileAllAccess)); }
};

TEST_F(TransactionLockTest, NoLockFileMeansNoTransactionWithoutLookingFurther) {
  MakeDirectoryUntrusted();
  EXPECT_FALSE(IsTransactionActive());
  // The fake's map is keyed by the upper-case path, so this removes the data directory.
  files.files.erase(u"C:\\PROGRAMDATA\\OSTRELNATIVEUPDATER");
  EXPECT_FALSE(IsTransactionActive()) << "a missing data directory (3) is no transaction either";
  // Neither answer needed a CreateFile, not even with the untrusted directory.
  EXPECT_TRUE(files.createFileCalls.empty());
}

TEST_F(TransactionLockTest, ProbesAnUnheldLockWithFullSharingAndLetsGo) {
  files.AddFile(LockPath);
  files.HoldOpen(LockPath, os::GenericRead, os::FileShareRead | os::FileShareWrite | os::FileShareDelete);
  EXPECT_FALSE(IsTransactionActive());
  using Call = FakeFileSystem::CreateFileCall;
  // Exactly one open is expected, compared field by field in raw values, so any change to how the
  // probe opens shows here.
  EXPECT_EQ(files.createFileCalls, (std::vector<Call>{{std::u16string(LockPath), 0x80000000, 0x7, 3, 0x200000}}));
  EXPECT_EQ(files.openFiles.size(), 1u) << "the probe's handle is closed at once";
}

TEST_F(TransactionLockTest, ALockHeldWithoutSharingIsAnActiveTransaction) {
  files.AddFile(LockPath);
  std::uintptr_t worker = files.HoldOpen(LockPath, os::GenericRead | os::GenericWrite, 0);
  EXPECT_TRUE(IsTransactionActive());
  files.openFiles.erase(worker);
  EXPECT_FALSE(IsTransactionActive()) << "the file stays after the worker ends";
}

TEST_F(TransactionLockTest, ProbeRefusesWhatItCannotTrust) {
  files.AddFile(LockPath);
  MakeDirectoryUntrusted();
  EXPECT_EQ(Failure(IsTransactionActive), "Updater object is writable by an untrusted principal");
  directory.security.dacl->pop_back();

  files.Find(LockPath)->attributes |= os::FileAttributeReparsePoint;
  EXPECT_EQ(Failure(IsTransactionActive), "Update transaction reparse point rejected");
  EXPECT_TRUE(files.createFileCalls.empty());

  // A directory at the lock path and an unreadable attribute each fail with a message of their
  // own.
  files.AddDirectory(LockPath);
  EXPECT_EQ(Failure(IsTransactionActive), "Inspect update transaction lock (5)");

  files.Find(LockPath)->attributesError = os::ErrorAccessDenied;
  EXPECT_EQ(Failure(IsTransactionActive), "Inspect update transaction (5)");
}

TEST_F(TransactionLockTest, AcquiringCreatesTheLockAndHoldsItUntilClosed) {
  {
    // The lock is held while this handle lives; leaving the scope lets it go, but the file stays.
    os::Handle lock = AcquireTransactionLock(ApplyWorkerLockPolicy);
    ASSERT_NE(files.Find(LockPath), nullptr);
    EXPECT_EQ(files.Find(LockPath)->contents, "");
    using Call = FakeFileSystem::CreateFileCall;
    EXPECT_EQ(files.createFileCalls.front(), (Call{std::u16string(LockPath), 0xC0000000, 0, 4, 0x200080}));
    EXPECT_TRUE(IsTransactionActive());
    EXPECT_EQ(Failure([] { AcquireTransactionLock(ApplyWorkerLockPolicy); }),
              "Another update transaction is active (32)");
  }
  EXPECT_FALSE(IsTransactionActive());
  EXPECT_NE(files.Find(LockPath), nullptr);
  // The 20 sleeps all come from the refused attempt inside the scope; this acquire finds the lock
  // free and sleeps none.
  os::Handle again = AcquireTransactionLock(UninstallLockPolicy);
  EXPECT_EQ(Machine().sleeps.size(), 20u) << "only the refused attempts slept";
}

TEST_F(TransactionLockTest, RetriesASharingViolationUpToThePolicysAttempts) {
  files.AddFile(LockPath);
  files.HoldOpen(LockPath, os::GenericRead | os::GenericWrite, 0);
  EXPECT_EQ(Failure([] { AcquireTransactionLock(ApplyWorkerLockPolicy); }), "Another update transaction is active (32)");
  // ApplyWorkerLockPolicy makes 20 opens, each refused and followed by a 50 ms sleep, about one
  // second in all.
  EXPECT_EQ(Machine().sleeps, std::vector<std::uint32_t>(20, 50));
  EXPECT_EQ(files.createFileCalls.size(), 20u);

  Machine().sleeps.clear();
  EXPECT_EQ(Failure([] { AcquireTransactionLock(UninstallLockPolicy); }),
            "An update is still finishing; uninstall did not remove application files");
  // UninstallLockPolicy waits far longer, 1200 sleeps of 1000 ms or 20 minutes, and fails with its
  // own message.
  EXPECT_EQ(Machine().sleeps, std::vector<std::uint32_t>(1200, 1000));
}

TEST_F(TransactionLockTest, TakesTheLockOnceTheHolderEnds) {
  files.AddFile(LockPath);
  std::uintptr_t worker = files.HoldOpen(LockPath, os::GenericRead | os::GenericWrite, 0);
  // The hook runs at each sleep; at the third the holder ends, so the next attempt succeeds after
  // exactly 3 sleeps.
  Machine().whileSleeping = [&] {
    if (Machine().sleeps.size() == 3) files.openFiles.erase(worker);
  };
  os::Handle lock = AcquireTransactionLock(UninstallLockPolicy);
  EXPECT_EQ(Machine().sleeps.size(), 3u);
  EXPECT_TRUE(IsTransactionActive());
}

TEST_F(TransactionLockTest, FailsAtOnceOnAnyOtherError) {
  files.files.erase(u"C:\\PROGRAMDATA\\OSTRELNATIVEUPDATER");
  // With the data directory gone, neither policy retries, and each names its own failure.
  EXPECT_EQ(Failure([] { AcquireTransactionLock(ApplyWorkerLockPolicy); }), "Cannot open update transaction");
  EXPECT_EQ(Failure([] { AcquireTransactionLock(UninstallLockPolicy); }), "Cannot inspect pending update transaction");
  EXPECT_TRUE(Machine().sleeps.empty());
}

TEST_F(TransactionLockTest, HoldsALinkAsItselfNeverItsTarget) {
  files.AddFile(u"C:\\ProgramData\\elsewhere.lock");
  files.AddFileLink(LockPath, u"C:\\ProgramData\\elsewhere.lock");
  os::Handle lock = AcquireTransactionLock(ApplyWorkerLockPolicy);
  ASSERT_EQ(files.openFiles.size(), 1u);
  // The one open handle was opened at the link's own path, not at elsewhere.lock.
  EXPECT_EQ(files.openFiles.begin()->second.openedAs, u"C:\\PROGRAMDATA\\OSTRELNATIVEUPDATER\\INSTALL.LOCK");
}

// What the hand-off holds while it replaces the worker's image: the lock
// found free, which no one can take until it is let go, though a probe
// still finds no transaction. A missing lock is created to be held.
TEST_F(TransactionLockTest, HoldingTheLockFreeKeepsEveryWorkerOutUntilLetGo) {
  {
    const std::optional<os::Handle> held = HoldTransactionLockFree();
    ASSERT_TRUE(held);
    ASSERT_NE(files.Find(LockPath), nullptr);
    EXPECT_EQ(Failure([] { AcquireTransactionLock(ApplyWorkerLockPolicy); }),
              "Another update transaction is active (32)");
    // While it is held free, the lock still reads as no transaction to the probe.
    EXPECT_FALSE(IsTransactionActive());
  }
  os::Handle lock = AcquireTransactionLock(ApplyWorkerLockPolicy);
  // Empty when a worker already holds the lock.
  EXPECT_FALSE(HoldTransactionLockFree()) << "a worker holds it";
}

TEST_F(TransactionLockTest, HoldingTheLockFreeRefusesWhatItCannotTrust) {
  MakeDirectoryUntrusted();
  EXPECT_EQ(Failure(HoldTransactionLockFree), "Updater object is writable by an untrusted principal");
  directory.security.dacl->pop_back();

  files.AddFile(u"C:\\ProgramData\\elsewhere.lock", "elsewhere");
  files.AddFileLink(LockPath, u"C:\\ProgramData\\elsewhere.lock");
  EXPECT_EQ(Failure(HoldTransactionLockFree), "Update transaction reparse point rejected");
  // The link is refused without anything being written to its target.
  EXPECT_EQ(files.Find(u"C:\\ProgramData\\elsewhere.lock")->contents, "elsewhere");

  files.AddDirectory(LockPath);
  EXPECT_EQ(Failure(HoldTransactionLockFree), "Inspect update transaction lock (5)");
}

}  // namespace
}  // namespace ostrel
