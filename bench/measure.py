"""Paired, interleaved measurements of talmor against the floor (bench/floor.c).

Called by bench/run.sh, which builds the programs and removes the work directory afterwards:
    measure.py WORK TALMOR FLOOR TIMER [SCALE]
Every measured run is spawned directly by TIMER with libfaketime preloaded. A round runs each
variant of a measure once, in an order that rotates from round to round, each after its own
preparation (not timed); a ratio is computed within each round, and the table gives the
median over the rounds with the spread between the first and third quartile. SCALE (1 by
default) multiplies the number of rounds.
"""

import fcntl
import os
import signal
import statistics
import subprocess
import sys

# Ended by run.sh: as an exception, so that the timer of a run under way is killed too.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

WORK, TALMOR, FLOOR, TIMER = sys.argv[1:5]
SCALE = float(sys.argv[5]) if len(sys.argv) > 5 else 1.0
CHOSEN = sys.argv[6:]  # the measures to take (run, bulletins, score, reset, case, locks); all by default
CROWD = os.path.join(os.path.dirname(TIMER), "crowd")
RAW = os.environ.get("BENCH_RAW")  # when set, every run's seconds go to this file
PRELOAD = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
FIRST = "@2026-04-01 06:00:00"
SECOND = "@2026-04-02 06:00:00"
GIB = 1 << 30
# The floor does the work of the overlapping-runs protection (the door directory's lock, the
# bulletins' locks, the rollback journal) only when the program measured does it too.
with open(TALMOR, "rb") as program:
    PROGRAM_BYTES = program.read()
    WITH_JOURNAL = b".TALMOR.JNL" in PROGRAM_BYTES
    # and keeps a record of the month handled only when the program keeps one.
    WITH_RECORD = b".MONTH" in PROGRAM_BYTES

CONFIG = b"Door\r\nHarbour Light BBS\r\nSysop\r\n3\r\nCOM1\r\n"
SCORE = b"Anna Maria de la Cruz,875,12\r\n"
PLAIN = (b"                               Harbour Light BBS\r\n"
         b"                           Marplex Quiz  Hall of Fame\r\n \r\n"
         + b"                              02/93  BOB  1\r\n" * 20)
ANSI = (b"\x1b[2J\r\n\x1b[1;34m                               Harbour Light BBS\r\n"
        b"\x1b[1;31m                           Marplex Quiz  Hall of Fame\r\n \r\n"
        + b"                   \x1b[1;33m02/93  \x1b[1;36mBOB  \x1b[1;37m1\r\n" * 20)


def rounds(count):
    return max(3, round(count * SCALE))


# Every file a preparation writes goes to the disk with it, and then its directory, so that a
# measured run's syncs do not also carry the preparation's writes. (The whole file system's
# sync would wait for every other writer on the machine too.)
def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def truncate(path, size):
    fd = os.open(path, os.O_WRONLY)
    os.ftruncate(fd, size)
    os.fsync(fd)
    os.close(fd)


def remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def sync(directory):
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(fd)
    os.close(fd)


def door(name, data_files=("MARPLEX.USR", "MARPLEX.INX", "MARPLEX.SAV")):
    directory = os.path.join(WORK, name)
    os.makedirs(directory, exist_ok=True)
    write(os.path.join(directory, "DOOR.CFG"), CONFIG)
    restore_small(directory, data_files)
    return directory


def restore_small(directory, data_files=("MARPLEX.USR", "MARPLEX.INX", "MARPLEX.SAV")):
    write(os.path.join(directory, "MARPLEX.SCO"), SCORE)
    write(os.path.join(directory, "TALMOR.ASC"), PLAIN)
    write(os.path.join(directory, "TALMOR.ANS"), ANSI)
    for name in data_files:
        write(os.path.join(directory, name), b"data\r\n")


def timed(program, directory, date=FIRST, config="DOOR.CFG"):
    command = [TIMER, directory, "LD_PRELOAD=" + PRELOAD, "FAKETIME=" + date]
    if program == FLOOR and not WITH_JOURNAL:
        command.append("FLOOR_WITHOUT_JOURNAL=1")
    if program == FLOOR and not WITH_RECORD:
        command.append("FLOOR_WITHOUT_RECORD=1")
    command += ["--", program]
    if program != "/bin/true":
        command += ["MARPLEX", config]
    out = subprocess.run(command, check=True, capture_output=True, text=True)
    micro, rss, status = (int(x) for x in out.stdout.split())
    if status != 0:
        sys.exit(f"bench: {program} in {directory} ended with {status}: {out.stderr}")
    return micro / 1e6, rss


def interleave(count, variants, pairs=None):
    """Runs every variant once per round, each after its preparation; returns {name: [seconds
    per round]} and {name: peak KiB}. With `pairs` (lists of names), the two of a pair run one
    right after the other, which of them first and which pair first alternating from round to
    round, so that a pair's ratio sees the same state of a shared machine; otherwise the order
    rotates."""
    names = list(variants)
    times = {name: [] for name in names}
    peaks = {name: 0 for name in names}
    for index in range(count + 1):  # the first round warms up and is not kept
        if pairs:
            flip = index % 2 == 1
            order = [n for pair in (pairs[::-1] if flip else pairs)
                     for n in (pair[::-1] if flip else pair)]
        else:
            shift = index % len(names)
            order = names[shift:] + names[:shift]
        for name in order:
            prepare, run, check = variants[name]
            prepare()
            seconds, rss = run()
            if check is not None:
                check(name)
            if index > 0:
                times[name].append(seconds)
                peaks[name] = max(peaks[name], rss)
                if RAW:
                    with open(RAW, "a") as raw:
                        print(name, index, f"{seconds * 1000:.3f}", file=raw)
    return times, peaks


def summary(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4, method="inclusive") if len(ordered) > 1 else ordered * 3
    return statistics.median(ordered), q[0], q[2]


rows = []


def row(label, per_round, target, mean_a=None, mean_b=None):
    median, low, high = summary(per_round)
    rows.append((label, median, low, high, len(per_round), target, mean_a, mean_b))


def ratios(times, a, b):
    return [x / y for x, y in zip(times[a], times[b])]


# Each program's big and small run back to back: a growth is a ratio within one program.
GROWTH_PAIRS = [["talmor-big", "talmor-small"], ["floor-big", "floor-small"]]


def growths(times, big, small, floor_big, floor_small):
    return [(tb / ts) / (fb / fs) for tb, ts, fb, fs in
            zip(times[big], times[small], times[floor_big], times[floor_small])]


def ms(values):
    return statistics.median(values) * 1000


def expect_gone(directory, name="MARPLEX.SCO"):
    def check(variant):
        if os.path.exists(os.path.join(directory, name)):
            sys.exit(f"bench: {variant} left {name} in {directory}")
    return check


memory = []


def complete_run():
    """The complete run in a small door with bulletins present; a day other than the first."""
    small = door("small")
    times, peaks = interleave(rounds(100), {
        "talmor": (lambda: (restore_small(small), sync(small)), lambda: timed(TALMOR, small),
                   expect_gone(small)),
        "floor": (lambda: (restore_small(small), sync(small)), lambda: timed(FLOOR, small),
                  expect_gone(small)),
    }, [["talmor", "floor"]])
    row("complete run vs the floor", ratios(times, "talmor", "floor"), 1.10,
        ms(times["talmor"]), ms(times["floor"]))
    memory.append(("complete run", peaks["talmor"], peaks["floor"]))

    times, _ = interleave(rounds(30), {
        "talmor": (lambda: None, lambda: timed(TALMOR, small, SECOND), None),
        "floor": (lambda: None, lambda: timed(FLOOR, small, SECOND), None),
        "true": (lambda: None, lambda: timed("/bin/true", small, SECOND), None),
    })
    row("day other than the first vs the floor", ratios(times, "talmor", "floor"), None,
        ms(times["talmor"]), ms(times["floor"]))
    row("day other than the first vs /bin/true", ratios(times, "talmor", "true"), None,
        ms(times["talmor"]), ms(times["true"]))
    discard(small)


def discard(directory):
    subprocess.run(["rm", "-rf", directory], check=True)


def bulletins_of(directory, size, written):
    for name, text in (("TALMOR.ASC", PLAIN), ("TALMOR.ANS", ANSI)):
        path = os.path.join(directory, name)
        if written:
            chunk = (text * (1 + (1 << 20) // len(text)))[: 1 << 20]
            with open(path, "wb") as f:
                for _ in range(size // len(chunk)):
                    f.write(chunk)
                os.fsync(f.fileno())
        else:
            write(path, text)
            truncate(path, size)


def cut_back(directory, size):
    def prepare():
        for name in ("TALMOR.ASC", "TALMOR.ANS"):
            truncate(os.path.join(directory, name), size)
        write(os.path.join(directory, "MARPLEX.SCO"), SCORE)
        sync(directory)
    return prepare


def big_bulletins():
    """Bulletins of 1 GiB, written and sparse, against bulletins of 2 KiB."""
    for kind, written in (("written", True), ("sparse", False)):
        big = door(f"bulletins-{kind}")
        bulletins_of(big, GIB, written)
        little = door(f"bulletins-{kind}-small")
        bulletins_of(little, len(ANSI), False)
        variants = {}
        for program, label in ((TALMOR, "talmor"), (FLOOR, "floor")):
            for directory, size, suffix in ((big, GIB, "big"), (little, len(ANSI), "small")):
                variants[f"{label}-{suffix}"] = (cut_back(directory, size),
                                                 lambda p=program, d=directory: timed(p, d),
                                                 expect_gone(directory))
        times, peaks = interleave(rounds(120), variants, GROWTH_PAIRS)
        row(f"1 GiB bulletins ({kind}) vs 2 KiB, growth vs the floor's",
            growths(times, "talmor-big", "talmor-small", "floor-big", "floor-small"), 1.05,
            ms(times["talmor-big"]), ms(times["talmor-small"]))
        memory.append((f"1 GiB bulletins ({kind})", peaks["talmor-big"], peaks["floor-big"]))
        discard(big)
        discard(little)


def score_of(directory, size):
    def prepare():
        restore_small(directory)
        path = os.path.join(directory, "MARPLEX.SCO")
        if size > len(SCORE):
            remove(path)
            fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
            os.posix_fallocate(fd, 0, size)
            os.pwrite(fd, SCORE, 0)
            os.fsync(fd)
            os.close(fd)
        sync(directory)
    return prepare


def big_score():
    """A score file of 1 GiB, allocated, deleted by the reset, against one of a line."""
    bigscore = door("bigscore")
    variants = {}
    for program, label in ((TALMOR, "talmor"), (FLOOR, "floor")):
        for size, suffix in ((GIB, "big"), (len(SCORE), "small")):
            variants[f"{label}-{suffix}"] = (score_of(bigscore, size),
                                             lambda p=program: timed(p, bigscore),
                                             expect_gone(bigscore))
    times, peaks = interleave(rounds(80), variants, GROWTH_PAIRS)
    row("1 GiB score file vs one line, growth vs the floor's",
        growths(times, "talmor-big", "talmor-small", "floor-big", "floor-small"), 1.05,
        ms(times["talmor-big"]), ms(times["talmor-small"]))
    memory.append(("1 GiB score file", peaks["talmor-big"], peaks["floor-big"]))
    discard(bigscore)


def fill(directory, count):
    def prepare():
        restore_small(directory, ())
        for extension in ("USR", "SCO", "INX", "SAV"):
            for number in range(count // 4):
                os.close(os.open(os.path.join(directory, f"P{number:06d}.{extension}"),
                                 os.O_WRONLY | os.O_CREAT, 0o644))
        sync(directory)
    return prepare


def reset():
    """The reset of 10,000 and 100,000 data files, a quarter of each kind."""
    for count, count_rounds in ((10000, 10), (100000, 5)):
        directory = door(f"reset-{count}")
        times, peaks = interleave(rounds(count_rounds), {
            "talmor": (fill(directory, count), lambda d=directory: timed(TALMOR, d),
                       expect_gone(directory, "P000000.SAV")),
            "floor": (fill(directory, count), lambda d=directory: timed(FLOOR, d),
                      expect_gone(directory, "P000000.SAV")),
        })
        row(f"reset of {count:,} files vs the floor", ratios(times, "talmor", "floor"), 1.10,
            ms(times["talmor"]), ms(times["floor"]))
        memory.append((f"reset of {count:,} files", peaks["talmor"], peaks["floor"]))
        discard(directory)


def spelt(crowd, lower):
    def prepare():
        write(os.path.join(crowd, "talmor.asc" if lower else "TALMOR.ASC"), PLAIN)
        write(os.path.join(crowd, "TALMOR.ANS"), ANSI)
        write(os.path.join(crowd, "MARPLEX.SCO"), SCORE)
        sync(crowd)
    return prepare


def expect_spelling(crowd, lower):
    def check(variant):
        expect_gone(crowd)(variant)
        name = "talmor.asc" if lower else "TALMOR.ASC"
        if os.path.getsize(os.path.join(crowd, name)) <= len(PLAIN):
            sys.exit(f"bench: {variant} did not append to {name}")
    return check


def crowded(name, lower):
    """A door directory among 100,000 other entries; its configuration and plain bulletin
    spelt in lower case when `lower`. Two such directories, so that no run's preparation has
    to rename entries in the other's."""
    crowd = door(name)
    for number in range(100000):
        os.close(os.open(os.path.join(crowd, f"NOTE{number:06d}.TXT"), os.O_WRONLY | os.O_CREAT))
    if lower:
        for spelling in ("DOOR.CFG", "TALMOR.ASC"):
            os.rename(os.path.join(crowd, spelling), os.path.join(crowd, spelling.lower()))
    sync(crowd)
    return crowd


def wrong_case():
    """door.cfg and talmor.asc spelt in lower case on disk, in a directory of 100,000 entries."""
    crowds = {False: crowded("crowd-exact", False), True: crowded("crowd-lower", True)}
    variants = {}
    for program, label in ((TALMOR, "talmor"), (FLOOR, "floor")):
        for lower, suffix in ((False, "exact"), (True, "lower")):
            crowd = crowds[lower]
            variants[f"{label}-{suffix}"] = (spelt(crowd, lower),
                                             lambda p=program, d=crowd: timed(p, d),
                                             expect_spelling(crowd, lower))
    times, peaks = interleave(rounds(30), variants,
                              [["talmor-exact", "talmor-lower"], ["floor-exact", "floor-lower"]])
    row("lower-case names in 100,000 entries vs exact",
        ratios(times, "talmor-lower", "talmor-exact"), 1.15,
        ms(times["talmor-lower"]), ms(times["talmor-exact"]))
    row("the same, vs the floor's lower-case run", ratios(times, "talmor-lower", "floor-lower"),
        None, ms(times["talmor-lower"]), ms(times["floor-lower"]))
    row("exact names in 100,000 entries vs the floor",
        ratios(times, "talmor-exact", "floor-exact"), None,
        ms(times["talmor-exact"]), ms(times["floor-exact"]))
    row("the floor's own lower-case run vs its exact run",
        ratios(times, "floor-lower", "floor-exact"), None,
        ms(times["floor-lower"]), ms(times["floor-exact"]))
    memory.append(("100,000 entries", peaks["talmor-lower"], peaks["floor-lower"]))
    for crowd in crowds.values():
        discard(crowd)


OUTSIDER = 64123  # no account has it: the crowd's and, as root, the flocks' user


def locks():
    """A complete run with an outsider's flock on both bulletins and one data file, which do
    not count on files that others may read, beside 5,000 of the outsider's sleeping processes
    of 50 descriptors each, against the same run with neither: what other processes hold must
    not make a run slower."""
    locked = door("locked")
    plain = door("plain")
    held = []

    def let_go():
        while held:
            os.close(held.pop())

    def with_flocks():
        let_go()
        restore_small(locked)
        # Taken by this process: who holds a lock never decides whether it counts.
        for name in ("TALMOR.ASC", "TALMOR.ANS", "MARPLEX.USR"):
            fd = os.open(os.path.join(locked, name), os.O_RDONLY)
            fcntl.flock(fd, fcntl.LOCK_SH)
            held.append(fd)
        sync(locked)

    outsider = [str(OUTSIDER)] if os.geteuid() == 0 else []
    crowd = subprocess.Popen([CROWD, "5000", "50"] + outsider, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    try:
        said = crowd.stdout.readline().split()
        if said != ["ready", "5000"]:
            sys.exit(f"bench: the crowd did not gather: {said}")
        times, _ = interleave(rounds(60), {
            "talmor-locked": (with_flocks, lambda: timed(TALMOR, locked), expect_gone(locked)),
            "talmor-plain": (lambda: (restore_small(plain), sync(plain)),
                             lambda: timed(TALMOR, plain), expect_gone(plain)),
        }, [["talmor-locked", "talmor-plain"]])
    finally:
        let_go()
        crowd.stdin.close()
        crowd.wait()
    row("outsider's flocks beside 5,000 processes vs neither",
        ratios(times, "talmor-locked", "talmor-plain"), 1.10,
        ms(times["talmor-locked"]), ms(times["talmor-plain"]))
    discard(locked)
    discard(plain)


MEASURES = {"run": complete_run, "bulletins": big_bulletins, "score": big_score,
            "reset": reset, "case": wrong_case, "locks": locks}
for name, measure in MEASURES.items():
    if not CHOSEN or name in CHOSEN:
        measure()

print("floor:", "with" if WITH_JOURNAL else "WITHOUT",
      "the door directory's lock, the bulletins' locks and the rollback journal")
print()
print("| measure | talmor ms | compared with ms | median ratio | quartiles | rounds | target |")
print("|---|---|---|---|---|---|---|")
failed = False
for label, median, low, high, count, target, a, b in rows:
    verdict = ""
    if target is not None:
        verdict = f"{target:.2f}" + (" ok" if median <= target else " MISSED")
        failed = failed or median > target
    print(f"| {label} | {a:.1f} | {b:.1f} | {median:.3f} | {low:.3f} to {high:.3f} | {count} "
          f"| {verdict} |")
print()
print("| peak memory (KiB) | talmor | floor |")
print("|---|---|---|")
for label, mine, floor in memory:
    print(f"| {label} | {mine} | {floor} |")
sys.exit(1 if failed else 0)
