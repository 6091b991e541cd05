// Translation of the Windows locale's date and time patterns into the
// library's RegionalFormats. No system call: the Win32 Env reads the patterns
// (GetLocaleInfoEx LOCALE_SSHORTDATE and LOCALE_STIMEFORMAT) and hands them here.
#pragma once

#include <string>

#include "platform/Env.h"

namespace vexa::platform {

// Reads a short date pattern such as "dd/MM/yyyy", "d.M.yy" or "yyyy-MM-dd"
// into out.shortDateFormat ("d"/"dd", "m"/"mm", "yy"/"yyyy", '/' for the
// separator) and out.dateSeparator (the first character between two fields).
// False, leaving `out` unchanged, when the pattern has something the
// library's formatter cannot show: quoted text, names of days or months, eras,
// or no separator.
bool ParseWindowsDatePattern(const std::u16string& pattern, RegionalFormats& out);

// Reads a long time pattern such as "HH:mm:ss" or "h:mm:ss tt" into
// out.longTimeFormat ("h"/"hh", "n"/"nn", "s"/"ss", ':' for the separator)
// and out.timeSeparator. The AM/PM marker ("t"/"tt") is dropped with the
// space before it: the hour is always shown from 0 to 23. False, leaving
// `out` unchanged, on quoted text, unknown letters or no separator.
bool ParseWindowsTimePattern(const std::u16string& pattern, RegionalFormats& out);

}  // namespace vexa::platform
