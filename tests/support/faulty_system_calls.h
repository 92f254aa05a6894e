// The real system calls with one of them made to fail: the Nth call of the run, or the Nth
// call of one kind, fails with a chosen errno or, where the call has a count, is cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/forwarding_system_calls.h"

namespace talmor::testing {

// Whether a short count is a way for the call to misbehave.
bool hasCount(Call call);

class FaultySystemCalls final : public ForwardingSystemCalls {
 public:
  explicit FaultySystemCalls(SystemCalls& real = realSystemCalls()) : ForwardingSystemCalls(real) {}

  // The Nth call (counting from 1) of any kind, or of `kind` when given, fails with `error`;
  // with error 0 it is cut to half its count instead.
  void failCall(std::size_t number, int error, std::optional<Call> kind = std::nullopt) {
    fault_ = Fault{number, error, kind};
  }

  // Every call made so far, in order, and the path that each call that takes one was given.
  std::vector<Call> calls;
  std::vector<std::string> paths;
  bool faultHit = false;

  // The identity of the run: the effective user the run is told it has (the real one when
  // none), and the switch to another, which is logged in `switches` ("setgroups 10,20",
  // "setgid 10", "setuid 64000") and, unless `switchForReal`, answered with success without
  // effect, so that an in-process run never changes the identity of the test itself.
  std::optional<std::uint32_t> effectiveUserAs;
  bool switchForReal = false;
  std::vector<std::string> switches;
  // Unless `switchForReal`, capabilitiesHeld answers as the switch would leave the process: none
  // held, or, with this, some kept (as under the securebit no_setuid_fixup).
  bool capabilitiesKept = false;

  // Every call is logged as its kind (see Call), with the path or name it was given. A close
  // that fails still closes, as on Linux.
  int close(int fd) override;
  // With error 0 the call succeeds without a birth time, as on a file system that keeps none.
  int birthTime(int fd, std::optional<std::int64_t>& seconds) override;

  // ---- Identity of the run ---------------------------------------------------------------------
  std::uint32_t effectiveUser() override;
  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override;
  int setGroup(std::uint32_t group) override;
  int setUser(std::uint32_t user) override;
  int capabilitiesHeld() override;

 private:
  struct Fault {
    std::size_t number;
    int error;
    std::optional<Call> kind;
  };
  bool admits(Call call, const std::string& path, std::size_t* count) override {
    return !failing(call, path, count);
  }
  // Logs the call. When it is the one to misbehave: fails it (true, errno set), or halves
  // `count` to cut it short.
  bool failing(Call call, const std::string& path = {}, std::size_t* count = nullptr);

  std::optional<Fault> fault_;
  std::size_t seenOfKind_ = 0;
};

}  // namespace talmor::testing
