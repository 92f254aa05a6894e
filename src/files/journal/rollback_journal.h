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

#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;

// The journal's name in the door directory: hidden, so that no pattern of the reset matches it.
inline constexpr const char* rollbackJournalName = ".TALMOR.JNL";

// What one file was before the appends.
struct AppendOrigin {
  std::string name;  // in the journal's directory, spelt as it is there
  bool existed = false;
  FileIdentity identity;    // of the file that existed
  std::int64_t length = 0;  // the file's length before
  std::int64_t start = 0;   // where the appends began
  std::string replaced;     // the bytes from `start` to the old end
  // The length the appends make the file; without one the file keeps its length. A file is
  // never shorter than it was.
  std::optional<std::int64_t> target;
  // The longest the file can be while the appends are under way: what a restore expects.
  std::int64_t longestLeft() const { return target && *target > length ? *target : length; }
};

// The journal's bytes, in the one format this program writes and reads: a header, the record
// of the month as it stood when the journal was written (`recordStamp`, see month_record.h;
// empty for appends that no game's record goes with), the origins with their targets and a
// checksum over all of them. It is written once, before any file changes.
// `journalDevice` is the device number of the journal's own file system as the run saw it: a
// bulletin recorded with it lies on that file system, and is named by its inode alone.
std::string encodeJournal(const std::vector<AppendOrigin>& origins,
                          std::string_view recordStamp = {}, std::uint64_t journalDevice = 0);
// What a journal holds; none when it is torn (cut short, or not written whole) or is not a
// journal of this format.
struct JournalContents {
  std::vector<AppendOrigin> origins;
  std::string recordStamp;
  std::uint64_t journalDevice = 0;
};
std::optional<JournalContents> readJournal(std::string_view bytes);
// The origins alone.
std::optional<std::vector<AppendOrigin>> decodeJournal(std::string_view bytes);
// Whether `bytes` can be a journal of this format, whole or torn: they begin with its header,
// or hold no more than the start of it, or begin with bytes that were never written (NULs), as
// a power cut can leave a journal that was being written. Anything else is no journal this
// program wrote, and is never acted on.
bool isInJournalFormat(std::string_view bytes);

// Writes the journal `bytes` as a new file `path` (0600, never through a link) and puts it
// and its directory on stable storage; `fd` is then its descriptor, held open until the
// appends end. 0, or the errno of the failure, after which nothing of the journal
// is left.
int writeJournal(DirectoryNames& names, const std::string& path, const std::string& bytes,
                 FileDescriptor& fd);
// Puts the files of `origins` back, the last first: a file that did not exist is removed;
// another gets back its length and the bytes from its append point, and goes to stable
// storage. `fds` holds, for each origin, a descriptor of the very file, open for writing (the
// caller has checked it), or -1 for a file that is gone. The directory is synced after a file
// was removed; then the journal `path` is removed and the directory synced again. 0, or the
// errno of the first failure, which leaves the journal in place for another try. `putBack`
// tells whether any byte changed: a file that already is as it was is not written.
int rollBack(DirectoryNames& names, const std::string& path,
             const std::vector<AppendOrigin>& origins, const std::vector<int>& fds, bool& putBack);

// Removes the journal `path` and, `synced`, syncs its directory: 0, or the errno of the
// failure.
int removeJournal(DirectoryNames& names, const std::string& path, bool synced = true);
// Whether the existing file open as `fd` holds what `origin` says it held before the appends,
// so that a rollback would leave it as it is: 0 with `same` set, or the errno of a failed call.
int fileHoldsOrigin(SystemCalls& system, int fd, const AppendOrigin& origin, bool& same);

// Syncs the directory at the absolute `path`: through the door directory's descriptor when it
// is the door directory. 0, or the errno of the failure.
int syncDirectoryAt(DirectoryNames& names, const std::string& path);

}  // namespace talmor
