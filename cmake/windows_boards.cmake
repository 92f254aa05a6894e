# Writes the board kits (examples/boards) in their Windows form into the Windows archive: the
# same files with Windows paths, talmor.exe where the archive puts it (C:\Program Files\talmor),
# the board's Windows way where it differs, a note in front of each README that says what
# differs, and CR LF line ends. Made from the kits themselves when the archive is made, so that
# the two forms say the same; a change that a rule below no longer matches stops the build
# here rather than leave a Linux line in the archive. Run by `cmake --install` (and cpack),
# with talmor_source_dir, talmor_work_dir and CMAKE_INSTALL_PREFIX set.
set(boards "${talmor_source_dir}/examples/boards")
set(program [=["C:\Program Files\talmor\talmor.exe"]=])

# Each rule turns every `from` of the file's text into `to`, in order; a required one that
# finds no `from` stops the build.
function(rule from to)
  string(REPLACE "${from}" "${to}" changed "${text}")
  set(text "${changed}" PARENT_SCOPE)
endfunction()
function(required from to)
  string(FIND "${text}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "The Windows form of examples/boards/${name} no longer finds: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" changed "${text}")
  set(text "${changed}" PARENT_SCOPE)
endfunction()

macro(windows_form)
  if(name STREQUAL "synchronet/README" OR name STREQUAL "synchronet/install-xtrn.ini")
    # The same install-xtrn.ini; a native Windows program.
    if(name STREQUAL "synchronet/README")
      required(
        [=[cp /usr/share/doc/talmor/examples/boards/synchronet/install-xtrn.ini /sbbs/xtrn/talmor/]=]
        [=[copy "C:\Program Files\talmor\examples\boards\synchronet\install-xtrn.ini" C:\sbbs\xtrn\talmor\]=])
      required([=[mkdir -p /sbbs/xtrn/talmor]=] [=[mkdir C:\sbbs\xtrn\talmor]=])
      rule("Copy the kit out of\n/usr/share/doc first (the package owns that copy, and an upgrade replaces it):"
           "Copy the kit out of\nthe program's folder first (an upgrade of the program replaces that copy):")
      required([=[jsexec install-xtrn /sbbs/xtrn/talmor/install-xtrn.ini]=]
               [=[jsexec install-xtrn C:\sbbs\xtrn\talmor\install-xtrn.ini]=])
      rule([=[ctrl/xtrn.ini]=] [=[ctrl\xtrn.ini]=])
    endif()
    rule([=[/sbbs/xtrn/marplex]=] [=[C:\sbbs\xtrn\marplex]=])
    rule([=[marplex/]=] [=[marplex\]=])
    rule([=[/usr/bin/talmor]=] "${program}")
  elseif(name STREQUAL "enigma/event-scheduler.json")
    # "@execute:" takes a path without a colon: the program without its drive.
    rule([=[@execute:/usr/bin/talmor]=] [=[@execute:\\Program Files\\talmor\\talmor.exe]=])
    rule([=[MARPLEX/TALMOR.LOG]=] [=[MARPLEX\\TALMOR.LOG]=])
    rule([=[/home/enigma/DOS/X/MARPLEX]=] [=[C:\\enigma\\doors\\MARPLEX]=])
  elseif(name STREQUAL "enigma/README")
    rule([=[@execute:/usr/bin/talmor]=] [=[@execute:\Program Files\talmor\talmor.exe]=])
    rule([=[MARPLEX/TALMOR.LOG]=] [=[MARPLEX\TALMOR.LOG]=])
    rule([=[/home/enigma/DOS/X/MARPLEX]=] [=[C:\enigma\doors\MARPLEX]=])
    rule([=[/usr/bin/talmor]=] "${program}")
  elseif(name STREQUAL "mystic/README")
    rule([=[/mystic/doors/marplex]=] [=[C:\mystic\doors\marplex]=])
    rule([=[/mystic/mq]=] [=[C:\mystic\mq]=])
    rule([=[Shell type, use cron.]=] [=[Shell type, use the Task Scheduler.]=])
    rule([=[/usr/bin/talmor]=] "${program}")
    rule([=[cron instead (see examples/schedule/cron.d)]=]
         [=[the Task Scheduler instead (see examples\schedule\windows\talmor-marplex.xml)]=])
    rule([=[cron serves as well (see examples/schedule/cron.d)]=]
         [=[the Task Scheduler serves as well (see examples\schedule\windows\talmor-marplex.xml)]=])
  elseif(name STREQUAL "vision3/events.json")
    rule([=[/opt/bbs/doors/marplex]=] [=[C:\\vision3\\doors\\marplex]=])
    rule([=["/usr/bin/talmor"]=] [=["C:\\Program Files\\talmor\\talmor.exe"]=])
  elseif(name STREQUAL "vision3/README")
    rule([=[/opt/bbs/doors/marplex]=] [=[C:\vision3\doors\marplex]=])
    rule([=[/usr/bin/talmor]=] "${program}")
  elseif(name STREQUAL "wwiv/README")
    # The log by --log, since no shell is asked to redirect; the links made by mklink.
    required(
      [=[ --no-wait --log=/home/wwiv/doors/marplex/TALMOR.LOG -C /home/wwiv/doors/marplex MARPLEX DOOR.CFG >/dev/null 2>&1]=]
      [=[ --no-wait --log=TALMOR.LOG -C /home/wwiv/doors/marplex MARPLEX DOOR.CFG]=])
    foreach(pair "TALMOR.ANS;talmor.ans" "TALMOR.ASC;talmor.msg")
      list(GET pair 0 bulletin)
      list(GET pair 1 shown)
      required("ln -s /home/wwiv/doors/marplex/${bulletin} /home/wwiv/gfiles/${shown}"
               "mklink /home/wwiv/gfiles/${shown} /home/wwiv/doors/marplex/${bulletin}")
    endforeach()
    rule([=[/home/wwiv/doors/marplex]=] [=[C:\wwiv\doors\marplex]=])
    rule([=[/home/wwiv/gfiles]=] [=[C:\wwiv\gfiles]=])
    rule([=[marplex/TALMOR]=] [=[marplex\TALMOR]=])
    rule([=[gfiles/talmor]=] [=[gfiles\talmor]=])
    rule([=[/usr/bin/talmor]=] "${program}")
    rule([=[cron instead (see examples/schedule/cron.d)]=]
         [=[the Task Scheduler instead (see examples\schedule\windows\talmor-marplex.xml)]=])
    rule([=[cron serves as well (see examples/schedule/cron.d)]=]
         [=[the Task Scheduler serves as well (see examples\schedule\windows\talmor-marplex.xml)]=])
  endif()
endmacro()

# What each README's Windows form says first.
set(common [=[This is the Windows form of the kit, as the talmor archive for Windows holds it:
the same as the kit for Linux below, with Windows paths, with talmor.exe where
the archive puts it (C:\Program Files\talmor), and with CR LF line ends.
Adjust the paths as the kit says. On Windows a DOS door runs under NTVDM (32-bit
Windows) or an emulator of the sysop's choice: where the text below speaks of
dosemu2, the same holds for it: talmor cannot see a DOS door's own share modes,
so the hour must be one when nobody plays the door.]=])
set(note_synchronet [=[Synchronet on Windows: talmor.exe is a native Windows console program, so the
event keeps XTRN_NATIVE (SCFG: Native Executable/Script Yes); without it
Synchronet would start it as a DOS program. SCFG's fields for the same event
are in examples\schedule\windows\synchronet-timed-event.txt.]=])
set(note_enigma [=[ENiGMA½ on Windows: the action names the program without its drive
("@execute:\Program Files\talmor\talmor.exe", each backslash doubled in JSON),
because ENiGMA reads the action up to a colon: ENiGMA must run from drive C:,
or talmor.exe must be put where a path without a colon reaches it.]=])
set(note_mystic [=[Mystic on Windows: the Shell field holds 80 characters, and the command line
below, with talmor.exe in C:\Program Files\talmor, is longer. Run talmor from
the Windows Task Scheduler instead (examples\schedule\windows\talmor-marplex.xml
with the door's paths), or put talmor.exe and the door in paths short enough.]=])
set(note_vision3 [=[ViSiON/3 on Windows: events.json takes the same keys; each backslash of a path
is doubled in JSON. The scheduler starts talmor.exe without a shell, as on
Linux.]=])
set(note_wwiv [=[WWIV on Windows: the BEGINDAY_CMD line below logs with --log=TALMOR.LOG (taken
in the door's directory) rather than by a shell's redirection. mklink makes the
links in an administrator's Command Prompt; where links are not wanted, copy
the bulletins to gfiles after each run instead.]=])

# What every README says of Linux alone, in its Windows form.
set(linux_locks [=[A native Linux game's own locks count when its files are readable by nobody
outside the door's owner and group (the umask of the board's service sets
that); a lock on a file others may read is named in one line and the run goes
on ("Whose locks are honoured" in talmor(1)).]=])
set(windows_locks [=[On Windows another program's lock on a file, or a file held without sharing,
always keeps talmor from it (TALMOR.TXT, "Whose locks are honoured").]=])
macro(windows_words)
  rule("${linux_locks}" "${windows_locks}")
  # Links as an administrator's Command Prompt makes them: mklink LINK TARGET.
  string(REGEX REPLACE "ln -s ([^ \n)]+) ([^ \n)]+)" "mklink \\2 \\1" text "${text}")
  rule([=[/mystic/themes/default/text/]=] [=[C:\mystic\themes\default\text\]=])
  rule([=[/opt/bbs/menus/v3/ansi/]=] [=[C:\vision3\menus\v3\ansi\]=])
  rule([=[marplex/TALMOR]=] [=[marplex\TALMOR]=])
  rule([=[mq/TALMOR]=] [=[mq\TALMOR]=])
  rule([=[mklink C:\mystic\mq C:]=] [=[mklink /D C:\mystic\mq C:]=])  # a directory's link
  rule([=[from cron (examples/schedule/cron.d)]=]
       [=[from the Task Scheduler (examples\schedule\windows\talmor-marplex.xml)]=])
  rule("Run talmor from cron (examples/schedule/cron.d, or the systemd timer of\ntalmor's README)"
       "Run talmor from the Task Scheduler\n(examples\\schedule\\windows\\talmor-marplex.xml)")
  rule("use\ncron." "use\nthe Task Scheduler.")
  rule("that cron or systemd starts" "that the Task Scheduler starts")
endmacro()

file(GLOB_RECURSE kit_files RELATIVE "${boards}" "${boards}/*")
list(SORT kit_files)
foreach(name IN LISTS kit_files)
  file(READ "${boards}/${name}" text)
  windows_form()
  if(name MATCHES "README$")
    windows_words()
  endif()
  if(text MATCHES "/usr/bin/talmor|/usr/share/doc/talmor")
    message(FATAL_ERROR "examples/boards/${name} names a Linux path that no rule turns into a Windows one")
  endif()
  get_filename_component(board "${name}" DIRECTORY)
  get_filename_component(leaf "${name}" NAME)
  if(leaf STREQUAL "README")
    set(text "${common}\n\n${note_${board}}\n\n${text}")
  endif()
  string(REGEX REPLACE "\r?\n" "\r\n" text "${text}")
  file(WRITE "${talmor_work_dir}/${name}" "${text}")
  file(INSTALL "${talmor_work_dir}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}/examples/boards/${board}")
endforeach()
