#include "base/run_error.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/texts.h"

namespace talmor {

namespace {

constexpr std::array<std::pair<std::int16_t, std::string_view>, 19> messages{{
    {failure::IllegalFunctionCall, "Illegal function call"},
    {failure::OutOfMemory, "Out of memory"},
    {failure::OutOfStringSpace, "Out of string space"},
    {failure::DeviceTimeout, "Device timeout"},
    {failure::DeviceFault, "Device fault"},
    {failure::OutOfPaper, "Out of paper"},
    {failure::BadFileNameOrNumber, "Bad file name or number"},
    {failure::FileNotFound, "File not found"},
    {failure::DeviceIoError, "Device I/O error"},
    {failure::DiskFull, "Disk full"},
    {failure::InputPastEndOfFile, "Input past end of file"},
    {failure::BadFileName, "Bad file name"},
    {failure::TooManyFiles, "Too many files"},
    {failure::DeviceUnavailable, "Device unavailable"},
    {failure::PermissionDenied, "Permission denied"},
    {failure::DiskNotReady, "Disk not ready"},
    {failure::DiskMediaError, "Disk-media error"},
    {failure::PathFileAccessError, "Path/File access error"},
    {failure::PathNotFound, "Path not found"},
}};

// FNV-1a over the file's own name, so that the segment does not depend on where the sources
// were checked out.
std::uint16_t segmentOf(std::string_view file) {
  const auto slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (const char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

}  // namespace

std::string failureMessage(std::int16_t number) {
  for (const auto& [known, message] : messages) {
    if (known == number) return std::string(message);
  }
  return "Unprintable error";
}

RunError makeRunError(std::int16_t number, CodeLocation where) {
  RunError error;
  error.number = number;
  error.message = failureMessage(number);
  error.segment = segmentOf(where.file_name());
  error.offset = static_cast<std::uint16_t>(where.line());
  return error;
}

void raiseRunError(std::int16_t number, CodeLocation where) { throw makeRunError(number, where); }

void raiseRefusal(std::int16_t number, Refusal refusal, CodeLocation where) {
  RunError error = makeRunError(number, where);
  error.refusal = refusal;
  throw error;
}

void raiseRefusal(std::int16_t number, Refusal refusal, std::string detail, CodeLocation where) {
  RunError error = makeRunError(number, where);
  error.refusal = refusal;
  error.detail = std::move(detail);
  throw error;
}

bool namesItsOwnPlace(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return true;
  const char drive = name.front();
  return name.size() >= 2 && name[1] == ':' &&
         ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
}

void setFailureSubject(RunError& error, FileAction action, std::string_view name,
                       std::string_view directory) {
  if (error.subject) return;
  error.subject = FailureSubject{action, std::string(name),
                                 namesItsOwnPlace(name) ? std::string() : std::string(directory)};
}

}  // namespace talmor
