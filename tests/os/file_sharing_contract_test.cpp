// How open handles meet moves, deletes, replacements and other opens: the
// rules the updater's staged files and its status file depend on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "os/scratch_directory_fixture.h"

namespace ostrel::os {
namespace {

constexpr std::uint32_t ShareAll = FileShareRead | FileShareWrite | FileShareDelete;

class FileSharingContractTest : public ScratchDirectoryTest {
 protected:
  // Records a failed open as a test failure but hands back an empty handle, so the test goes on;
  // TryOpen instead returns the code and closes any handle it got as it returns.
  static Handle Open(const std::u16string& path, std::uint32_t access, std::uint32_t shareMode) {
    Handle file;
    EXPECT_EQ(CreateFile(path, access, shareMode, OpenExisting, FileAttributeNormal, file), std::nullopt);
    return file;
  }

  static Failure TryOpen(const std::u16string& path, std::uint32_t access, std::uint32_t shareMode) {
    Handle file;
    return CreateFile(path, access, shareMode, OpenExisting, FileAttributeNormal, file);
  }

  const std::u16string file = scratch.Child(u"download.partial");
  const std::u16string staged = scratch.Child(u"Ostrel-Setup-1.2.3.exe");
  // Lets a move overwrite an existing target and returns only once the move is written through.
  static constexpr std::uint32_t Replace = MovefileReplaceExisting | MovefileWriteThrough;
};

TEST_F(FileSharingContractTest, ReadsTheSizeAndTheContentThroughAHandle) {
  Write(file, "installer bytes");
  Handle reader = Open(file, GenericRead, FileShareRead);
  std::uint64_t size = 0;
  ASSERT_EQ(GetFileSizeEx(reader, size), std::nullopt);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(ReadRest(reader), "installer bytes");
  FileInformation information;
  ASSERT_EQ(GetFileInformationByHandle(reader, information), std::nullopt);
  EXPECT_EQ(information.numberOfLinks, 1u);
  std::uint32_t count = 0;
  EXPECT_EQ(WriteFile(reader, std::string_view("x"), count), ErrorAccessDenied);
  Write(staged, "");
  Handle writer = Open(staged, GenericWrite, 0);
  char buffer[4];
  EXPECT_EQ(ReadFile(writer, buffer, count), ErrorAccessDenied);
}

// The share mode includes deleting, which the move needs while the handle is open. ReadRest leaves
// the handle at the end, so the write lands after the 11 bytes: the moved file holds both halves,
// and the old name no longer opens.
TEST_F(FileSharingContractTest, AHandleFollowsItsFileThroughAMove) {
  Write(file, "first half,");
  Handle open = Open(file, GenericRead | GenericWrite, FileShareRead | FileShareDelete);
  ASSERT_EQ(MoveFileEx(file, staged, Replace), std::nullopt);
  std::uint32_t count = 0;
  EXPECT_EQ(ReadRest(open), "first half,");
  ASSERT_EQ(WriteFile(open, std::string_view(" second half"), count), std::nullopt);
  open = Handle();
  EXPECT_EQ(Read(staged), "first half, second half");
  EXPECT_EQ(Read(file), "error 2");
}

TEST_F(FileSharingContractTest, AFileOpenWithoutSharingDeleteIsNeitherMovedNorDeleted) {
  // Neither mode shares deleting. Each pass recreates the file with Write, and staged is never
  // made, so reading it reports the open's failure code.
  for (std::uint32_t shareMode : {0u, FileShareRead | FileShareWrite}) {
    Write(file, "held");
    Handle held = Open(file, GenericRead, shareMode);
    EXPECT_EQ(MoveFileEx(file, staged, Replace), ErrorSharingViolation) << shareMode;
    EXPECT_EQ(DeleteFile(file), ErrorSharingViolation) << shareMode;
    held = Handle();
    EXPECT_EQ(Read(file), "held");
    EXPECT_EQ(Read(staged), "error 2");
  }
}

// The name being replaced cannot go while the file is open, whatever the
// reader shares (Wine answers 5 in both cases, as Windows' classic rename does).
TEST_F(FileSharingContractTest, AReplacementTargetHeldOpenByAReaderStays) {
  for (std::uint32_t shareMode : {FileShareRead, ShareAll}) {
    Write(staged, "installed");
    Write(file, "next");
    Handle reader = Open(staged, GenericRead, shareMode);
    // Replacing a name that is held open fails with access denied, not a sharing violation, even
    // when the reader shares deleting.
    EXPECT_EQ(MoveFileEx(file, staged, Replace), ErrorAccessDenied) << shareMode;
    reader = Handle();
    EXPECT_EQ(Read(staged), "installed");
    EXPECT_EQ(Read(file), "next");
  }
}

// What a writer meets while a reader, sharing only reading, holds its
// target: the two codes the updater's writers wait out, and success as soon
// as the reader lets go.
TEST_F(FileSharingContractTest, AWriterMeetsAReaderWithTheCodesItWaitsOutAndSucceedsOnceItLetsGo) {
  // Each writer comes with the code it meets while the reader holds the target; the replacing move
  // gets a different code from the other two.
  const struct {
    const char* name;
    Failure (*write)(const std::u16string& source, const std::u16string& target);
    ErrorCode whileRead;
  } writers[] = {
      {"replacing", [](const std::u16string& source, const std::u16string& target) {
         return MoveFileEx(source, target, Replace);
       }, ErrorAccessDenied},
      {"copying over", [](const std::u16string& source, const std::u16string& target) {
         return CopyFile(source, target, false);
       }, ErrorSharingViolation},
      {"opening to write", [](const std::u16string&, const std::u16string& target) {
         Handle file;
         // The handle closes as the lambda returns, so a successful open does not block the next
         // pass.
         return CreateFile(target, GenericWrite, FileShareRead, OpenAlways, FileAttributeNormal, file);
       }, ErrorSharingViolation},
  };
  for (const auto& writer : writers) {
    // A replacing move leaves no file behind, so both names are written afresh on each pass.
    Write(staged, "installed");
    Write(file, "next");
    Handle reader = Open(staged, GenericRead, FileShareRead);
    EXPECT_EQ(writer.write(file, staged), writer.whileRead) << writer.name;
    reader = Handle();
    EXPECT_EQ(writer.write(file, staged), std::nullopt) << writer.name;
  }
}

// Sharing deleting lets DeleteFile succeed while the handle is open, and the content stays
// readable through that handle.
TEST_F(FileSharingContractTest, ADeletedFileStaysReadableThroughAnOpenThatSharesDeleting) {
  Write(file, "still here");
  Handle open = Open(file, GenericRead, ShareAll);
  ASSERT_EQ(DeleteFile(file), std::nullopt);
  EXPECT_EQ(ReadRest(open), "still here");
}

TEST_F(FileSharingContractTest, DeletesFilesButNotDirectoriesOrWhatIsMissing) {
  Write(file, "x");
  EXPECT_EQ(DeleteFile(file), std::nullopt);
  // A second delete finds no file, a missing parent gives a path error, and a directory is
  // refused.
  EXPECT_EQ(DeleteFile(file), ErrorFileNotFound);
  EXPECT_EQ(DeleteFile(scratch.Child(u"missing\\x")), ErrorPathNotFound);
  EXPECT_EQ(DeleteFile(scratch.path()), ErrorAccessDenied);
}

// The writer shares only writing, so opens for executing fail just as reads would. After that, a
// runner sharing only reading shuts out any open that asks to write or that does not itself share
// reading.
TEST_F(FileSharingContractTest, ExecutingCountsAsReadingForSharing) {
  Write(file, "x");
  Handle writer = Open(file, GenericWrite, FileShareWrite);
  EXPECT_EQ(TryOpen(file, GenericExecute, ShareAll), ErrorSharingViolation);
  EXPECT_EQ(TryOpen(file, FileExecute, ShareAll), ErrorSharingViolation);
  writer = Handle();
  Handle runner = Open(file, GenericExecute, FileShareRead);
  EXPECT_EQ(TryOpen(file, GenericRead | GenericWrite, ShareAll), ErrorSharingViolation);
  EXPECT_EQ(TryOpen(file, GenericRead, FileShareWrite), ErrorSharingViolation) << "this open shares no reading";
  EXPECT_EQ(TryOpen(file, GenericRead, FileShareRead), std::nullopt);
}

TEST_F(FileSharingContractTest, AnOpenWithoutDataAccessNeitherMeetsNorSetsAShareMode) {
  Write(file, "x");
  Handle lock = Open(file, GenericRead | GenericWrite, 0);
  // These rights cover only attributes, synchronizing and reading the descriptor, with no data
  // access, so the lock that shares nothing does not exclude this open.
  constexpr std::uint32_t NoData = FileReadAttributes | Synchronize | ReadControl;
  Handle attributes = Open(file, NoData, 0);
  EXPECT_NE(attributes.value(), 0u);
  lock = Handle();
  // The attribute handle is still open here, yet an open that shares nothing succeeds.
  EXPECT_EQ(TryOpen(file, GenericRead | GenericWrite, 0), std::nullopt) << "the attribute reader holds no share mode";
}

}  // namespace
}  // namespace ostrel::os
