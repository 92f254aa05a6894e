/*
 * Opens, creates and removes files by path, checking that the file opened is the one examined.
 * Each path is first turned into a place through DirectoryNames, and the work is done on that
 * place. openRegularFile examines the entry, opens it, then examines the open descriptor, and
 * hands the descriptor over only when the examinations agree; otherwise the result says why not.
 */
#include "files/checked_open.h"

#include <cerrno>

#include "files/directory_names.h"
#include "host/file_descriptor.h"

namespace talmor {

namespace {

CheckedOpen refused(int error) {
  CheckedOpen result;
  result.error = error;
  return result;
}

}  // namespace

bool isTrustedOwner(const DirectoryNames& names, std::uint32_t owner) {
  return owner == 0 || owner == names.trustedUser();
}

OwnFileCheck checkOwnFile(const FileStatus& info, std::uint32_t user) {
  // The mask 022 is the write bits of group and others: 0644 gives 0 and passes, 0664 leaves 020
  // and does not.
  return {info.kind == FileKind::Regular, info.links == 1, info.owner == user || info.owner == 0,
          (info.permissions & 022) == 0};
}

CheckedOpen openRegularFile(DirectoryNames& names, const std::string& path, unsigned access) {
  SystemCalls& system = names.system();
  const FilePlace place = names.placeOf(path);
  FileStatus entry;
  if (statPlace(system, place, false, entry) != 0) return refused(errno);
  FileStatus expected = entry;
  const bool link = entry.kind == FileKind::SymbolicLink;
  if (link) {
    // A link that someone else put in the door directory leads where they choose.
    if (place.door && !isTrustedOwner(names, entry.owner)) {
      CheckedOpen result = refused(EACCES);
      result.foreignLink = true;
      return result;
    }
    if (statPlace(system, place, true, expected) != 0) return refused(errno);
  }
  if (expected.kind != FileKind::Regular) {
    CheckedOpen result;
    // No error is set here, so a caller has to look at notRegular as well as at error.
    result.notRegular = true;
    result.info = expected;
    return result;
  }
  // Closed unless it proves to be the file examined: then it was only opened.
  FileDescriptor opened(system,
                        openPlace(system, place, access | (link ? 0u : open_flag::noFollow), 0));
  // For an entry that was no link, noFollow gives ELOOP when a link has taken its place since;
  // that is told as EACCES, like a changed identity below.
  if (!opened.isOpen()) return refused(errno == ELOOP ? EACCES : errno);
  CheckedOpen result;
  bool same = system.fstat(opened.get(), result.info) == 0;
  if (!same) {
    result.error = errno;
  } else {
    same = result.info.kind == FileKind::Regular && result.info.identity == expected.identity;
    if (same && link) {
      // Still the same link: its target cannot have changed, a link's text being fixed.
      FileStatus again;
      same = statPlace(system, place, false, again) == 0 && again.identity == entry.identity &&
             again.kind == FileKind::SymbolicLink;
    }
    if (!same) result.error = EACCES;
  }
  if (result.error == 0) result.fd = opened.release();
  return result;
}

int createFile(DirectoryNames& names, const std::string& path, unsigned access,
               std::uint32_t permissions) {
  const FilePlace place = names.placeOf(path);
  // With create, exclusive makes the open fail when the name exists, so a file already there is
  // never opened.
  return openPlace(names.system(), place,
                   access | open_flag::create | open_flag::exclusive | open_flag::noFollow,
                   permissions);
}

int removeFile(DirectoryNames& names, const std::string& path) {
  const FilePlace place = names.placeOf(path);
  return unlinkPlace(names.system(), place);
}

}  // namespace talmor
