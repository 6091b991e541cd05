// Text helpers shared by the whole core: formatting with printf-style
// placeholders, trimming, case-insensitive comparison under the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexa {

// One value for Format: an integer or a text.
using FormatArg = std::variant<std::int64_t, std::u16string>;

// Selects the constructors of the exception classes that take a format and
// its values instead of a finished message.
struct FmtTag {};
inline constexpr FmtTag kFmt{};

// Fills `format` with `args` in order. Supported placeholders: "%s" (text),
// "%d" (integer in decimal, minus sign when negative), "%.Nd" (integer with at
// least N digits, zero-padded) and "%%". A placeholder whose argument is
// missing or of the other kind is written as the argument's text anyway.
std::u16string Format(const std::u16string& format, const std::vector<FormatArg>& args);

// Decimal text of an integer.
std::u16string IntToStr(std::int64_t value);

// Removes leading and trailing characters with codes 32 or less.
std::u16string Trim(const std::u16string& text);

// Upper case under the user's locale, through the platform layer.
std::u16string UpperCase(const std::u16string& text);

// Whole-text comparison without regard to case.
bool SameText(const std::u16string& a, const std::u16string& b);

// Comparison folding only the ASCII letters (for identifiers and hex digits).
bool SameAsciiText(std::u16string_view a, std::u16string_view b);

// Whether `text` contains `part`, without regard to case.
bool ContainsText(const std::u16string& text, const std::u16string& part);

// Replaces every occurrence of `from` (not empty) with `to`, left to right.
std::u16string ReplaceAll(const std::u16string& text, const std::u16string& from, const std::u16string& to);

// Shorthand for UTF-8 literals and std::string in UTF-8.
std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& text);

}  // namespace vexa
