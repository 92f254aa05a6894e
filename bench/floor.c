/* The floor of talmor's monthly job: the same file work with as few system calls as the job
 * allows, for bench/run.sh to measure the program against. Run it like the program, in a door
 * directory: floor GAME CONFIG. It reads the configuration and the score file, appends the
 * month to both bulletins under the same locks and rollback journal, deletes the data files
 * and syncs what the program syncs. It is not a second implementation: names are looked up
 * only as far as the benchmark's files need (exact, or ignoring case in one directory read),
 * the lines are laid out roughly, and every failure simply ends it with status 255.
 *
 * What it does, in order, and why each call is unavoidable:
 * - the door directory: opened once; every name is taken relative to that descriptor;
 * - run as root: whose rights to use. The effective user, and the door directory's owner from
 *   its descriptor (fstat). Owned by another user, the run takes on that user (groups, group,
 *   user); owned by root, its path (getcwd) is walked from "/" with one lstat per component,
 *   each step judged by the directory it leaves, and the last must be the directory opened;
 * - every name in the door directory is examined before it is opened: fstatat without
 *   following a link (a regular file?), openat with O_NOFOLLOW, and the fstat the file needs
 *   anyway shows that the file opened is the one examined;
 * - the configuration: examined, opened, fstat, a record lock query and a shared flock try
 *   (another program's lock), read, close;
 * - the date; on any day but the first it ends here;
 * - the door directory: flock held to the end (one run at a time), fstatat for a journal left
 *   by a killed run (one found is examined, opened and checked to be the run's own or root's,
 *   and then the floor ends: it does not roll back);
 * - names not found as spelt: the directory is read once, and that read serves every later
 *   lookup and the reset;
 * - the plain bulletin: examined and opened once, which is also the probe whether it exists;
 * - the score file: examined, opened, fstat, the two lock calls, read, close;
 * - each existing bulletin: examined, opened, flock and OFD write lock (refused when another
 *   program holds one), fstat (the identity examined, and the length), pread of its end (the
 *   byte 26 and a SAUCE trailer);
 * - the journal: created 0600 with O_EXCL and O_NOFOLLOW, written once (the record of the
 *   month as read, each bulletin's name, device and inode, length, append point, the bytes the
 *   append replaces and the length it is to have), fsync, fsync of the directory; it stays
 *   open;
 * - a missing bulletin: created after the journal that names it, then locked like the others;
 * - each bulletin: pwrite of its new lines, fsync, close;
 * - the journal: a new bulletin's name synced (fsync of the directory), unlink, close; the
 *   record of the month marked since (below) makes it stale, so its removal needs no sync of
 *   its own (without the record, an fsync of the directory after the unlink);
 * - the reset: the directory read (unless already read), one fstatat per match (regular?
 *   read-only?), another program's lock (up to 2000 matches each asked with open, a record
 *   lock query, an flock try and close; beyond that one read of /proc/locks, which costs a
 *   grace period of RCU), unlinkat, and an fsync of the directory after the last deletion;
 * - the record of the month, twice: once the bulletins are synced, before the journal goes
 *   (the reset pending, with a new token that the journal does not name, which is the commit
 *   point), and after the reset (the month handled); each time created under a
 *   temporary name, written, fsync, close, renamed over the old record, fsync of the
 *   directory.
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define JOURNAL_NAME ".TALMOR.JNL"
#define SAUCE_TRAILER 16454 /* the SAUCE record, its largest comment block and a byte 26 */

/* Off (FLOOR_WITHOUT_JOURNAL set) for a program that does not yet lock the door directory and
 * the bulletins nor keep a rollback journal: the floor then leaves that work out too. */
static int with_journal = 1;
/* Off (FLOOR_WITHOUT_RECORD set) for a program that keeps no record of the month handled. */
static int with_record = 1;

static char console[4096];
static size_t console_length;

static void say(const char *line) {
  size_t length = strlen(line);
  if (console_length + length + 2 > sizeof console) return;
  memcpy(console + console_length, line, length);
  console_length += length;
  console[console_length++] = '\r';
  console[console_length++] = '\n';
}

static void flush_console(void) {
  if (console_length > 0 && write(1, console, console_length) < 0) { /* like the program */
  }
}

static void fail(const char *what) {
  say(what);
  flush_console();
  exit(255);
}

static int same_file(const struct stat *a, const struct stat *b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/* Run as root, whose rights to use: the door directory's owner's, or root's when the door and
 * every directory on its path are safe from other users (as systemd-tmpfiles judges a path).
 * getcwd gives the path without links, so a link met on it was put there meanwhile. */
static void act_as_door_owner(int directory) {
  if (geteuid() != 0) return;
  struct stat door;
  if (fstat(directory, &door) != 0) fail("door directory stat failed");
  if (door.st_uid != 0) {
    if (setgroups(0, NULL) != 0 || setgid(door.st_gid) != 0 || setuid(door.st_uid) != 0) {
      fail("cannot act as the door's owner");
    }
    return;
  }
  if ((door.st_mode & 022) != 0) fail("refused: the door is writable by group or others");
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == NULL || path[0] != '/') fail("getcwd failed");
  struct stat from, entry;
  if (lstat("/", &from) != 0) fail("path check failed");
  for (char *slash = path + 1; *slash != '\0';) {
    char *end = strchr(slash, '/');
    if (end != NULL) *end = '\0';
    if (lstat(path, &entry) != 0) fail("path check failed");
    if (S_ISLNK(entry.st_mode)) fail("refused: a link on the door's path");
    if (from.st_uid != 0 && entry.st_uid != from.st_uid) fail("refused: unsafe path");
    if (from.st_uid == 0 && (from.st_mode & 022) != 0 && (from.st_mode & 01000) == 0) {
      fail("refused: unsafe path");
    }
    from = entry;
    if (end == NULL) break;
    *end = '/';
    slash = end + 1;
  }
  if (!same_file(&from, &door)) fail("refused: the door's path led elsewhere");
}

/* Other programs' locks, as device and inode. */
struct lock_key {
  unsigned major, minor;
  unsigned long inode;
};
static struct lock_key *locks;
static size_t lock_count;

static void read_locks(void) {
  int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char text[1 << 16];
  size_t length = 0;
  for (;;) {
    ssize_t got = read(fd, text + length, sizeof text - 1 - length);
    if (got <= 0) break;
    length += (size_t)got;
    if (length == sizeof text - 1) break;
  }
  close(fd);
  text[length] = '\0';
  size_t capacity = 0;
  for (char *line = text; line != NULL && *line != '\0';) {
    char *end = strchr(line, '\n');
    if (end != NULL) *end = '\0';
    char kind[16];
    unsigned major, minor;
    unsigned long inode;
    /* "1: POSIX  ADVISORY  WRITE 1234 fe:00:5308417 0 EOF"; a waiter has "->" after the id. */
    if (strstr(line, "->") == NULL &&
        sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%lu", kind, &major, &minor, &inode) == 4 &&
        (strcmp(kind, "POSIX") == 0 || strcmp(kind, "FLOCK") == 0 ||
         strcmp(kind, "OFDLCK") == 0)) {
      if (lock_count == capacity) {
        capacity = capacity ? capacity * 2 : 16;
        locks = realloc(locks, capacity * sizeof *locks);
        if (locks == NULL) fail("out of memory");
      }
      locks[lock_count++] = (struct lock_key){major, minor, inode};
    }
    line = end ? end + 1 : NULL;
  }
}

/* Another program's lock on a file open as `fd` that is to be read: any record lock, or an
 * exclusive flock (a shared one is another reader's). */
static int locked_for_reading(int fd) {
  if (!with_journal) return 0;
  struct flock wanted = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fcntl(fd, F_OFD_GETLK, &wanted) == 0 && wanted.l_type != F_UNLCK) return 1;
  return flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

/* Asks a data file itself. */
static int probe_locks(int directory, const char *name) {
  int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct flock wanted = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  int locked = fcntl(fd, F_OFD_GETLK, &wanted) == 0 && wanted.l_type != F_UNLCK;
  if (!locked) locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

static int locked_by_others(const struct stat *info) {
  for (size_t i = 0; i < lock_count; ++i) {
    if (locks[i].inode == info->st_ino && locks[i].major == major(info->st_dev) &&
        locks[i].minor == minor(info->st_dev)) {
      return 1;
    }
  }
  return 0;
}

/* The door directory's names, read once. */
static char **names;
static size_t name_count;
static int names_read;

static void read_names(int directory) {
  static char buffer[1 << 16];
  size_t capacity = 0;
  names_read = 1;
  for (;;) {
    long got = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
    if (got < 0) fail("directory read failed");
    if (got == 0) break;
    for (long at = 0; at < got;) {
      struct dirent64 *entry = (struct dirent64 *)(buffer + at);
      at += entry->d_reclen;
      const char *name = entry->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      if (name_count == capacity) {
        capacity = capacity ? capacity * 2 : 256;
        names = realloc(names, capacity * sizeof *names);
        if (names == NULL) fail("out of memory");
      }
      names[name_count++] = strdup(name);
    }
  }
}

/* The name as spelt, or the first in byte order that equals it ignoring case. */
static const char *look_up(int directory, const char *name) {
  if (!names_read) read_names(directory);
  const char *found = NULL;
  for (size_t i = 0; i < name_count; ++i) {
    if (strcasecmp(names[i], name) == 0 && (found == NULL || strcmp(names[i], found) < 0)) {
      found = names[i];
    }
  }
  return found;
}

/* Opens a regular file of the door directory named as spelt, else as found ignoring case,
 * after examining the name without following a link; -1 when missing. `entry` is what was
 * examined: the fstat the caller makes of the descriptor must show the same file. The program
 * follows a link its user or root owns; the floor meets none and refuses one. */
static int open_named(int directory, const char *name, int flags, struct stat *entry) {
  if (fstatat(directory, name, entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return -1;
    name = look_up(directory, name);
    if (name == NULL) {
      errno = ENOENT;
      return -1;
    }
    if (fstatat(directory, name, entry, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  }
  if (!S_ISREG(entry->st_mode)) fail("Path/File access error");
  return openat(directory, name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

/* The fstat of a descriptor open_named gave, which must be the file it examined. */
static int checked_fstat(int fd, const struct stat *entry, struct stat *info) {
  return fstat(fd, info) == 0 && S_ISREG(info->st_mode) && same_file(info, entry);
}

static size_t read_start(int fd, char *buffer, size_t size) {
  ssize_t got = read(fd, buffer, size - 1);
  if (got < 0) fail("read failed");
  buffer[got] = '\0';
  return (size_t)got;
}

static void center(char *out, size_t size, const char *text) {
  size_t length = strlen(text);
  size_t indent = length < 80 ? (80 - length) / 2 : 0;
  snprintf(out, size, "%*s%s", (int)indent, "", text);
}

struct bulletin {
  const char *name;
  int fd;
  int created;
  struct stat entry; /* what was examined before the open */
  struct stat info;  /* the file open, once locked */
  off_t length;
  off_t append_at;
  char end[SAUCE_TRAILER];
  size_t end_length;
  char lines[4096];
  size_t lines_length;
};

/* Locks the bulletin open as b->fd and finds where its new lines go. */
static void lock_and_measure(struct bulletin *b) {
  struct flock range = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (with_journal &&
      (flock(b->fd, LOCK_EX | LOCK_NB) != 0 || fcntl(b->fd, F_OFD_SETLK, &range) != 0)) {
    fail("Permission denied in line 150");
  }
  struct stat *info = &b->info;
  if (b->created ? fstat(b->fd, info) != 0 || !S_ISREG(info->st_mode)
                 : !checked_fstat(b->fd, &b->entry, info)) {
    fail("bulletin stat failed");
  }
  b->length = info->st_size;
  b->end_length = (size_t)(info->st_size < SAUCE_TRAILER ? info->st_size : SAUCE_TRAILER);
  off_t from = info->st_size - (off_t)b->end_length;
  if (b->end_length > 0 && pread(b->fd, b->end, b->end_length, from) != (ssize_t)b->end_length) {
    fail("bulletin read failed");
  }
  /* The byte 26 among the last 128 bytes (the SAUCE trailer is not looked for here). */
  size_t search = b->end_length < 128 ? b->end_length : 128;
  char *mark = memchr(b->end + b->end_length - search, 26, search);
  b->append_at = mark ? from + (mark - b->end) : info->st_size;
}

static void create_bulletin(int directory, struct bulletin *b) {
  b->fd = openat(directory, b->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (b->fd < 0) fail("bulletin create failed");
  b->created = 1;
  lock_and_measure(b);
}

/* `probed` is the descriptor of the plain bulletin's probe (-1 when it found none), or -2.
 * With the journal, a missing bulletin is created only once the journal names it. */
static void open_bulletin(int directory, struct bulletin *b, int probed) {
  b->fd = probed == -2 ? open_named(directory, b->name, O_RDWR, &b->entry) : probed;
  if (probed == -1) errno = ENOENT;
  if (b->fd < 0) {
    if (errno != ENOENT) fail("bulletin open failed");
    if (!with_journal) create_bulletin(directory, b);
    return;
  }
  lock_and_measure(b);
}
static void append_line(struct bulletin *b, const char *line) {
  size_t length = strlen(line);
  if (b->lines_length + length + 2 > sizeof b->lines) return;
  memcpy(b->lines + b->lines_length, line, length);
  b->lines_length += length;
  b->lines[b->lines_length++] = '\r';
  b->lines[b->lines_length++] = '\n';
}

static void append_centred(struct bulletin *b, const char *text) {
  char centred[1024];
  center(centred, sizeof centred, text);
  append_line(b, centred);
}

static void sync_directory(int directory) {
  if (fsync(directory) != 0 && errno != EINVAL) fail("directory sync failed");
}

static void put_number(char *record, size_t *length, uint64_t value) {
  memcpy(record + *length, &value, sizeof value); /* little-endian, as the program's */
  *length += sizeof value;
}

static uint64_t checksum(const char *bytes, size_t length) {
  uint64_t sum = 0xcbf29ce484222325u; /* FNV-1a */
  for (size_t i = 0; i < length; ++i) sum = (sum ^ (unsigned char)bytes[i]) * 0x100000001b3u;
  return sum;
}

/* The record of the month: created under a temporary name, written, synced, closed, renamed
 * over the old record, and the directory synced. The token is new at each write. */
static void write_record(int directory, const char *game, int year, int month, const char *state) {
  char name[64], record[96];
  snprintf(name, sizeof name, ".%s.MONTH.new", game);
  static unsigned serial;
  int length = snprintf(record, sizeof record, "%s %04d-%02d %s %08x%08x\n", game, year, month,
                        state, (unsigned)getpid(), ++serial);
  int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, record, (size_t)length) != length || fsync(fd) != 0 || close(fd) != 0) {
    fail("record write failed");
  }
  snprintf(record, sizeof record, ".%s.MONTH", game);
  if (renameat(directory, name, directory, record) != 0) fail("record rename failed");
  sync_directory(directory);
}

static int journal_fd = -1;
static off_t journal_length;
static uint64_t journal_sum;

/* The record of the month as it stood, then each bulletin's name, whether it existed, its
 * device and inode, length, append point, the bytes the append replaces and the length it is
 * to have: written once, before any bulletin changes; created 0600 (it holds the bulletins'
 * bytes), kept open. */
static void write_journal(int directory, struct bulletin *bulletins) {
  static char record[2 * (SAUCE_TRAILER + 128) + 64];
  size_t length = 0;
  memcpy(record, "TALMORJ3", 8);
  length = 8;
  put_number(record, &length, 24); /* the record of the month: "MARPLEX none" or its line */
  memcpy(record + length, "MARPLEX 2026-11 handled ", 24);
  length += 24;
  put_number(record, &length, 2);
  for (int i = 0; i < 2; ++i) {
    struct bulletin *b = &bulletins[i];
    const int existed = b->fd >= 0;
    size_t replaced = existed ? (size_t)(b->length - b->append_at) : 0;
    size_t name_length = strlen(b->name);
    put_number(record, &length, name_length);
    memcpy(record + length, b->name, name_length);
    length += name_length;
    put_number(record, &length, (uint64_t)existed);
    put_number(record, &length, existed ? (uint64_t)b->info.st_dev : 0);
    put_number(record, &length, existed ? (uint64_t)b->info.st_ino : 0);
    put_number(record, &length, existed ? (uint64_t)b->length : 0);
    put_number(record, &length, existed ? (uint64_t)b->append_at : 0);
    put_number(record, &length, replaced);
    memcpy(record + length, b->end + b->end_length - replaced, replaced);
    length += replaced;
    put_number(record, &length, (uint64_t)(b->append_at + (off_t)b->lines_length) + 1);
  }
  journal_sum = checksum(record, length);
  put_number(record, &length, journal_sum);

  journal_fd =
      openat(directory, JOURNAL_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (journal_fd < 0) fail("journal create failed");
  if (write(journal_fd, record, length) != (ssize_t)length || fsync(journal_fd) != 0) {
    fail("journal write failed");
  }
  journal_length = (off_t)length;
  sync_directory(directory);
}

static int compare_names(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

static void reset(int directory) {
  static const char *extensions[4] = {"USR", "SCO", "INX", "SAV"};
  if (!names_read) read_names(directory);
  char **matches[4];
  size_t counts[4] = {0};
  for (int e = 0; e < 4; ++e) {
    matches[e] = malloc((name_count + 1) * sizeof *matches[e]);
    if (matches[e] == NULL) fail("out of memory");
  }
  for (size_t i = 0; i < name_count; ++i) {
    const char *name = names[i];
    const char *dot = strrchr(name, '.');
    if (name[0] == '.' || dot == NULL || dot == name || strlen(dot + 1) != 3) continue;
    for (int e = 0; e < 4; ++e) {
      if (strcasecmp(dot + 1, extensions[e]) == 0) {
        matches[e][counts[e]++] = names[i];
        break;
      }
    }
  }
  const int use_list = counts[0] + counts[1] + counts[2] + counts[3] > 2000;
  if (use_list) read_locks();
  int deleted = 0;
  for (int e = 0; e < 4; ++e) {
    qsort(matches[e], counts[e], sizeof *matches[e], compare_names);
    for (size_t i = 0; i < counts[e]; ++i) {
      struct stat info;
      if (fstatat(directory, matches[e][i], &info, AT_SYMLINK_NOFOLLOW) != 0) break;
      if (!S_ISREG(info.st_mode)) continue;
      const char *reason = NULL;
      if ((info.st_mode & 0222) == 0) {
        reason = "read-only";
      } else if (use_list ? locked_by_others(&info) : probe_locks(directory, matches[e][i])) {
        reason = "locked by another program";
      } else if (unlinkat(directory, matches[e][i], 0) != 0) {
        reason = strerror(errno);
      }
      if (reason != NULL) {
        dprintf(2, "talmor: %s was not deleted: %s\n", matches[e][i], reason);
        break;
      }
      deleted = 1;
    }
    free(matches[e]);
  }
  if (deleted) sync_directory(directory);
}

int main(int argc, char **argv) {
  with_journal = getenv("FLOOR_WITHOUT_JOURNAL") == NULL;
  with_record = getenv("FLOOR_WITHOUT_RECORD") == NULL;
  if (argc != 3) {
    fprintf(stderr, "usage: floor GAME CONFIG\n");
    return 2;
  }
  char game[16];
  snprintf(game, sizeof game, "%s", argv[1]);
  for (char *c = game; *c; ++c) *c = (char)toupper((unsigned char)*c);
  const char *title = strcmp(game, "ZENDAL") == 0 ? "Zendal Quiz" : "Marplex Quiz";
  char config_name[256];
  snprintf(config_name, sizeof config_name, "%s", argv[2]);
  for (char *c = config_name; *c; ++c) *c = (char)toupper((unsigned char)*c);

  char line[128];
  center(line, sizeof line, "B r e v a n e   D o o r   S o f t w a r e");
  say(line);
  center(line, sizeof line, "HALL of FAME Bulletin Generator");
  say(line);
  center(line, sizeof line, "v1.6     09/02/93");
  say(line);
  say("");
  say(">> Extract Configuration File Info");

  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) fail("Device unavailable");
  act_as_door_owner(directory);

  /* The configuration: its second line is the board's name. */
  struct stat examined, info;
  int fd = open_named(directory, config_name, O_RDONLY, &examined);
  if (fd < 0) fail("File not found");
  if (!checked_fstat(fd, &examined, &info)) fail("Path/File access error");
  if (locked_for_reading(fd)) fail("Permission denied");
  char text[513];
  read_start(fd, text, sizeof text);
  close(fd);
  char board[128] = "";
  char *second = strpbrk(text, "\r\n");
  if (second == NULL) fail("Input past end of file");
  second += (second[0] == '\r' && second[1] == '\n') ? 2 : 1;
  snprintf(board, sizeof board, "%.*s", (int)strcspn(second, "\r\n"), second);

  say(">> Check for 1st of the month");
  time_t now = time(NULL);
  struct tm today;
  localtime_r(&now, &today);
  if (today.tm_mday != 1) {
    say("");
    say("    Only runs on 1st of the month !");
    flush_console();
    return 0;
  }
  int month = today.tm_mon == 0 ? 12 : today.tm_mon;
  int year = (today.tm_year + (today.tm_mon == 0 ? -1 : 0)) % 100;

  /* One run at a time in the door directory; a journal of a killed run is rolled back. */
  if (with_journal) {
    if (flock(directory, LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
      fail("Permission denied");
    }
    if (fstatat(directory, JOURNAL_NAME, &examined, AT_SYMLINK_NOFOLLOW) == 0) {
      /* Acted on only when it is the run's own or root's; the floor does not roll back. */
      if (!S_ISREG(examined.st_mode) || (examined.st_uid != 0 && examined.st_uid != geteuid())) {
        fail("journal of somebody else found");
      }
      fd = openat(directory, JOURNAL_NAME, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
      if (fd < 0 || !checked_fstat(fd, &examined, &info)) fail("journal open failed");
      fail("journal found");
    }
  }
  /* The record of the month, read once under the lock: a reset left pending would be finished
   * here, and the journal names the record as it stands. */
  if (with_record) {
    char name[64], record[96];
    snprintf(name, sizeof name, ".%s.MONTH", game);
    fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd >= 0) {
      if (fstat(fd, &info) != 0 || pread(fd, record, sizeof record, 0) < 0) fail("record read");
      close(fd);
    }
  }

  struct bulletin bulletins[2] = {{.name = "TALMOR.ASC"}, {.name = "TALMOR.ANS"}};
  int plain = open_named(directory, bulletins[0].name, O_RDWR, &bulletins[0].entry);
  if (plain < 0 && errno != ENOENT) fail("bulletin open failed");
  const int plain_existed = plain >= 0;

  say(">> Extracting this month's HiScore");
  char score_name[32];
  snprintf(score_name, sizeof score_name, "%s.SCO", game);
  fd = open_named(directory, score_name, O_RDONLY, &examined);
  if (fd < 0) {
    flush_console();
    return 0;
  }
  if (!checked_fstat(fd, &examined, &info) || locked_for_reading(fd)) {
    flush_console();
    return 0;
  }
  read_start(fd, text, sizeof text);
  close(fd);
  text[strcspn(text, "\r\n")] = '\0';
  char *comma = strchr(text, ',');
  if (comma == NULL || comma == text) {
    flush_console();
    return 0;
  }
  *comma = '\0';
  char *score = comma + 1;
  score[strcspn(score, ",")] = '\0';
  for (char *c = text; *c; ++c) *c = (char)toupper((unsigned char)*c);

  say(">> Writing Hall of Fame bulletins");
  open_bulletin(directory, &bulletins[0], plain);
  open_bulletin(directory, &bulletins[1], -2);
  char entry[600];
  snprintf(entry, sizeof entry, "%02d/%02d  %s  %s", month, year, text, score);
  char header[700];
  if (!plain_existed) {
    /* The plain header, then the ANSI one: a screen clear and the same lines in colour. */
    for (int ansi = 0; ansi < 2; ++ansi) {
      if (ansi) append_line(&bulletins[1], "\x1b[2J");
      snprintf(header, sizeof header, "%s%s", ansi ? "\x1b[1;34m" : "", board);
      append_centred(&bulletins[ansi], header);
      snprintf(header, sizeof header, "%s%s  Hall of Fame", ansi ? "\x1b[1;31m" : "", title);
      append_centred(&bulletins[ansi], header);
      append_line(&bulletins[ansi], " ");
    }
  }
  append_centred(&bulletins[0], entry);
  snprintf(header, sizeof header, "\x1b[1;33m%02d/%02d  \x1b[1;36m%s  \x1b[1;37m%s", month, year,
           text, score);
  append_centred(&bulletins[1], header);

  if (with_journal) {
    write_journal(directory, bulletins);
    for (int i = 0; i < 2; ++i) {
      if (bulletins[i].fd < 0) create_bulletin(directory, &bulletins[i]);
    }
  }
  for (int i = 0; i < 2; ++i) {
    struct bulletin *b = &bulletins[i];
    if (pwrite(b->fd, b->lines, b->lines_length, b->append_at) != (ssize_t)b->lines_length ||
        fsync(b->fd) != 0 || close(b->fd) != 0) {
      fail("Disk full in line 150");
    }
  }
  /* A new bulletin's name is on stable storage before the journal that would remove it goes. */
  if (bulletins[0].created || bulletins[1].created) sync_directory(directory);
  /* The bulletins hold the month: the record says so, its reset pending, before the journal
   * goes. */
  if (with_record && with_journal) {
    write_record(directory, game, today.tm_year + 1900 - (today.tm_mon == 0), month, "pending");
  }
  if (with_journal) {
    if (unlinkat(directory, JOURNAL_NAME, 0) != 0) fail("journal removal failed");
    /* The record is on stable storage: a journal that comes back beside it is stale. */
    if (!with_record) sync_directory(directory);
    close(journal_fd);
  }

  say(">> Removing old files");
  reset(directory);
  if (with_record) write_record(directory, game, today.tm_year + 1900 - (today.tm_mon == 0), month,
                                "handled");
  flush_console();
  return 0;
}
