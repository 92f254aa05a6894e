#include <gtest/gtest.h>

#include <algorithm>

#include "files/paths/directory_names.h"
#include "support/directory_names_fixture.h"

namespace talmor {
namespace {

using testing::Call;
using testing::DirectoryNamesTest;
using Names = std::vector<std::string>;

// What the run says it created or removed, the names know at once; a removed name keeps its
// place as an empty text.
TEST_F(DirectoryNamesTest, TheRunsOwnChangesKeepTheNamesTrue) {
  ASSERT_NE(names.names(dir.path()), nullptr);
  names.created(dir / "NEW.TXT");
  names.removed(dir / "Twin.txt");
  EXPECT_EQ(names.entryFor(dir.path(), "new.txt"), "NEW.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "TWIN.TXT"), "twin.txt");
  const Names* listed = names.names(dir.path());
  const auto door = std::find(listed->begin(), listed->end(), "door.cfg") - listed->begin();
  names.removedAt(dir.path(), static_cast<std::size_t>(door));
  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), std::nullopt);
  Names known(listed->begin(), listed->end());
  std::sort(known.begin(), known.end());
  EXPECT_EQ(known, (Names{"", "", "EXACT.TXT", "NEW.TXT", "twin.txt"}));
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::List), 1);
}

}  // namespace
}  // namespace talmor
