/*
 * Puts portable signatures over the Win32 file calls. Each turns the Handle's integer back into a
 * HANDLE, makes one synchronous call, returns GetLastError on failure and fills its outputs only
 * on success. Both CreateFile overloads share one helper and differ only in whether security
 * attributes carry a descriptor. No call passes an OVERLAPPED, so reads and writes start at the
 * handle's file pointer, which SetFilePointerEx moves.
 */
#include "os/file.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "os/win32/windows_api.h"

namespace ostrel::os {
namespace {

// A Handle holds the raw HANDLE as an integer; this only casts it back.
HANDLE Native(const Handle& handle) { return reinterpret_cast<HANDLE>(handle.value()); }

Failure CreateFileWithAttributes(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                 SECURITY_ATTRIBUTES* attributes, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes, Handle& file) {
  // The wide copy supplies the terminating zero that CreateFileW needs and a string_view lacks.
  std::wstring name = win32::WideString(path);
  HANDLE created = ::CreateFileW(name.c_str(), desiredAccess, shareMode, attributes, creationDisposition,
                                 flagsAndAttributes, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as a null handle.
  if (created == INVALID_HANDLE_VALUE) return ::GetLastError();
  file = Handle(reinterpret_cast<std::uintptr_t>(created));
  return std::nullopt;
}

}  // namespace

Failure CreateFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, Handle& file) {
  return CreateFileWithAttributes(path, desiredAccess, shareMode, nullptr, creationDisposition, flagsAndAttributes,
                                  file);
}

Failure CreateFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                   const SecurityDescriptor& descriptor, Handle& file) {
  // FALSE keeps the handle out of child processes; the descriptor must stay alive until the call
  // returns.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), reinterpret_cast<void*>(descriptor.value()), FALSE};
  return CreateFileWithAttributes(path, desiredAccess, shareMode, &attributes, creationDisposition,
                                  flagsAndAttributes, file);
}

Failure GetFileInformationByHandle(const Handle& file, FileInformation& information) {
  BY_HANDLE_FILE_INFORMATION native{};
  if (!::GetFileInformationByHandle(Native(file), &native)) return ::GetLastError();
  information.attributes = native.dwFileAttributes;
  // Only these two fields are carried over; the rest of the native record is dropped.
  information.numberOfLinks = native.nNumberOfLinks;
  return std::nullopt;
}

Failure GetFileSizeEx(const Handle& file, std::uint64_t& size) {
  LARGE_INTEGER native{};
  if (!::GetFileSizeEx(Native(file), &native)) return ::GetLastError();
  // QuadPart is signed, but a file's size is never negative, so the conversion keeps its value.
  size = static_cast<std::uint64_t>(native.QuadPart);
  return std::nullopt;
}

Failure ReadFile(const Handle& file, std::span<char> buffer, std::uint32_t& bytesRead) {
  DWORD read = 0;
  if (!::ReadFile(Native(file), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
    return ::GetLastError();
  }
  // A successful read that returns 0 bytes means the file pointer was at the end of the file.
  bytesRead = read;
  return std::nullopt;
}

Failure WriteFile(const Handle& file, std::span<const char> bytes, std::uint32_t& bytesWritten) {
  DWORD written = 0;
  if (!::WriteFile(Native(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return ::GetLastError();
  }
  // A successful write may still write fewer bytes than asked, so callers compare this count with
  // the size.
  bytesWritten = written;
  return std::nullopt;
}

Failure SetFileRenameInformation(const Handle& file, std::u16string_view newPath, bool replaceIfExists) {
  // FILE_RENAME_INFO ends in the name, its length given in bytes and without
  // a terminating zero.
  std::size_t nameBytes = newPath.size() * sizeof(wchar_t);
  // Example: a 5-character name gives nameBytes 10 and a buffer of the name's offset plus 10 plus
  // 2 bytes. The vector starts zeroed, so the extra 2 bytes form the terminating zero that
  // FileNameLength leaves out.
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
  auto* information = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  information->ReplaceIfExists = replaceIfExists;
  information->RootDirectory = nullptr;
  information->FileNameLength = static_cast<DWORD>(nameBytes);
  // char16_t and wchar_t are both 2 bytes on Windows, so the name is copied without conversion.
  std::memcpy(information->FileName, newPath.data(), nameBytes);
  return win32::FailureUnless(
      ::SetFileInformationByHandle(Native(file), FileRenameInfo, information, static_cast<DWORD>(buffer.size())));
}

Failure SetFilePointerEx(const Handle& file, std::uint64_t position) {
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(position);
  // FILE_BEGIN makes the position absolute from the start of the file; the null argument leaves
  // the new position unreported.
  return win32::FailureUnless(::SetFilePointerEx(Native(file), distance, nullptr, FILE_BEGIN));
}

// Ends the file at the current file pointer, truncating or extending it, so SetFilePointerEx comes
// first when another length is wanted.
Failure SetEndOfFile(const Handle& file) { return win32::FailureUnless(::SetEndOfFile(Native(file))); }

Failure FlushFileBuffers(const Handle& file) { return win32::FailureUnless(::FlushFileBuffers(Native(file))); }

}  // namespace ostrel::os
