// Turning a name as the operator or the program writes it into the path handed to the system.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

class DirectoryNames;

// Completes `name` into an absolute path, or fails:
// - an empty name: "Bad file name or number";
// - a drive letter and a colon in front, for a drive this host does not have (POSIX has none):
//   "Device unavailable"; a name with a drive is taken from that drive's current directory
//   (see driveDirectory), and nothing after the colon is a "Bad file name";
// - a byte below 32, a "*" or "?" in the last part unless `wildcardsAllowed`, ".." above the
//   root, or a part the system finds too long: "Bad file name";
// - a relative name when the current directory is unknown (empty): "Device unavailable".
// "/" and "\" both separate parts; "." and ".." are resolved on the text. The letters of the
// name are upper-cased, and each of its parts is then looked up in `names` without regard to
// case (see DirectoryNames::entryFor): the exact spelling when it exists, else the first entry
// in byte order that equals it ignoring case, else the spelling stays as it is. The current
// directory itself is taken as it is, and ".." never climbs above its root (see rootLength).
// With wildcards allowed the last part is a pattern and is not looked up.
std::string completePath(DirectoryNames& names, const std::string& currentDirectory,
                         std::string_view name, bool wildcardsAllowed);

// `name` in `directory`: joined by one "/", none added after a directory that ends in one ("/"
// itself); an empty directory (the current one) gives `name` alone. With an empty `name`, the
// prefix that every name in the directory begins with ("/DOORS/", "/").
std::string pathIn(const std::string& directory, const std::string& name);

// The directory part of an absolute path ("/" for a name in the root), or of a relative one
// with a "/" in it.
std::string directoryOf(const std::string& path);
// The last part of an absolute path.
std::string lastPartOf(const std::string& path);

// Equality of names without regard to the case of the letters A to Z.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace talmor
