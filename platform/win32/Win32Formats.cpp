/*
 * Translates a Windows short date or long time pattern into the formatter's tokens by walking it
 * run by run. A run of one letter becomes a token, and any other character is either the separator
 * or copied as it is. The first separator found stands as '/' in dates or ':' in times, and any
 * other '/' or ':' rejects the pattern. The result is built locally and `out` is written only
 * after every check passes.
 */
#include "platform/win32/Win32Formats.h"

#include <algorithm>

namespace vexa::platform {
namespace {

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Length of the run of characters equal to p[i] starting at i; at least 1, so i must be inside p.
size_t Run(const std::u16string& p, size_t i) {
  size_t n = 1;
  while (i + n < p.size() && p[i + n] == p[i]) ++n;
  return n;
}

}  // namespace

bool ParseWindowsDatePattern(const std::u16string& pattern, RegionalFormats& out) {
  std::u16string result;
  char16_t separator = 0;
  int fields = 0;
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (IsLetter(c)) {
      const size_t n = Run(pattern, i);
      // Runs of three or more d or M fail, while any y run longer than two becomes yyyy, so "yyy"
      // still gives four digits.
      if (c == u'd' && n <= 2) result.append(n, u'd');
      else if (c == u'M' && n <= 2) result.append(n, u'm');
      else if (c == u'y') result += n <= 2 ? u"yy" : u"yyyy";
      else return false;  // day or month names, eras, unknown letters
      ++fields;
      i += n;
    } else if (c == u'\'') {
      return false;
    } else {
      // The first non-letter, a space included, becomes the separator: "dd.MM.yyyy" gives
      // "dd/mm/yyyy" with '.'.
      if (separator == 0) separator = c;
      // The separator stands as '/'; any other character is shown as it is,
      // except the two the formatter reserves.
      if (c == separator) result += u'/';
      else if (c == u'/' || c == u':') return false;
      else result += c;
      ++i;
    }
  }
  // Exactly three letter runs are needed, so "MM/yyyy" fails.
  if (separator == 0 || fields != 3) return false;
  out.dateSeparator = separator;
  out.shortDateFormat = result;
  return true;
}

bool ParseWindowsTimePattern(const std::u16string& pattern, RegionalFormats& out) {
  std::u16string result;
  char16_t separator = 0;
  bool hour = false;
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (IsLetter(c)) {
      const size_t n = Run(pattern, i);
      // Runs longer than two clamp, so "HHH" gives "hh"; h and H map to the same token.
      const size_t width = std::min<size_t>(n, 2);
      if (c == u'h' || c == u'H') {
        result.append(width, u'h');
        hour = true;
      } else if (c == u'm') {
        result.append(width, u'n');
      } else if (c == u's') {
        result.append(width, u's');
      } else if (c == u't') {
        while (!result.empty() && result.back() == u' ') result.pop_back();
        // "tt h:mm" (AM/PM first): drop the space after the marker too.
        while (i + n < pattern.size() && pattern[i + n] == u' ') ++i;
      } else {
        return false;
      }
      i += n;
    } else if (c == u'\'') {
      return false;
    } else {
      // Unlike dates, a space never becomes the separator. So "h:mm:ss tt" takes ':', copies the
      // space, and the marker trims it, giving "h:nn:ss".
      if (separator == 0 && c != u' ') separator = c;
      if (c == separator) result += u':';
      else if (c == u'/' || c == u':') return false;
      else result += c;
      ++i;
    }
  }
  while (!result.empty() && result.back() == u' ') result.pop_back();
  if (separator == 0 || !hour) return false;
  out.timeSeparator = separator;
  out.longTimeFormat = result;
  return true;
}

}  // namespace vexa::platform
