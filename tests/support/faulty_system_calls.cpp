#include "support/faulty_system_calls.h"

#include <cerrno>
#include <string>

namespace talmor::testing {

bool hasCount(Call call) {
  return call == Call::Read || call == Call::Pread || call == Call::Pwrite || call == Call::Write;
}

bool FaultySystemCalls::failing(Call call, const std::string& path, std::size_t* count) {
  calls.push_back(call);
  paths.push_back(path);
  if (!fault_ || faultHit) return false;
  std::size_t position = calls.size();
  if (fault_->kind) {
    if (*fault_->kind != call) return false;
    position = ++seenOfKind_;
  }
  if (position != fault_->number) return false;
  faultHit = true;
  if (fault_->error == 0) {
    if (count != nullptr) *count /= 2;
    return false;
  }
  errno = fault_->error;
  return true;
}

int FaultySystemCalls::close(int fd) {
  if (!failing(Call::Close)) return wrapped().close(fd);
  const int error = errno;
  wrapped().close(fd);  // as on Linux: the descriptor is gone even when close reports an error
  errno = error;
  return -1;
}

int FaultySystemCalls::birthTime(int fd, std::optional<std::int64_t>& seconds) {
  std::size_t answers = 1;  // "cut short" to none: the answer lacks the birth time
  if (failing(Call::Statx, {}, &answers)) return -1;
  const int result = wrapped().birthTime(fd, seconds);
  if (result == 0 && answers == 0) seconds.reset();
  return result;
}

// ---- Identity of the run
// -------------------------------------------------------------------------

std::uint32_t FaultySystemCalls::effectiveUser() {
  return effectiveUserAs ? *effectiveUserAs : wrapped().effectiveUser();
}

int FaultySystemCalls::setSupplementaryGroups(const std::vector<std::uint32_t>& groups) {
  // Appended piece by piece: g++ 12 at -O3 misreads a literal + a temporary as overlapping.
  std::string list = "setgroups ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(groups[i]);
  }
  switches.push_back(list);
  if (failing(Call::SetGroups)) return -1;
  return switchForReal ? wrapped().setSupplementaryGroups(groups) : 0;
}

int FaultySystemCalls::setGroup(std::uint32_t group) {
  std::string entry = "setgid ";
  entry += std::to_string(group);
  switches.push_back(entry);
  if (failing(Call::SetGid)) return -1;
  return switchForReal ? wrapped().setGroup(group) : 0;
}

int FaultySystemCalls::setUser(std::uint32_t user) {
  std::string entry = "setuid ";
  entry += std::to_string(user);
  switches.push_back(entry);
  if (failing(Call::SetUid)) return -1;
  if (switchForReal) return wrapped().setUser(user);
  effectiveUserAs = user;
  return 0;
}

int FaultySystemCalls::capabilitiesHeld() {
  if (failing(Call::Capabilities)) return -1;
  if (switchForReal) return wrapped().capabilitiesHeld();
  return capabilitiesKept ? 1 : 0;
}

}  // namespace talmor::testing
