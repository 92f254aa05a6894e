// The Windows console when standard input, output and error are files, as under a scheduler.
#include "host/console_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace talmor {
namespace {

// A file in the temporary directory, open for reading and writing, deleted when closed.
class ScratchFile {
 public:
  ScratchFile() {
    wchar_t directory[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, directory);
    wchar_t name[MAX_PATH + 1];
    ::GetTempFileNameW(directory, L"tal", 0, name);
    handle_ = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~ScratchFile() { ::CloseHandle(handle_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  HANDLE handle() const { return handle_; }
  std::string contents() const {
    std::string bytes(4096, '\0');
    OVERLAPPED start{};
    DWORD read = 0;
    ::ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &start);
    bytes.resize(read);
    return bytes;
  }

 private:
  HANDLE handle_;
};

class NullDevice {
 public:
  NullDevice()
      : handle_(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
  ~NullDevice() { ::CloseHandle(handle_); }
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST(WindowsConsoleRedirected, OutputGetsTheBytesOfEveryHostAndErrorTheReasons) {
  NullDevice input;
  ScratchFile output;
  ScratchFile error;
  {
    WindowsConsole console(input.handle(), output.handle(), error.handle());
    EXPECT_FALSE(console.outputIsDisplay());
    EXPECT_FALSE(console.inputIsTerminal());
    clearScreen(console);
    writeConsoleLine(console, "\xC9\xCD Hall of Fame \xCD\xBB");
    soundBell(console);
    console.writeOutput(std::string("\x1b[2J\x1b[H\0\xFF", 9));
    console.writeReason("no champion in MARPLEX.SCO");
    console.writeDiagnosticLine("Path not found in line 45 of module TALMOR");
    console.holdBreak();
    console.releaseBreak();
    console.waitForKey();
  }
  EXPECT_EQ(output.contents(),
            std::string("\xC9\xCD Hall of Fame \xCD\xBB\r\n\a\x1b[2J\x1b[H\0\xFF", 30));
  EXPECT_EQ(error.contents(),
            "talmor: no champion in MARPLEX.SCO\r\n"
            "Path not found in line 45 of module TALMOR\r\n");
}

TEST(WindowsConsoleRedirected, ADiagnosticLineIsLeftOutWhenErrorIsTheOutputsFile) {
  NullDevice input;
  ScratchFile output;
  HANDLE sameFile = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), output.handle(), ::GetCurrentProcess(),
                                &sameFile, 0, FALSE, DUPLICATE_SAME_ACCESS));
  {
    WindowsConsole console(input.handle(), output.handle(), sameFile);
    writeConsoleLine(console, ">> Removing old files");
    console.writeDiagnosticLine("Path not found in line 45 of module TALMOR");
    console.writeReason("left TALMOR.ASC as it was");
  }
  ::CloseHandle(sameFile);
  EXPECT_EQ(output.contents(), ">> Removing old files\r\ntalmor: left TALMOR.ASC as it was\r\n");
}

TEST(WindowsConsoleRedirected, TheNullDeviceIsNoDisplay) {
  NullDevice device;
  WindowsConsole console(device.handle(), device.handle(), device.handle());
  EXPECT_FALSE(console.outputIsDisplay());
  EXPECT_FALSE(console.inputIsTerminal());
}

}  // namespace
}  // namespace talmor
