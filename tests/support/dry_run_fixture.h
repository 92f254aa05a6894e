// The door of the dry-run tests and what they compare a door directory by.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "support/run_harness.h"

namespace talmor::testing {

// Every entry of a directory, sorted by name: its name, its kind and permissions (the same
// for two entries exactly when their kind and permissions are the same), and its bytes when it
// is a regular file.
using DirectorySnapshot = std::vector<std::tuple<std::string, unsigned, std::string>>;
DirectorySnapshot snapshot(const std::string& directory);

// The door of the worked example with data files of every kind the reset meets, and the lock
// file that earlier runs left.
void writeDoor(RunHarness& door);

}  // namespace talmor::testing
