/*
 * Finds, holds and takes the update transaction lock, whose meaning lies only in how the file is
 * shared. IsTransactionActive and HoldTransactionLockFree probe it with an open that shares
 * everything: the open meets a sharing violation when another handle holds the lock with share
 * mode 0. AcquireTransactionLock opens it with share mode 0, so it meets a violation while a probe
 * is open too. All three reach the file through TransactionLockPath, and AcquireTransactionLock
 * retries only sharing violations, as its policy says.
 */
#include "security/transaction_lock.h"

#include <stdexcept>
#include <string>

#include "foundation/failure.h"
#include "foundation/path_join.h"
#include "locations/updater_locations.h"
#include "os/file.h"
#include "os/sleep.h"
#include "security/object_acl.h"

namespace ostrel {
namespace {

std::u16string TransactionLockPath() { return JoinPath(UpdaterDataDirectory(), TransactionLockName); }

// Opens the lock sharing everything, with the disposition: true when
// another process holds it, which the open meets as a sharing violation.
bool IsHeldByAnother(std::uint32_t disposition, os::Handle& probe) {
  const os::Failure failure =
      os::CreateFile(TransactionLockPath(), os::GenericRead, os::FileShareRead | os::FileShareWrite | os::FileShareDelete,
                     disposition, os::FileFlagOpenReparsePoint, probe);
  // On success the open handle stays in the caller's probe, which decides how long the lock is
  // kept from others.
  if (!failure) return false;
  if (failure == os::ErrorSharingViolation) return true;
  RaiseLastError("Inspect update transaction lock", *failure);
}

}  // namespace

bool IsTransactionActive() {
  const std::u16string lockPath = TransactionLockPath();
  std::uint32_t attributes = 0;
  // Runs before ValidateObjectAcl, so a missing data directory answers false without being
  // validated.
  if (const os::Failure failure = os::GetFileAttributes(lockPath, attributes)) {
    if (failure == os::ErrorFileNotFound || failure == os::ErrorPathNotFound) return false;
    RaiseLastError("Inspect update transaction", *failure);
  }
  ValidateObjectAcl(UpdaterDataDirectory());
  // Refused before the probe opens a link.
  Require((attributes & os::FileAttributeReparsePoint) == 0, "Update transaction reparse point rejected");

  os::Handle probe;
  // The probe is local, so its handle closes as this returns.
  return IsHeldByAnother(os::OpenExisting, probe);
}

std::optional<os::Handle> HoldTransactionLockFree() {
  ValidateObjectAcl(UpdaterDataDirectory());
  os::Handle probe;
  // OpenAlways creates a missing lock, which this caller then holds.
  if (IsHeldByAnother(os::OpenAlways, probe)) return std::nullopt;
  os::FileInformation information;
  if (const os::Failure failure = os::GetFileInformationByHandle(probe, information)) {
    RaiseLastError("Inspect update transaction lock", *failure);
  }
  // The attributes come from the handle itself, since FileFlagOpenReparsePoint opened any link as
  // itself.
  Require((information.attributes & os::FileAttributeReparsePoint) == 0, "Update transaction reparse point rejected");
  return probe;
}

os::Handle AcquireTransactionLock(const TransactionLockPolicy& policy) {
  const std::u16string lockPath = TransactionLockPath();
  os::Failure failure;
  // For example, ApplyWorkerLockPolicy makes 20 attempts with 50 ms pauses, about one second, and
  // UninstallLockPolicy makes 1200 attempts with 1000 ms pauses, twenty minutes.
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    os::Handle lock;
    // Share mode 0 is the lock. A link at the name is opened as itself, so
    // nothing elsewhere is created or held.
    failure = os::CreateFile(lockPath, os::GenericRead | os::GenericWrite, 0, os::OpenAlways,
                             os::FileFlagOpenReparsePoint | os::FileAttributeNormal, lock);
    if (!failure) return lock;
    // Any error other than a sharing violation ends at once, without retry or code.
    if (failure != os::ErrorSharingViolation) throw std::runtime_error(policy.failureMessage);
    os::Sleep(policy.pauseMilliseconds);
  }
  // Here failure holds the last attempt's sharing violation.
  if (policy.busyCarriesCode) RaiseLastError(policy.busyMessage, *failure);
  throw std::runtime_error(policy.busyMessage);
}

}  // namespace ostrel
