// Arbitrary first lines of a score file: the split and the layout of both entry lines never
// crash, and keep their rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/run_error.h"
#include "base/texts.h"
#include "bulletins/line_layout.h"
#include "fuzz/fuzz_support.h"
#include "inputs/score_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talmor;
  using fuzzing::check;
  const std::string line = upperCase(std::string(reinterpret_cast<const char*>(data), size));
  if (!beginsWithLetter(line)) return 0;
  ScoreRecord record;
  try {
    record = splitScoreLine(line);
  } catch (const RunError& error) {
    check(error.number == failure::IllegalFunctionCall && line.find(',') == std::string::npos);
    return 0;
  }
  check(!record.name.empty() && record.name.find(',') == std::string::npos);
  check(record.score.find(',') == std::string::npos);
  check(line.compare(0, record.name.size() + 1, record.name + ",") == 0);

  const std::string marked = markNameBlanks(record.name);
  check(marked.size() == record.name.size());
  std::size_t blanks = 0;
  for (const char c : marked) blanks += c == ' ' ? 1 : 0;
  check(blanks <= 3);
  check(markNameBlanks(marked) == marked);

  const std::string entry = "03/93  " + marked + "  " + record.score;
  for (const auto rounding : {CenterRounding::HalfToEven, CenterRounding::Floor}) {
    const std::string centred = centerLine(entry, rounding);
    check(centred.size() >= entry.size());
    check(centred.compare(centred.size() - entry.size(), entry.size(), entry) == 0);
    check(entry.size() >= 80 ? centred == entry : centred.size() <= 80);
  }
  return 0;
}
