// The log file the operator names for the run's lines: opened to append, so that each line is
// written whole at its end by one write and the lines of runs that share the log never mix.
// Its failures are said, never raised: a log that cannot be written changes nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

class RunLog {
 public:
  // Its lines end with `lineEnd`, the host's (Console::textLineEnd).
  explicit RunLog(SystemCalls& system, std::string_view lineEnd = "\n")
      : system_(system), lineEnd_(lineEnd) {}
  ~RunLog();  // closes the log, unchecked: close() says what a close meets
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` (as the operator wrote it) to append, created 0644 less the umask when it is
  // missing. A relative path is taken from the directory open as `directory` (`directoryPath`,
  // absolute, names it; with `directory` -1 the path is joined to it), an absolute one from the
  // root. The way is walked as walkToFile walks it for a run as `user`: a symbolic link or a
  // directory on the way that another user could change refuses it, and so does a last part
  // that is another user's link, or no regular file; in a directory that group or others can
  // write, so is a file that does not belong to `user` (as the kernel's protected_regular=2
  // refuses it). What is opened is judged by its descriptor, after the open, which never
  // waits: a FIFO put in place of the file is refused. A host that cannot walk a path so opens
  // it by its path. Gives "" once open, else the reason line that says why not, in the
  // program's words: "cannot append to the log talmor.log in /srv/door: access refused; ...".
  std::string open(const std::string& path, int directory, const std::string& directoryPath,
                   std::uint32_t user);
  bool isOpen() const { return fd_.isOpen(); }

  // Appends `line` and its line end by one write (a write the file takes only in part is
  // followed by one for the rest, which then fails with the reason). Gives "", or the reason
  // line after which the log is closed and written no more.
  std::string append(std::string_view line);

  // Closes the log: "", or the reason line when the close fails.
  std::string close();

 private:
  // The reason line for `error` (an errno), or for the program's own `refusal` when it is
  // given (said as `detail` when that is set), and what it means for the rest of the run
  // (`opened`: some of it may be logged).
  std::string reason(int error, bool opened, Refusal refusal = Refusal::Unknown,
                     std::string detail = {}) const;

  SystemCalls& system_;
  std::string lineEnd_;
  FileDescriptor fd_{system_};
  std::string name_;       // as the operator wrote it
  std::string directory_;  // the directory a relative name is taken from, as reasons show it
};

}  // namespace talmor
