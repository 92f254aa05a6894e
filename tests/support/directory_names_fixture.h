// A directory of a few names, some differing only in case, and the names the run keeps of it.
#pragma once

#include <gtest/gtest.h>

#include "files/paths/directory_names.h"
#include "support/faulty_system_calls.h"
#include "support/temp_directory.h"

namespace talmor::testing {

class DirectoryNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"door.cfg", "Twin.txt", "twin.txt", "EXACT.TXT"}) {
      writeFile(dir / name, "");
    }
  }
  TempDirectory dir;
  FaultySystemCalls calls;
  DirectoryNames names{calls};
};

}  // namespace talmor::testing
