#include "base/failure_policy.h"

#include <gtest/gtest.h>

#include "support/captured_console.h"

namespace talmor {
namespace {

using testing::CapturedConsole;

RunError errorAt(std::int16_t number, std::uint16_t segment, std::uint16_t offset) {
  RunError error = makeRunError(number);
  error.segment = segment;
  error.offset = offset;
  return error;
}

TEST(FailureReportLine, NamesMessageStepModuleAndAddress) {
  const struct {
    std::int16_t number;
    std::optional<std::int16_t> step;
    std::uint16_t segment, offset;
    const char* line;
  } cases[] = {
      {5, 211, 0x1A2B, 0x0040,
       "Illegal function call in line 211 of module TALMOR   at address 1A2B:0040"},
      {61, 150, 0xFFFF, 0x0000, "Disk full in line 150 of module TALMOR   at address FFFF:0000"},
      {53, std::nullopt, 0x00AF, 0x0C1D, "File not found in module TALMOR   at address 00AF:0C1D"},
      {99, 400, 0x0001, 0x0002,
       "Unprintable error in line 400 of module TALMOR   at address 0001:0002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(failureReportLine(errorAt(c.number, c.segment, c.offset), c.step), c.line);
  }
}

TEST(FailureReason, NamesTheSubjectWhereItWasLookedForAndWhyInTheProgramsWords) {
  const auto error = [](std::int16_t number, Refusal refusal, FileAction action, std::string name,
                        std::string directory, int systemError = 0) {
    RunError made = makeRunError(number);
    made.refusal = refusal;
    made.systemError = systemError;
    setFailureSubject(made, action, name, directory);
    return made;
  };
  const struct {
    RunError error;
    const char* reason;
  } cases[] = {
      {error(53, Refusal::NoSuchFile, FileAction::Read, "NOPE.CFG", "/srv/door"),
       "cannot read NOPE.CFG in /srv/door: there is no such file"},
      {error(61, Refusal::DiskFull, FileAction::Write, "TALMOR.ASC", "/srv/door"),
       "cannot write TALMOR.ASC in /srv/door: the disk is full"},
      {error(75, Refusal::ReadOnly, FileAction::Append, "TALMOR.ANS", ""),
       "cannot append to TALMOR.ANS in the current directory: it is read-only"},
      {error(76, Refusal::NoSuchDirectory, FileAction::Enter, "/srv/nope", "/root"),
       "cannot enter the directory /srv/nope: there is no such directory"},
      {error(76, Refusal::Unknown, FileAction::Read, "SUB\\X.CFG", "/d"),
       "cannot read SUB\\\\X.CFG in /d: a directory on its path does not exist"},
      {error(53, Refusal::Unknown, FileAction::Read, " Z.CFG", "/d\x1b"),
       "cannot read ' Z.CFG' in /d\\x1b: there is no such file"},
      {error(52, Refusal::Unknown, FileAction::Read, "", "/d"),
       "cannot read '' in /d: the name is empty"},
      {error(57, Refusal::SystemError, FileAction::Read, "A\nB", "/d", 18),
       "cannot read A\\x0aB in /d: the system refused it (error 18)"},
      {error(27, Refusal::Unknown, FileAction::Write, "PRN", "/d"),
       "cannot write PRN in /d: the printer is out of paper"},
      {error(68, Refusal::Unknown, FileAction::Read, "Q:\\DOOR.CFG", "/d"),
       "cannot read Q:\\\\DOOR.CFG: the drive does not exist"},
      {error(76, Refusal::Unknown, FileAction::Read, "\\BBS\\DOOR.CFG", ""),
       "cannot read \\\\BBS\\\\DOOR.CFG: a directory on its path does not exist"},
      {error(24, Refusal::Unknown, FileAction::Write, "COM1", "/d"),
       "cannot write COM1 in /d: it failed with Device timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(failureReason(c.error), c.reason);
  }
  EXPECT_EQ(failureReason(makeRunError(7)), "");  // it concerns no file

  // The subject first named stays: an outer layer does not rename a deeper call's failure.
  RunError named = error(53, Refusal::NoSuchFile, FileAction::Read, "A.CFG", "/d");
  setFailureSubject(named, FileAction::Append, "B.CFG", "/e");
  EXPECT_EQ(failureReason(named), "cannot read A.CFG in /d: there is no such file");
}

TEST(ReportFailure, WritesTheReportClosesFilesAndGivesStatus255) {
  CapturedConsole console;
  bool closed = false;
  const int status = reportFailure(console, errorAt(61, 0x1234, 0x00AB), std::int16_t{150},
                                   [&] { closed = true; });
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(closed);
  EXPECT_EQ(console.output,
            "\r\nDisk full in line 150 of module TALMOR   at address 1234:00AB\r\n");
  EXPECT_EQ(console.diagnostics, "Disk full in line 150 of module TALMOR   at address 1234:00AB\n");
  EXPECT_EQ(console.reasons, "");  // it names no file
  EXPECT_EQ(console.keyWaits, 0);

  CapturedConsole named;
  RunError full = errorAt(61, 0x1234, 0x00AB);
  full.refusal = Refusal::DiskFull;
  setFailureSubject(full, FileAction::Write, "TALMOR.ASC", "/srv/door");
  EXPECT_EQ(reportFailure(named, full, std::int16_t{150}, [] {}), 255);
  EXPECT_EQ(named.output, console.output);
  EXPECT_EQ(named.diagnostics, console.diagnostics);
  EXPECT_EQ(named.reasons, "talmor: cannot write TALMOR.ASC in /srv/door: the disk is full\n");
}

TEST(ReportFailure, WaitsForAKeyOnlyWhenInputAndOutputAreBothTheConsoleAndWaitsAreAllowed) {
  const struct {
    bool display, keyboard;
    KeyWait wait;
    int waits;
  } cases[] = {
      {false, false, KeyWait::WhenInteractive, 0},
      {true, false, KeyWait::WhenInteractive, 0},
      {false, true, KeyWait::WhenInteractive, 0},
      {true, true, KeyWait::WhenInteractive, 1},
      {true, true, KeyWait::Never, 0},
      {false, false, KeyWait::Never, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.display) + std::to_string(c.keyboard) +
                 (c.wait == KeyWait::Never ? " never" : " when interactive"));
    CapturedConsole console;
    console.display = c.display;
    console.keyboard = c.keyboard;
    const auto closeNothing = [] {};
    EXPECT_EQ(reportFailure(console, errorAt(53, 0, 0), std::nullopt, closeNothing, c.wait), 255);
    EXPECT_EQ(console.keyWaits, c.waits);
    const std::string report = "\r\nFile not found in module TALMOR   at address 0000:0000\r\n";
    EXPECT_EQ(console.output,
              c.waits == 0 ? report : report + "\r\nHit any key to return to system<key>\r\n");
  }
}

TEST(FailurePolicy, TrapsAbsorbTheirOwnStepsAndEndQuietlyElsewhere) {
  FailurePolicy policy;
  EXPECT_EQ(policy.kindAtCurrentStep(), ErrorTrapKind::Report);
  EXPECT_FALSE(policy.currentStep());

  policy.putInForce(ErrorTrap{{step::RemoveUsr, step::RemoveSco}});
  EXPECT_EQ(policy.kindAtCurrentStep(), ErrorTrapKind::EndQuietly);  // no step yet
  policy.beginStep(step::RemoveSco);
  EXPECT_EQ(policy.kindAtCurrentStep(), ErrorTrapKind::Absorb);
  policy.beginStep(step::Bulletins);
  EXPECT_EQ(policy.kindAtCurrentStep(), ErrorTrapKind::EndQuietly);

  policy.putReportBackInForce();
  EXPECT_EQ(policy.kindAtCurrentStep(), ErrorTrapKind::Report);
  EXPECT_EQ(policy.currentStep(), step::Bulletins);
}

TEST(FailurePolicy, RunStepDropsAnAbsorbedFailureAndPassesOthersOn) {
  FailurePolicy policy;
  policy.putInForce(ErrorTrap{{step::BulletinProbe}});
  bool raised = false;
  EXPECT_NO_THROW(policy.runStep(step::BulletinProbe, [&] {
    raised = true;
    raiseRunError(failure::FileNotFound);
  }));
  EXPECT_TRUE(raised);
  EXPECT_EQ(policy.currentStep(), step::BulletinProbe);

  EXPECT_THROW(policy.runStep(step::ProbeClose, [] { raiseRunError(failure::FileNotFound); }),
               RunError);
  policy.putReportBackInForce();
  EXPECT_THROW(policy.runStep(step::BulletinProbe, [] { raiseRunError(failure::FileNotFound); }),
               RunError);
  EXPECT_THROW(policy.runStep(step::BulletinProbe, [] { endRun(); }), RunEnd);
}

}  // namespace
}  // namespace talmor
