// A set-user-ID program that waits for its user, as su does at its password prompt: what a
// reader of the door may run while it holds a lock. A test makes a copy of it root's, set-user-ID
// and runnable only by one group, and starts it with the lock's descriptor as its descriptor 3,
// a pipe to say on as its standard output and one to wait on as its standard input. It says
// that it is running and its effective user (a HolderSaid), waits until its standard input
// ends, lets go of the lock and ends.
#include <unistd.h>

#include "support/lock_holder.h"

int main() {
  const talmor::testing::HolderSaid said{'y', ::getpid(), ::geteuid()};
  if (::write(1, &said, sizeof said) != static_cast<ssize_t>(sizeof said)) return 1;
  char ignored;
  while (::read(0, &ignored, 1) > 0) {
  }
  ::close(3);  // before the end closes the pipe that says it has ended
  return 0;
}
