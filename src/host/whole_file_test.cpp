// Reading a file whole, as the tables of /proc and /etc/login.defs are read: to its end, or
// to a limit, and what a failure leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/system_calls.h"
#include "support/faulty_system_calls.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::Call;
using testing::FaultySystemCalls;
using testing::TempDirectory;

TEST(WholeFile, IsReadToItsEndOrToItsLimit) {
  TempDirectory dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 40000; ++i) bytes += "line " + std::to_string(i) + "\n";
  testing::writeFile(dir / "TABLE", bytes);
  std::string text = "left from before";
  EXPECT_EQ(readWholeFile(realSystemCalls(), dir / "TABLE", text), 0);
  EXPECT_EQ(text, bytes);
  EXPECT_EQ(readWholeFile(realSystemCalls(), dir / "TABLE", text, 20000), 0);
  EXPECT_EQ(text, bytes.substr(0, 20000));
  EXPECT_EQ(readWholeFile(realSystemCalls(), dir / "NONE", text), ENOENT);
  EXPECT_EQ(text, "");
  // A read cut short is followed by the next.
  FaultySystemCalls cut;
  cut.failCall(1, 0, Call::Read);
  EXPECT_EQ(readWholeFile(cut, dir / "TABLE", text), 0);
  EXPECT_EQ(text, bytes);
  // A failed read keeps what came before it.
  FaultySystemCalls failing;
  failing.failCall(2, EIO, Call::Read);
  EXPECT_EQ(readWholeFile(failing, dir / "TABLE", text), EIO);
  EXPECT_TRUE(failing.faultHit);
  EXPECT_EQ(text, bytes.substr(0, 16384));
}

}  // namespace
}  // namespace talmor
