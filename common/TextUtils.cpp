/*
 * These are text helpers on UTF-16 strings. Format scans its format once and consumes arguments
 * left to right through a running index, rendering each through ArgText or PadDigits.
 * Case-insensitive comparison and search go through the platform's locale upper-casing, while
 * SameAsciiText folds a–z itself.
 */
#include "common/TextUtils.h"

#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa {

std::u16string IntToStr(std::int64_t value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

namespace {

std::u16string ArgText(const FormatArg& arg) {
  if (const auto* i = std::get_if<std::int64_t>(&arg)) return IntToStr(*i);
  return std::get<std::u16string>(arg);
}

std::u16string PadDigits(const FormatArg& arg, size_t width) {
  const auto* i = std::get_if<std::int64_t>(&arg);
  if (i == nullptr) return ArgText(arg);
  // Pads the magnitude and then puts the sign back, so -5 with width 2 gives "-05" rather than
  // "0-5".
  std::u16string digits = IntToStr(*i < 0 ? -*i : *i);
  if (digits.size() < width) digits.insert(0, width - digits.size(), u'0');
  return *i < 0 ? u"-" + digits : digits;
}

}  // namespace

std::u16string Format(const std::u16string& format, const std::vector<FormatArg>& args) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    // A lone % at the very end of the format is copied as it is.
    if (c != u'%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    char16_t k = format[i + 1];
    if (k == u'%') {
      out.push_back(u'%');
      ++i;
    } else if (k == u's' || k == u'd') {
      // A missing argument writes nothing but still consumes its placeholder, so "sem %s" with no
      // arguments gives "sem ".
      if (next < args.size()) out += ArgText(args[next++]);
      ++i;
    } else if (k == u'.' && i + 3 < format.size() && format[i + 2] >= u'0' && format[i + 2] <= u'9' &&
               format[i + 3] == u'd') {
      // Only one width digit is read. "%.2d" pads to 2, but "%.12d" does not match here, so its %
      // is copied literally.
      if (next < args.size()) out += PadDigits(args[next++], static_cast<size_t>(format[i + 2] - u'0'));
      i += 3;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string Trim(const std::u16string& text) {
  // Codes 32 or less cover space, tab, CR, LF and every other control character.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return text.substr(begin, end - begin);
}

std::u16string UpperCase(const std::u16string& text) { return platform::CurrentEnv()->UpperCase(text); }

bool SameText(const std::u16string& a, const std::u16string& b) { return UpperCase(a) == UpperCase(b); }

bool SameAsciiText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Subtracting 32 maps a–z to A–Z; every other code, accented letters included, is compared
  // unchanged.
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool ContainsText(const std::u16string& text, const std::u16string& part) {
  return UpperCase(text).find(UpperCase(part)) != std::u16string::npos;
}

std::u16string ReplaceAll(const std::u16string& text, const std::u16string& from, const std::u16string& to) {
  // An empty pattern would match at every position without advancing, so the text is returned as
  // it is.
  if (from.empty()) return text;
  std::u16string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::u16string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    // Resuming after the match keeps matches from overlapping: replacing "aa" in "aaa" makes one
    // replacement and keeps the last "a".
    pos = hit + from.size();
  }
  out.append(text, pos, std::u16string::npos);
  return out;
}

std::u16string U16(const std::string& utf8) { return platform::FromUtf8(utf8); }
std::string U8(const std::u16string& text) { return platform::ToUtf8(text); }

}  // namespace vexa
