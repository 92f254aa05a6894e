// Every call of the Windows API that the file layer's system calls on Windows make
// (system_calls_windows.cpp and its building blocks, files_windows.h), through one table of
// function pointers, so that a test can make a call fail or report what the host it runs on
// cannot make for real (under Wine: a reparse point, whose CreateSymbolicLinkW is a stub, and a
// creation time, which Wine takes from the Unix ctime). The thread's last-error code is read and
// set directly: it is how a replacement reports its failure, as the real call does. The console
// (console_windows.h) makes its own calls.
#pragma once

#include <windows.h>

namespace talmor {

struct WindowsCalls {
  // Handles and what they are.
  decltype(&::CreateFileW) createFile = &::CreateFileW;
  decltype(&::CloseHandle) closeHandle = &::CloseHandle;
  decltype(&::GetFileInformationByHandle) fileInformation = &::GetFileInformationByHandle;
  decltype(&::GetFileInformationByHandleEx) fileInformationEx = &::GetFileInformationByHandleEx;
  decltype(&::SetFileInformationByHandle) setFileInformation = &::SetFileInformationByHandle;
  decltype(&::GetFinalPathNameByHandleW) finalPathName = &::GetFinalPathNameByHandleW;
  decltype(&::GetFileAttributesW) fileAttributes = &::GetFileAttributesW;
  // Reading, writing and locking.
  decltype(&::ReadFile) readFile = &::ReadFile;
  decltype(&::WriteFile) writeFile = &::WriteFile;
  decltype(&::FlushFileBuffers) flushFileBuffers = &::FlushFileBuffers;
  decltype(&::LockFileEx) lockFile = &::LockFileEx;
  decltype(&::UnlockFileEx) unlockFile = &::UnlockFileEx;
  // Entries of a directory.
  decltype(&::DeleteFileW) deleteFile = &::DeleteFileW;
  decltype(&::MoveFileExW) moveFile = &::MoveFileExW;
  // Paths, drives and the current directory.
  decltype(&::SetCurrentDirectoryW) setCurrentDirectory = &::SetCurrentDirectoryW;
  decltype(&::GetCurrentDirectoryW) currentDirectory = &::GetCurrentDirectoryW;
  decltype(&::GetFullPathNameW) fullPathName = &::GetFullPathNameW;
  decltype(&::GetLogicalDrives) logicalDrives = &::GetLogicalDrives;
  decltype(&::CompareStringOrdinal) compareStringOrdinal = &::CompareStringOrdinal;
};

// The table in force. A test that changes an entry puts it back before it ends.
WindowsCalls& windowsCalls();

}  // namespace talmor
