// What the machine that runs the tests lets a test do, tried by configure (test_machine.cmake)
// with the target's own compiler and, for a cross build, under its emulator: the answer is the
// tests' own, not the build machine's tools'. Usage: test_machine_probe SCRATCH_DIRECTORY.
// Prints one word on a line of its own for each thing found:
//   root      the process acts as root (effective user 0);
//   accounts  as root, a file can be given to another user (64000, the tests' stranger), and
//             a child can switch to that user and finds the file its own (a container that
//             maps no other user allows neither);
//   birth     a file made in SCRATCH_DIRECTORY has a birth time (statx), as the scratch
//             directories of the tests are made there;
//   terminal  a pseudo-terminal can be opened (posix_openpt) and its other end too;
//   mount     a tmpfs can be mounted on a directory in SCRATCH_DIRECTORY.
// Whatever it makes it removes; it never fails, it only leaves words out.
#include <fcntl.h>
#include <sys/mount.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool keepsBirthTime(const std::string& scratch) {
  std::string name = scratch + "/talmor-probe-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  struct statx info {};
  const bool known = ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) ==
                         0 &&
                     (info.stx_mask & STATX_BTIME) != 0 &&
                     (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0);
  ::close(fd);
  ::unlink(name.c_str());
  return known;
}

bool switchesToAnotherUser(const std::string& scratch) {
  constexpr uid_t stranger = 64000;
  std::string name = scratch + "/talmor-probe-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  bool switched = false;
  if (::fchown(fd, stranger, stranger) == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      struct stat info {};
      const bool ok = ::setgroups(0, nullptr) == 0 &&
                      ::setresgid(stranger, stranger, stranger) == 0 &&
                      ::setresuid(stranger, stranger, stranger) == 0 && ::geteuid() == stranger &&
                      ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    switched = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
  }
  ::close(fd);
  ::unlink(name.c_str());
  return switched;
}

bool opensATerminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  bool opened = false;
  if (::grantpt(master) == 0 && ::unlockpt(master) == 0) {
    if (const char* name = ::ptsname(master)) {
      const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      opened = slave >= 0;
      if (slave >= 0) ::close(slave);
    }
  }
  ::close(master);
  return opened;
}

bool mountsATmpfs(const std::string& scratch) {
  std::string point = scratch + "/talmor-probe-XXXXXX";
  if (::mkdtemp(point.data()) == nullptr) return false;
  const bool mounted = ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  if (mounted) ::umount2(point.c_str(), MNT_DETACH);
  ::rmdir(point.c_str());
  return mounted;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scratch = argc > 1 ? argv[1] : "/tmp";
  const bool root = ::geteuid() == 0;
  if (root) std::puts("root");
  if (root && switchesToAnotherUser(scratch)) std::puts("accounts");
  if (keepsBirthTime(scratch)) std::puts("birth");
  if (opensATerminal()) std::puts("terminal");
  if (root && mountsATmpfs(scratch)) std::puts("mount");
  return 0;
}
