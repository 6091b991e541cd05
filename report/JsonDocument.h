// A JSON document read into a tree of values, with the position of each
// value, for the report data and the files Vexa reads beside it. Strings may
// hold raw control characters (CR, LF, tab, ...) as well as every standard
// JSON escape; a byte-order mark may open the document; nesting is limited to
// 64 levels. Portable.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vexa::report {

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::u16string text;  // string value, or the number as written
  bool boolean = false;
  size_t position = 0;  // where the value starts (0-based)
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order written

  // The last member named `name`; null when absent.
  const JsonValue* Member(const char16_t* name) const;
};

struct JsonMember {
  std::u16string name;
  JsonValue value;
};

// A document that is not JSON: what is wrong (Portuguese) and where (0-based
// position in the text).
class JsonSyntaxError : public std::exception {
 public:
  JsonSyntaxError(std::u16string detail, size_t position) : detail_(std::move(detail)), position_(position) {}
  const std::u16string& Detail() const { return detail_; }
  size_t Position() const { return position_; }
  const char* what() const noexcept override { return "JSON inválido"; }

 private:
  std::u16string detail_;
  size_t position_;
};

// The whole text as one JSON value. Raises JsonSyntaxError.
JsonValue ParseJson(const std::u16string& text);

}  // namespace vexa::report
