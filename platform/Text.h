// Text encodings at the library's edges. Portable: no operating-system call.
//
// The library's text is UTF-16 (std::u16string). UTF-8 is used for POSIX file
// names, the terminal and exception what(); code page 1252 is the "ANSI" code
// page of the files the library writes for Brazilian Windows systems.
#pragma once

#include <string>
#include <string_view>

namespace vexa::platform {

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(const std::u16string& text);
// The pieces of that conversion, for writers that escape as they convert
// (common/TextoJson.h): the code point of `text` at `i`, `i` moved past it (a
// surrogate pair is one code point, an unpaired surrogate U+FFFD); and its
// UTF-8 bytes (at most 4) written at `out`, returning their end.
char32_t NextCodePoint(std::u16string_view text, size_t& i);
char* WriteUtf8(char* out, char32_t cp);
// UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string FromUtf8(const std::string& text);

// UTF-16 to code page 1252. Characters the code page cannot hold become '?'.
std::string ToCp1252(const std::u16string& text);
// Code page 1252 to UTF-16. The five undefined bytes map to the C1 controls
// of the same value, as Windows does.
std::u16string FromCp1252(const std::string& bytes);

// Lower-case hexadecimal of raw bytes.
std::string HexLower(const std::string& bytes);

}  // namespace vexa::platform
