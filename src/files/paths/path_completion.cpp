/*
 * Builds an absolute path with "/" between its parts from a name as typed. completePath first
 * settles the root and the leading parts, from the name's drive or the current directory, then
 * resolves "." and ".." on the text alone, and only then asks DirectoryNames for the real spelling
 * of each part that came from the name. The small functions at the end take finished paths apart
 * or join them, and know "/" as the only separator.
 */
#include "files/paths/path_completion.h"

#include <algorithm>
#include <vector>

#include "base/run_error.h"
#include "base/texts.h"
#include "files/paths/directory_names.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Empty parts are dropped, so leading, trailing and doubled separators add nothing: "SUB//X\"
// gives SUB and X, and "/" gives no parts.
std::vector<std::string> splitParts(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : text) {
    if (isSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The first `count` parts joined below `root` ("/" or, on some hosts, a drive or a share).
std::string joinParts(const std::string& root, const std::vector<std::string>& parts,
                      std::size_t count) {
  if (count == 0) return root;
  // The root "/" is dropped here because each part brings its own "/": "/" with A and B gives
  // "/A/B", and "/Q:" with DOORS gives "/Q:/DOORS".
  std::string path = root == "/" ? std::string() : root;
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

// Replaces `part` by the entry of `directory` that answers to it. False when none does (or the
// directory cannot be searched): the part keeps its spelling and no later part is looked up.
bool lookUpPart(DirectoryNames& names, const std::string& directory, std::string& part) {
  auto entry = names.entryFor(directory, part);
  if (!entry) return false;
  part = std::move(*entry);
  return true;
}

}  // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, as std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperCase(x) == upperCase(y);
         });
}

std::string completePath(DirectoryNames& names, const std::string& currentDirectory,
                         std::string_view name, bool wildcardsAllowed) {
  if (name.empty()) raiseRunError(failure::BadFileNameOrNumber);
  const bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  // A name with a drive is taken from that drive's current directory, which is the current
  // directory when that is on the drive.
  std::string drive;
  if (hasDrive) {
    const std::string letter(1, upperCase(name[0]));
    if (sameNameIgnoringCase(currentDirectory.substr(0, rootLength(currentDirectory)),
                             "/" + letter + ":")) {
      drive = currentDirectory;
    } else {
      // No directory for the drive becomes an empty string, which the check below refuses.
      drive = driveDirectory(name[0]).value_or("");
    }
    if (drive.empty()) raiseRunError(failure::DeviceUnavailable);
    name.remove_prefix(2);
    if (name.empty()) raiseRunError(failure::BadFileName);
  }
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    raiseRunError(failure::BadFileName);
  }

  const std::string& from = hasDrive ? drive : currentDirectory;
  std::string root = "/";
  std::vector<std::string> parts;
  std::size_t keptAsIs = 0;  // leading parts from the current directory, never looked up
  if (!isSeparator(name.front())) {
    if (from.empty()) raiseRunError(failure::DeviceUnavailable);
    const std::size_t rootEnd = rootLength(from);
    root = from.substr(0, rootEnd);
    parts = splitParts(std::string_view(from).substr(rootEnd));
    keptAsIs = parts.size();
  } else if (hasDrive) {
    root = drive.substr(0, rootLength(drive));
  }
  const std::vector<std::string> nameParts = splitParts(upperCase(name));
  for (const std::string& part : nameParts) {
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) raiseRunError(failure::BadFileName);
      parts.pop_back();
      // ".." can remove parts of the current directory too. From /doors/marplex, "..\DOOR.CFG"
      // leaves one part, and the count must drop from 2 to 1 with it, or DOOR.CFG at index 1 would
      // be passed over by the look-up.
      keptAsIs = std::min(keptAsIs, parts.size());
      continue;
    }
    parts.push_back(part);
  }

  // The size test keeps a "*" or "?" in the current directory's own name from being taken for a
  // pattern when the name adds no part, as "." does.
  const bool lastIsPattern = !parts.empty() && parts.size() > keptAsIs &&
                             parts.back().find_first_of("*?") != std::string::npos;
  if (lastIsPattern && !wildcardsAllowed) raiseRunError(failure::BadFileName);

  const std::size_t lookUpEnd =
      (wildcardsAllowed && !parts.empty()) ? parts.size() - 1 : parts.size();
  // Runs from the root downwards, since each directory searched is joined from parts already given
  // their real spelling. After the first miss the rest keep their upper-case letters.
  for (std::size_t i = keptAsIs; i < lookUpEnd; ++i) {
    if (!lookUpPart(names, joinParts(root, parts, i), parts[i])) break;
  }
  return joinParts(root, parts, parts.size());
}

std::string pathIn(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return (directory.back() == '/' ? directory : directory + "/") + name;
}

// A path without any "/" also gives "/", so a caller with a relative path has to look for one
// first, as walkSteps does.
std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastPartOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace talmor
