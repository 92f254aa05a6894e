// The names in the directories a run looks into, each directory read at most once per run.
// Names are found without regard to case, which on this host means reading a directory; the
// first lookup that needs a directory's names reads them all, and from then on they answer
// every lookup in that directory and give the reset its matches. The run's own creations and
// removals keep them true: every file the run creates or removes is told here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "host/file_descriptor.h"

namespace talmor {

class SystemCalls;
struct FileStatus;

// Where the run reaches a file: a name in the door directory through the directory's
// descriptor, or any other file by its absolute path (`directory` -1).
struct FilePlace {
  int directory = -1;
  std::string name;
  bool door = false;  // in the door directory, even when it could not be opened
  bool inDoor() const { return directory >= 0; }
};

// The calls on a file at `place`: through the door directory's descriptor when it is reached so,
// else by its path. As the system calls give them: -1 with errno set on failure.
int openPlace(SystemCalls& system, const FilePlace& place, unsigned flags,
              std::uint32_t permissions);
int statPlace(SystemCalls& system, const FilePlace& place, bool followLink, FileStatus& info);
int unlinkPlace(SystemCalls& system, const FilePlace& place);

class DirectoryNames {
 public:
  explicit DirectoryNames(SystemCalls& system);
  ~DirectoryNames();
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  SystemCalls& system() { return system_; }

  // Opens the door directory at the absolute `path`, following the path once: from here on
  // every name in it is reached through this descriptor, whatever happens to the path. Links
  // in it are trusted when they belong to the user the process acts as now, or to root. 0, or
  // the errno of the failure (a path that is no directory: ENOTDIR); its files are then
  // reached by their paths, and links there are still judged as in the door directory.
  int openDoor(const std::string& path);
  // Closes the door directory's descriptor, at the end of the run.
  void closeDoor();
  // The door directory's descriptor (-1 before openDoor) and the path it was opened by.
  int doorFd() const { return doorFd_.get(); }
  const std::string& doorPath() const { return doorPath_; }
  // The door directory's path from here on, as the run names it (what the system gives as
  // its current directory after entering it).
  void doorKnownAs(const std::string& path) { doorPath_ = path; }
  // The user whose links in the door directory are followed (besides root's), and whose
  // files (the journal, the record of the month) are the run's own: the user the process acts
  // as when these names are made and again at openDoor, or `user` from a switch of identity
  // made after it.
  std::uint32_t trustedUser() const { return trustedUser_; }
  void trustUser(std::uint32_t user) { trustedUser_ = user; }
  // Where the file at the absolute `path` is reached: through the door directory when the
  // path lies in it, else by the path.
  FilePlace placeOf(const std::string& path) const;

  // The entry of `directory` (an absolute path) that answers to `part`: `part` itself when an
  // entry is spelt so, else the first in byte order that equals it without regard to case.
  // None when no entry does, or the directory cannot be searched. A part the system finds too
  // long fails with "Bad file name". Before the directory has been read, the exact spelling is
  // asked of the system (and remembered when it exists); only a name missing as spelt reads it.
  std::optional<std::string> entryFor(const std::string& directory, const std::string& part);

  // The names in `directory`, "." and ".." left out, in the order the system gave them; a name
  // the run removed since is left in its place as an empty text, so that positions stay put.
  // Read on the first call; null when the directory cannot be read (errno set).
  const std::vector<std::string>* names(const std::string& directory);

  // The run created, or removed, the file `path` (absolute).
  void created(const std::string& path);
  void removed(const std::string& path);
  // The run removed the name at `position` of names(directory).
  void removedAt(const std::string& directory, std::size_t position);

 private:
  struct Listing {
    std::string directory;
    std::vector<std::string> names;
  };
  Listing* listingOf(const std::string& directory);
  void forgetExisting(const std::string& path);

  SystemCalls& system_;
  FileDescriptor doorFd_{system_};  // only read
  std::string doorPath_;
  std::uint32_t trustedUser_;
  std::list<Listing> listings_;        // few: mostly the door directory alone
  std::vector<std::string> existing_;  // paths found as spelt, in directories not read
};

}  // namespace talmor
