// A strict JSON reader (RFC 8259), for the tests of the board kits that boards read as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talmor::testing {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a Number as written, or a String decoded to UTF-8
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in order

  // The member called `name`, or nullptr when there is none (or this is no object).
  const JsonValue* member(const std::string& name) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Reads one JSON value that fills `text` but for blanks around it. None, with the reason in
// `error`, for anything RFC 8259 does not allow (comments, a trailing comma, a control byte in
// a string, a lone surrogate) and for an object that names a member twice.
std::optional<JsonValue> readJson(const std::string& text, std::string& error);

}  // namespace talmor::testing
