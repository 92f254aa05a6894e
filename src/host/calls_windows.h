// The Windows API calls of the building blocks in win32_files.h, through one table of function
// pointers, so that a test can make a call fail or report what the host it runs on cannot make
// for real (under Wine: a reparse point, whose CreateSymbolicLinkW is a stub, and a creation
// time, which Wine takes from the Unix ctime). Only the building blocks and their tests see it.
#pragma once

#include <windows.h>

namespace talmor {

struct WindowsCalls {
  decltype(&::CreateFileW) createFile = &::CreateFileW;
  decltype(&::GetFileInformationByHandle) fileInformation = &::GetFileInformationByHandle;
  decltype(&::GetFileInformationByHandleEx) fileInformationEx = &::GetFileInformationByHandleEx;
  decltype(&::GetFinalPathNameByHandleW) finalPathName = &::GetFinalPathNameByHandleW;
  decltype(&::DeleteFileW) deleteFile = &::DeleteFileW;
  decltype(&::LockFileEx) lockFile = &::LockFileEx;
  decltype(&::FlushFileBuffers) flushFileBuffers = &::FlushFileBuffers;
};

// The table in force. A test that changes an entry puts it back before it ends.
WindowsCalls& windowsCalls();

}  // namespace talmor
