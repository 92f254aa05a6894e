// The rollback journal of a group of appends: what each file was before the appends changed it,
// kept on stable storage from before the first change until the last one is on stable storage
// too. Its removal is the moment the appends count as made: a journal that a killed or cut-off
// run left behind tells the next run how to take them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/system_calls.h"

namespace talmor {

class DirectoryNames;

// The journal's name in the door directory: hidden, so that no pattern of the reset matches it.
inline constexpr const char* rollbackJournalName = ".TALMOR.JNL";

// The most bytes the appends of one change add to a file, its SAUCE trailer left out: a month
// adds a header and an entry to a bulletin, a few hundred bytes.
inline constexpr std::int64_t longestAppend = 1 << 16;

// What one file was before the appends.
struct AppendOrigin {
  std::string name;  // in the journal's directory, spelt as it is there
  bool existed = false;
  FileIdentity identity;     // of the file that existed
  std::int64_t length = 0;   // the file's length before
  std::int64_t start = 0;    // where the appends began
  std::int64_t longest = 0;  // the longest the appends may make the file
  std::string replaced;      // the bytes from `start` to the old end
};

// The journal's bytes: a header, the origins and a checksum over all of them.
std::string encodeJournal(const std::vector<AppendOrigin>& origins);
// The origins a journal holds; none when it is torn (cut short, or not written whole) or is
// no journal of this program.
std::optional<std::vector<AppendOrigin>> decodeJournal(std::string_view bytes);
// Whether `bytes` are a journal in the format of earlier versions, which recorded neither the
// files' identities nor how long the appends could make them.
bool isEarlierJournal(std::string_view bytes);

// Writes the journal `bytes` as a new file `path` (0600, never through a link) and puts it
// and its directory on stable storage. 0, or the errno of the failure, after which nothing of
// the journal is left.
int writeJournal(DirectoryNames& names, const std::string& path, const std::string& bytes);

// Puts the files of `origins` back, the last first: a file that did not exist is removed;
// another gets back its length and the bytes from its append point, and goes to stable
// storage. `fds` holds, for each origin, a descriptor of the very file, open for writing (the
// caller has checked it), or -1 for a file that is gone. The directory is synced after a file
// was removed; then the journal `path` is removed and the directory synced again. 0, or the
// errno of the first failure, which leaves the journal in place for another try. `putBack`
// tells whether any byte changed: a file that already is as it was is not written.
int rollBack(DirectoryNames& names, const std::string& path,
             const std::vector<AppendOrigin>& origins, const std::vector<int>& fds, bool& putBack);

// Removes the journal `path` and syncs its directory: 0, or the errno of the failure.
int removeJournal(DirectoryNames& names, const std::string& path);

// Syncs the directory at the absolute `path`: through the door directory's descriptor when it
// is the door directory. 0, or the errno of the failure.
int syncDirectoryAt(DirectoryNames& names, const std::string& path);

}  // namespace talmor
