// The text files of a scratch directory, read and appended to whole, for the tests of TextFiles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor::testing {

class TextFilesTest : public ::testing::Test {
 protected:
  // Every line of the file, read until its data ends; then checks that one more read fails.
  std::vector<std::string> linesOf(const std::string& bytes) {
    writeFile(dir / "IN.TXT", bytes);
    files.openForReading("IN.TXT");
    std::vector<std::string> lines;
    while (!files.atEndOfData()) lines.push_back(files.readLine());
    EXPECT_EQ(failureOf([&] { files.readLine(); }), failure::InputPastEndOfFile);
    files.closeAllFiles();
    return lines;
  }

  // Appends the lines to `name` in one open and close.
  void append(const std::string& name, const std::vector<std::string>& lines) {
    files.openForAppending(name);
    for (const auto& line : lines) files.writeLine(line);
    files.closeAllFiles();
  }

  TempDirectory dir;
  TextFiles files{realSystemCalls(), dir.path()};
};

}  // namespace talmor::testing
