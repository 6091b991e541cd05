// Text as a JSON string literal, for the JSON lines Vexa writes (the record
// of the POS's calls, the simulator's transcript, the homologation
// printer's jobs). Quotes included; `"` and `\` escaped, line feed, carriage
// return and tab as \n \r \t, every other control character (and DEL) as
// \u00XX; everything else kept as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vexa {

// Appends `utf8` (taken byte for byte) to `saida`.
void AcrescentarTextoJson(std::string& saida, std::string_view utf8);
// Appends `texto` converted to UTF-8 as platform::ToUtf8 does (a lone
// surrogate becomes U+FFFD).
void AcrescentarTextoJson(std::string& saida, std::u16string_view texto);

std::string TextoJson(std::string_view utf8);
std::string TextoJson(std::u16string_view texto);

}  // namespace vexa
