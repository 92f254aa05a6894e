// Arbitrary bytes as a configuration, score or bulletin file: reading never crashes or hangs,
// and every line obeys the line rules.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/failure_policy.h"
#include "base/texts.h"
#include "files/text/text_files.h"
#include "fuzz/fuzz_support.h"
#include "host/system_calls.h"
#include "inputs/door_config.h"
#include "inputs/score_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talmor;
  using fuzzing::check;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(fuzzing::scratch() + "/INPUT.SCO", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  TextFiles files(realSystemCalls(), fuzzing::scratch());
  files.openForReading("INPUT.SCO");
  std::size_t lines = 0;
  try {
    while (!files.atEndOfData()) {
      const std::string line = files.readLine();
      check(line.size() <= longestLine);
      check(line.find_first_of(std::string("\r\n\0\x1a", 4)) == std::string::npos);
      check(++lines <= size);
    }
  } catch (const RunError& error) {
    check(error.number == failure::IllegalFunctionCall);
  }
  files.closeAllFiles();

  try {
    readDoorConfig(files, "input.sco");
  } catch (const RunError& error) {
    check(error.number == failure::InputPastEndOfFile ||
          error.number == failure::IllegalFunctionCall);
  }
  files.closeAllFiles();

  FailurePolicy policy;
  try {
    const ScoreRecord record = readScoreRecord(files, policy, "INPUT");
    check(!record.name.empty() && record.name.front() >= 'A' && record.name.front() <= 'Z');
    check(record.name.find(',') == std::string::npos &&
          record.score.find(',') == std::string::npos);
  } catch (const RunEnd&) {
  } catch (const RunError& error) {
    check(error.number == failure::IllegalFunctionCall);
  }
  files.closeAllFiles();
  return 0;
}
