#include "os/file.h"

#include <gtest/gtest.h>

#include <string_view>

#include "os/scratch_directory_fixture.h"

namespace ostrel::os {
namespace {

constexpr std::uint32_t ShareAll = FileShareRead | FileShareWrite | FileShareDelete;

class FileContractTest : public ScratchDirectoryTest {
 protected:
  const std::u16string file = scratch.Child(u"file.tmp");
};

TEST_F(FileContractTest, CreatesWritesAndFlushesAFile) {
  Handle written;
  ASSERT_EQ(CreateFile(file, GenericWrite, FileShareRead, CreateAlways,
                       FileFlagWriteThrough | FileFlagOpenReparsePoint | FileAttributeNormal, written),
            std::nullopt);
  FileInformation information;
  ASSERT_EQ(GetFileInformationByHandle(written, information), std::nullopt);
  EXPECT_EQ(information.attributes & (FileAttributeReparsePoint | FileAttributeDirectory), 0u);
  std::uint32_t count = 0;
  ASSERT_EQ(WriteFile(written, std::string_view("content"), count), std::nullopt);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(FlushFileBuffers(written), std::nullopt);

  // The writer lets others read, but nobody write.
  Handle reader;
  EXPECT_EQ(CreateFile(file, GenericRead, ShareAll, OpenExisting, FileFlagOpenReparsePoint, reader), std::nullopt);
  Handle writer;
  EXPECT_EQ(CreateFile(file, GenericWrite, ShareAll, OpenExisting, 0, writer), ErrorSharingViolation);
  EXPECT_EQ(WriteFile(reader, std::string_view("x"), count), ErrorAccessDenied);
}

// How the updater opens a file it writes: an existing file keeps its bytes
// until SetEndOfFile empties it where the fresh handle stands, at its start.
TEST_F(FileContractTest, OpenAlwaysKeepsTheContentUntilSetEndOfFileEmptiesIt) {
  Write(file, "earlier content");
  Handle written;
  ASSERT_EQ(CreateFile(file, GenericWrite, FileShareRead, OpenAlways,
                       FileFlagWriteThrough | FileFlagOpenReparsePoint | FileAttributeNormal, written),
            std::nullopt);
  FileInformation information;
  ASSERT_EQ(GetFileInformationByHandle(written, information), std::nullopt);
  EXPECT_EQ(information.numberOfLinks, 1u);
  std::uint64_t size = 0;
  ASSERT_EQ(GetFileSizeEx(written, size), std::nullopt);
  EXPECT_EQ(size, 15u);
  ASSERT_EQ(SetEndOfFile(written), std::nullopt);
  ASSERT_EQ(GetFileSizeEx(written, size), std::nullopt);
  EXPECT_EQ(size, 0u);
  std::uint32_t count = 0;
  ASSERT_EQ(WriteFile(written, std::string_view("new"), count), std::nullopt);
  ASSERT_EQ(GetFileSizeEx(written, size), std::nullopt);
  EXPECT_EQ(size, 3u);
}

// How the updater appends to its history while other processes may: a
// handle that may append but not write data writes at the end of the file
// as it is at each write, wherever the handle stands.
TEST_F(FileContractTest, AHandleThatMayOnlyAppendWritesAtTheEndAsItIsAtEachWrite) {
  Write(file, "earlier\n");
  const auto openForAppending = [this] {
    Handle appending;
    EXPECT_EQ(CreateFile(file, FileAppendData, ShareAll, OpenAlways, FileFlagOpenReparsePoint | FileAttributeNormal,
                         appending),
              std::nullopt);
    return appending;
  };
  const Handle first = openForAppending();
  const Handle second = openForAppending();
  // What the history reads through its handle before it writes.
  FileInformation information;
  std::uint64_t size = 0;
  EXPECT_EQ(GetFileInformationByHandle(first, information), std::nullopt);
  EXPECT_EQ(GetFileSizeEx(first, size), std::nullopt);
  EXPECT_EQ(size, 8u);

  std::uint32_t count = 0;
  ASSERT_EQ(WriteFile(second, std::string_view("second\n"), count), std::nullopt);
  ASSERT_EQ(WriteFile(first, std::string_view("first\n"), count), std::nullopt);
  ASSERT_EQ(SetFilePointerEx(second, 0), std::nullopt);
  ASSERT_EQ(WriteFile(second, std::string_view("again\n"), count), std::nullopt);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(Read(file), "earlier\nsecond\nfirst\nagain\n");
}

TEST_F(FileContractTest, SetEndOfFileNeedsAHandleOpenedForWriting) {
  Write(file, "content");
  Handle reader;
  ASSERT_EQ(CreateFile(file, GenericRead, ShareAll, OpenExisting, FileAttributeNormal, reader), std::nullopt);
  // Windows answers ErrorAccessDenied; Wine answers ErrorInvalidParameter.
  EXPECT_NE(SetEndOfFile(reader), std::nullopt);
  std::uint64_t size = 0;
  ASSERT_EQ(GetFileSizeEx(reader, size), std::nullopt);
  EXPECT_EQ(size, 7u);
}

TEST_F(FileContractTest, AnOpenWithoutSharingExcludesEveryOtherOpen) {
  Handle lock;
  ASSERT_EQ(
      CreateFile(file, GenericRead | GenericWrite, 0, OpenAlways, FileFlagOpenReparsePoint | FileAttributeNormal, lock),
      std::nullopt);
  Handle probe;
  EXPECT_EQ(CreateFile(file, GenericRead, ShareAll, OpenExisting, FileFlagOpenReparsePoint, probe),
            ErrorSharingViolation);
  Handle second;
  EXPECT_EQ(CreateFile(file, GenericRead | GenericWrite, 0, OpenAlways, FileFlagOpenReparsePoint, second),
            ErrorSharingViolation);
  lock = Handle();
  EXPECT_EQ(CreateFile(file, GenericRead, ShareAll, OpenExisting, FileFlagOpenReparsePoint, probe), std::nullopt);
}

// The other side of a lock: an open that shares everything still keeps an
// open without sharing out, for as long as it is held.
TEST_F(FileContractTest, AHeldOpenThatSharesEverythingKeepsAnOpenWithoutSharingOut) {
  Handle probe;
  ASSERT_EQ(CreateFile(file, GenericRead, ShareAll, OpenAlways, FileFlagOpenReparsePoint, probe), std::nullopt);
  Handle lock;
  EXPECT_EQ(
      CreateFile(file, GenericRead | GenericWrite, 0, OpenAlways, FileFlagOpenReparsePoint | FileAttributeNormal, lock),
      ErrorSharingViolation);
  probe = Handle();
  EXPECT_EQ(
      CreateFile(file, GenericRead | GenericWrite, 0, OpenAlways, FileFlagOpenReparsePoint | FileAttributeNormal, lock),
      std::nullopt);
}

// A file made for its descriptor: only a new name is created, and a copy
// over the file replaces its bytes in place. Wine drops the descriptor
// (tests/win32/wine_file_security_test.cpp), so what the file is given is
// proven against the fake machine.
TEST_F(FileContractTest, CreatesANewFileWithADescriptorThatACopyOverwritesInPlace) {
  SecurityDescriptor privateDescriptor;
  ASSERT_EQ(ConvertStringSecurityDescriptorToSecurityDescriptor(u"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", SddlRevision1,
                                                                privateDescriptor),
            std::nullopt);
  Handle created;
  ASSERT_EQ(CreateFile(file, GenericWrite, 0, CreateNew, FileAttributeNormal, privateDescriptor, created),
            std::nullopt);
  std::uint32_t count = 0;
  ASSERT_EQ(WriteFile(created, std::string_view("first"), count), std::nullopt);
  created = Handle();
  Handle again;
  EXPECT_EQ(CreateFile(file, GenericWrite, ShareAll, CreateNew, FileAttributeNormal, privateDescriptor, again),
            ErrorFileExists);

  const std::u16string source = scratch.Child(u"source.tmp");
  Write(source, "copied");
  ASSERT_EQ(CopyFile(source, file, false), std::nullopt);
  EXPECT_EQ(Read(file), "copied");
}

TEST_F(FileContractTest, ReportsWhatIsMissingOrNotAFile) {
  Handle file;
  EXPECT_EQ(CreateFile(scratch.Child(u"missing"), GenericRead, ShareAll, OpenExisting, 0, file), ErrorFileNotFound);
  EXPECT_EQ(CreateFile(scratch.Child(u"missing\\x"), GenericWrite, 0, CreateAlways, 0, file), ErrorPathNotFound);
  EXPECT_EQ(CreateFile(scratch.path(), GenericWrite, FileShareRead, CreateAlways, FileAttributeNormal, file),
            ErrorAccessDenied);
  EXPECT_EQ(file.value(), 0u);
}

}  // namespace
}  // namespace ostrel::os
