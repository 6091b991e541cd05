// ICU's case mapping (libicuuc), loaded at the first text that needs it:
// plain ASCII is upper-cased without ICU, and loading ICU (its code, its
// relocations and its data library) is, after libcrypto, the largest part of
// a start-up. POSIX only; loaded once per process and kept.
#pragma once

#include <string>

namespace vexa::platform {

// `text` upper-cased by the rules of ICU's default locale (full case
// mapping: "ß" becomes "SS", Turkish "i" becomes "İ"). Throws EnvError when
// libicuuc cannot be loaded or the mapping fails.
std::u16string IcuUpperCase(const std::u16string& text);

// The language of ICU's default locale ("pt", "tr", ...; "en" for the C and
// POSIX locales, with any code set), found as ICU finds it on POSIX, without
// loading ICU: the LC_MESSAGES locale of the process, or when that is C or
// POSIX, the first of LC_ALL, LC_MESSAGES and LANG that is set.
std::string IcuDefaultLanguage();

}  // namespace vexa::platform
