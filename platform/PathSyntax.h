// Path syntax of the platform the library is built for. Portable code asks
// these questions instead of testing characters itself.
#pragma once

#include <string>

namespace vexa::platform {

// Both delimiters are accepted in values from INI files and callers.
inline bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

#ifdef _WIN32
inline constexpr char16_t kPathDelimiter = u'\\';
// A drive letter with a colon, or a UNC "\\server\share" prefix.
inline bool HasDrivePart(const std::u16string& p) {
  return (p.size() >= 2 && p[1] == u':') || (p.size() >= 2 && IsPathDelimiter(p[0]) && IsPathDelimiter(p[1]));
}
#else
inline constexpr char16_t kPathDelimiter = u'/';
// On POSIX only "/..." is absolute; a single leading "\" is the Windows
// "root of the current drive" form and stays relative to the host directory.
inline bool HasDrivePart(const std::u16string& p) { return !p.empty() && p[0] == u'/'; }
#endif

// `path` with each delimiter written as this platform's own: literal
// relative paths such as "Impressao/tef.rtm" are written with "/" and
// converted where they are used.
inline std::u16string WithNativeDelimiters(std::u16string path) {
  for (auto& c : path)
    if (IsPathDelimiter(c)) c = kPathDelimiter;
  return path;
}

}  // namespace vexa::platform
