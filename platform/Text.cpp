/*
 * Converts text between UTF-16, UTF-8 and code page 1252, and writes raw bytes as hexadecimal.
 * Each converter works in a single pass. Input that cannot be decoded or held is replaced instead
 * of rejected: U+FFFD for bad UTF-16 or UTF-8, and '?' for characters outside code page 1252.
 * ToUtf8 is built from NextCodePoint and WriteUtf8, which are also exported for writers that
 * convert as they escape.
 */
#include "platform/Text.h"

#include <array>
#include <cstdint>

namespace vexa::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A code point above U+FFFF becomes a surrogate pair. For U+1F600, subtracting 0x10000 leaves
// 0xF600. Its top ten bits give 0xD800 + 0x3D = 0xD83D, and its low ten bits give 0xDC00 + 0x200 =
// 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Unicode values of bytes 0x80..0x9F in code page 1252.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// The caller needs room for four bytes at p. U+00E7 is below 0x800, so it takes two bytes: 0xC0 |
// 0x03 and 0x80 | 0x27, that is C3 A7.
char* WriteUtf8(char* p, char32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

char32_t NextCodePoint(std::u16string_view text, size_t& i) {
  const char32_t c = text[i++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  // A lone surrogate moves `i` past that one unit only. A high surrogate that follows it is
  // therefore read again as the start of a pair.
  return kReplacement;
}

std::string ToUtf8(const std::u16string& text) {
  // Room for the longest form: 3 bytes per unit (a surrogate pair makes 4
  // bytes of 2 units); trimmed to what was written.
  std::string out(text.size() * 3, '\0');
  char* p = out.data();
  for (size_t i = 0; i < text.size();) {
    if (text[i] < 0x80)
      *p++ = static_cast<char>(text[i++]);
    else
      p = WriteUtf8(p, NextCodePoint(text, i));
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    // For a lead byte with continuation bytes, this catches a sequence cut off by the end of the
    // text. For an ASCII byte, the added 1 makes the test always false.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and encoded surrogates. Only the lead byte is
    // consumed, so "\xE0\x80\x80" gives three U+FFFD, one per byte.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string ToCp1252(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char mapped = '?';
    // Units from 0x80 to 0x9F and units above 0xFF reach this search. The byte written is 0x80
    // plus the table index, so a unit the table does not hold stays '?'.
    for (size_t k = 0; k < kCp1252High.size(); ++k) {
      if (kCp1252High[k] == c) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

std::u16string FromCp1252(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::string HexLower(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    // Each byte gives two digits, high nibble first: 0xAB becomes "ab".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace vexa::platform
