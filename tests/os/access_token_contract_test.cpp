#include "os/access_token.h"

#include <gtest/gtest.h>

#include "os/child_program.h"
#include "os/process.h"

namespace ostrel::os {
namespace {

Sid WellKnown(WellKnownSidType type) {
  Sid sid;
  EXPECT_EQ(CreateWellKnownSid(type, sid), std::nullopt);
  return sid;
}

// Wine departs from Windows here: every process runs as one ordinary user
// account who is an administrator, never as LocalSystem. The fake starts as
// that same user, so the test holds on both sides.
TEST(AccessTokenContractTest, TheProcessRunsAsAnOrdinaryUserWhoIsAnAdministrator) {
  Handle token;
  ASSERT_EQ(OpenProcessToken(TokenQuery, token), std::nullopt);
  Sid user;
  ASSERT_EQ(GetTokenUser(token, user), std::nullopt);
  EXPECT_FALSE(IsWellKnownSid(user, WellKnownSidType::WinLocalSystemSid));
  EXPECT_FALSE(IsWellKnownSid(user, WellKnownSidType::WinBuiltinAdministratorsSid));
  // An account of the machine's own domain: S-1-5-21-...
  ASSERT_GE(user.bytes.size(), 12u);
  EXPECT_EQ(user.bytes[7], 5);
  EXPECT_EQ(user.bytes[8], 21);

  bool isAdministrator = false;
  ASSERT_EQ(CheckTokenMembership(WellKnown(WellKnownSidType::WinBuiltinAdministratorsSid), isAdministrator),
            std::nullopt);
  EXPECT_TRUE(isAdministrator);
  bool isLocalSystem = true;
  ASSERT_EQ(CheckTokenMembership(WellKnown(WellKnownSidType::WinLocalSystemSid), isLocalSystem), std::nullopt);
  EXPECT_FALSE(isLocalSystem);
}

// Another process's token, read through a handle that grants the limited
// query right, as Windows asks (Wine does not check the handle's rights):
// a child runs as its creator.
TEST(AccessTokenContractTest, AnotherProcesssTokenNamesTheUserItRunsAs) {
  Handle ownToken;
  Sid own;
  ASSERT_EQ(OpenProcessToken(TokenQuery, ownToken), std::nullopt);
  ASSERT_EQ(GetTokenUser(ownToken, own), std::nullopt);
  ProcessInformation child;
  ASSERT_EQ(StartChild(u"sleep 5000", child), std::nullopt);

  Handle limited;
  ASSERT_EQ(OpenProcess(ProcessQueryLimitedInformation, false, child.processId, limited), std::nullopt);
  Handle token;
  ASSERT_EQ(OpenProcessToken(limited, TokenQuery, token), std::nullopt);
  Sid user;
  ASSERT_EQ(GetTokenUser(token, user), std::nullopt);
  EXPECT_TRUE(EqualSid(user, own));
  EXPECT_EQ(TerminateProcess(child.process, 1), std::nullopt);
}

}  // namespace
}  // namespace ostrel::os
