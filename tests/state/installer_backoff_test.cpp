#include "state/installer_backoff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_os/fake_machine.h"
#include "foundation/json_access.h"
#include "foundation/path_join.h"
#include "foundation/text_conversion.h"
#include "locations/updater_locations.h"
#include "state/utc_clock.h"

namespace ostrel {
namespace {

using fake::Machine;

constexpr std::string_view Release = R"({"version":"1.2.0"})";
constexpr std::string_view OtherRelease = R"({"version":"1.2.1"})";
constexpr const char* Mismatch = "Installer SHA-512 mismatch";

class InstallerBackoffTest : public testing::Test {
 protected:
  void SetUp() override { Machine().fileSystem.AddDirectory(u"C:\\ProgramData\\OstrelNativeUpdater"); }

  // How long after the last recorded failure the release is held back, to
  // the second.
  static std::uint64_t PauseSeconds() {
    std::uint64_t seconds = 0;
    while (InstallerBackoffFailure(Release)) {
      fake::PassTime(1000);
      ++seconds;
    }
    return seconds;
  }
};

TEST_F(InstallerBackoffTest, HoldsTheReleaseBackTwoMinutesDoublingToAnHour) {
  EXPECT_EQ(InstallerBackoffFailure(Release), std::nullopt) << "nothing failed yet";
  for (const std::uint64_t expected : {120u, 240u, 480u, 960u, 1920u, 3600u, 3600u}) {
    RecordInstallerFailure(Release, Mismatch);
    EXPECT_EQ(InstallerBackoffFailure(Release), Mismatch);
    EXPECT_EQ(PauseSeconds(), expected);
  }
}

// A corrected release is new metadata: it is downloaded at once, and its
// own failures count from one.
TEST_F(InstallerBackoffTest, HoldsBackOnlyTheReleaseWhoseInstallerFailed) {
  RecordInstallerFailure(Release, Mismatch);
  RecordInstallerFailure(Release, Mismatch);
  EXPECT_EQ(InstallerBackoffFailure(OtherRelease), std::nullopt);
  RecordInstallerFailure(OtherRelease, "Installer size mismatch");
  EXPECT_EQ(InstallerBackoffFailure(Release), std::nullopt);
  EXPECT_EQ(InstallerBackoffFailure(OtherRelease), "Installer size mismatch");
  RecordInstallerFailure(Release, Mismatch);
  EXPECT_EQ(PauseSeconds(), 120u);
}

TEST_F(InstallerBackoffTest, HoldsNothingBackOnceForgottenOrWhenTheRecordCannotBeTrusted) {
  const std::u16string record = JoinPath(UpdaterDataDirectory(), InstallerBackoffName);
  RecordInstallerFailure(Release, Mismatch);
  ForgetInstallerFailures();
  EXPECT_EQ(Machine().fileSystem.Find(record), nullptr);
  EXPECT_EQ(InstallerBackoffFailure(Release), std::nullopt);

  RecordInstallerFailure(Release, Mismatch);
  Machine().fileSystem.Find(record)->contents = "{\"release\":";
  EXPECT_EQ(InstallerBackoffFailure(Release), std::nullopt) << "unreadable";

  // A clock set back would otherwise hold the release for as long as it
  // takes to reach the recorded time again.
  RecordInstallerFailure(Release, Mismatch);
  Machine().bootFileTime -= 24ULL * 3600 * 10'000'000;
  EXPECT_EQ(InstallerBackoffFailure(Release), std::nullopt) << "dated in the future";
}

// A record's numbers come from a file: one that no count or time of this
// updater could be (a fraction, out of range, beyond a double) holds
// nothing back, and the next failure counts from one, as after no record.
TEST_F(InstallerBackoffTest, ARecordWhoseNumbersAreOutOfRangeIsNoRecord) {
  const std::u16string path = JoinPath(UpdaterDataDirectory(), InstallerBackoffName);
  RecordInstallerFailure(Release, Mismatch);
  const std::string release =
      ToUtf8(JsonObject::Parse(ToUtf16(Machine().fileSystem.Find(path)->contents)).GetNamedString(u"release"));
  // The record of this release with the numbers' text; "now" stands for
  // the clock's second as the record is written.
  const auto write = [&](const std::string& failures, std::string failedAt) {
    if (failedAt.starts_with("now")) failedAt.replace(0, 3, std::to_string(UnixSecondsNow()));
    Machine().fileSystem.Find(path)->contents = R"({"release":")" + release + R"(","failures":)" + failures +
                                                R"(,"failedAt":)" + failedAt + R"(,"message":")" + Mismatch + R"("})";
  };
  write("1", "now");
  ASSERT_EQ(InstallerBackoffFailure(Release), Mismatch) << "the record as this test writes it";
  const struct {
    const char* description;
    const char* failures;
    const char* failedAt;
  } cases[] = {
      {"no failure", "0", "now"},
      {"a negative count", "-3", "now"},
      {"a fraction of a count", "2.5", "now"},
      {"a count beyond 2^53", "1e19", "now"},
      {"a count beyond a double", "1e400", "now"},
      {"a time before 1970", "3", "-1"},
      {"a fraction of a second", "3", "now.5"},
      {"a time beyond 2^53", "3", "1e300"},
      {"the last second of 64 bits", "3", "9223372036854775807"},
      {"a time beyond a double", "3", "1e400"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.description);
    write(row.failures, row.failedAt);
    EXPECT_EQ(InstallerBackoffFailure(Release), std::nullopt);
    RecordInstallerFailure(Release, Mismatch);
    EXPECT_EQ(PauseSeconds(), 120u) << "counted from one";
  }
}

}  // namespace
}  // namespace ostrel
