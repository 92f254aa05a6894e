#include "files/paths/directory_names.h"

#include <algorithm>
#include <cerrno>

#include "base/run_error.h"
#include "files/paths/path_completion.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// The longest name of one entry on the file systems of this host (NAME_MAX).
constexpr std::size_t longestEntryName = 255;

}  // namespace

int openPlace(SystemCalls& system, const FilePlace& place, unsigned flags,
              std::uint32_t permissions) {
  return place.inDoor() ? system.openAt(place.directory, place.name, flags, permissions)
                        : system.open(place.name, flags, permissions);
}

int statPlace(SystemCalls& system, const FilePlace& place, bool followLink, FileStatus& info) {
  return place.inDoor() ? system.statAt(place.directory, place.name, followLink, info)
                        : system.stat(place.name, followLink, info);
}

int unlinkPlace(SystemCalls& system, const FilePlace& place) {
  return place.inDoor() ? system.unlinkAt(place.directory, place.name) : system.unlink(place.name);
}

DirectoryNames::DirectoryNames(SystemCalls& system)
    : system_(system), trustedUser_(system.effectiveUser()) {}

DirectoryNames::~DirectoryNames() = default;

void DirectoryNames::closeDoor() { doorFd_.reset(); }

int DirectoryNames::openDoor(const std::string& path) {
  FileDescriptor opened(system_, system_.open(path, open_flag::readOnly | open_flag::directory, 0));
  const int error = opened.isOpen() ? 0 : errno;
  doorFd_ = std::move(opened);  // the door open before is closed
  doorPath_ = path;
  trustedUser_ = system_.effectiveUser();
  return error;
}

FilePlace DirectoryNames::placeOf(const std::string& path) const {
  if (doorPath_.empty() || path.size() <= doorPath_.size() + (doorPath_ == "/" ? 0 : 1)) {
    return {-1, path, false};
  }
  const std::string prefix = pathIn(doorPath_, "");
  if (!path.starts_with(prefix)) return {-1, path, false};
  if (!doorFd_.isOpen()) return {-1, path, true};
  return {doorFd_.get(), path.substr(prefix.size()), true};
}

DirectoryNames::Listing* DirectoryNames::listingOf(const std::string& directory) {
  const auto found = std::find_if(listings_.begin(), listings_.end(), [&](const Listing& listing) {
    return listing.directory == directory;
  });
  return found == listings_.end() ? nullptr : &*found;
}

const std::vector<std::string>* DirectoryNames::names(const std::string& directory) {
  if (const Listing* listing = listingOf(directory)) return &listing->names;
  Listing listing{directory, {}};
  const int listed = doorFd_.isOpen() && directory == doorPath_
                         ? system_.listDirectoryAt(doorFd_.get(), listing.names)
                         : system_.listDirectory(directory, listing.names);
  if (listed != 0) return nullptr;
  // What the listing knows, it answers from now on.
  const std::string prefix = pathIn(directory, "");
  std::erase_if(existing_, [&](const std::string& path) {
    return path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos;
  });
  listings_.push_back(std::move(listing));
  return &listings_.back().names;
}

std::optional<std::string> DirectoryNames::entryFor(const std::string& directory,
                                                    const std::string& part) {
  const std::vector<std::string>* listed = nullptr;
  if (const Listing* listing = listingOf(directory)) {
    if (part.size() > longestEntryName) raiseRunError(failure::BadFileName);
    listed = &listing->names;
  } else {
    const std::string exact = pathIn(directory, part);
    if (std::find(existing_.begin(), existing_.end(), exact) != existing_.end()) return part;
    FileStatus info;
    const bool found = doorFd_.isOpen() && directory == doorPath_
                           ? system_.statAt(doorFd_.get(), part, false, info) == 0
                           : system_.stat(exact, false, info) == 0;
    if (found) {
      existing_.push_back(exact);
      return part;
    }
    if (errno == ENAMETOOLONG) raiseRunError(failure::BadFileName);
    if (errno != ENOENT) return std::nullopt;
    listed = names(directory);
    if (listed == nullptr) return std::nullopt;
  }
  const std::string* first = nullptr;  // the first match in byte order of the names
  for (const std::string& name : *listed) {
    if (name.size() != part.size()) continue;
    if (name == part) return part;
    if (sameNameIgnoringCase(name, part) && (first == nullptr || name < *first)) first = &name;
  }
  if (first == nullptr) return std::nullopt;
  return *first;
}

void DirectoryNames::forgetExisting(const std::string& path) { std::erase(existing_, path); }

void DirectoryNames::created(const std::string& path) {
  Listing* listing = listingOf(directoryOf(path));
  if (listing == nullptr) {
    existing_.push_back(path);
    return;
  }
  const std::string name = lastPartOf(path);
  if (std::find(listing->names.begin(), listing->names.end(), name) == listing->names.end()) {
    listing->names.push_back(name);
  }
}

void DirectoryNames::removed(const std::string& path) {
  forgetExisting(path);
  Listing* listing = listingOf(directoryOf(path));
  if (listing == nullptr) return;
  const auto found = std::find(listing->names.begin(), listing->names.end(), lastPartOf(path));
  if (found != listing->names.end()) found->clear();
}

void DirectoryNames::removedAt(const std::string& directory, std::size_t position) {
  Listing* listing = listingOf(directory);
  if (listing == nullptr || position >= listing->names.size()) return;
  listing->names[position].clear();
}

}  // namespace talmor
