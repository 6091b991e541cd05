// Secret settings at rest: the authentication key, the card number and the
// security code are written to INI objects sealed with the current user's
// key (authenticated encryption through the platform layer) and marked with
// a prefix, and read back transparently. Values without the prefix, as older
// files hold them, are read as they are.
#pragma once

#include <string>

#include "config/zorIniFile.h"

namespace vexa {

// Marks a sealed value: the prefix, then the sealed bytes in base64.
inline constexpr char16_t kPrefixoSegredo[] = u"vexa-enc:v1:";

// The stored form of `plain`; empty text stays empty. Raises
// EzorTEFConfigException "Não foi possível proteger o valor de <nome>." when
// the user's key cannot be made or read, and "O valor de <nome> é longo
// demais para ser gravado protegido." when the sealed form would exceed what
// an INI value can hold. `nome` names the setting in messages; the value
// itself never appears in a message.
std::u16string ProtegerSegredo(const std::u16string& plain, const std::u16string& nome);

// The clear value of a stored value: a sealed one is opened, anything else
// is returned as it is. Raises EzorTEFConfigException "O valor protegido de
// <nome> não pôde ser lido: está corrompido ou foi gravado por outro usuário."
// when a sealed value cannot be opened.
std::u16string RevelarSegredo(const std::u16string& stored, const std::u16string& nome);

// Reads `key` through RevelarSegredo (empty default).
std::u16string LerSegredo(TzorCustomIni& ini, const std::u16string& section, const std::u16string& key);
// Writes `plain` under `key` through ProtegerSegredo.
void GravarSegredo(TzorCustomIni& ini, const std::u16string& section, const std::u16string& key,
                   const std::u16string& plain);

// Base64 (standard alphabet, with padding). Decoding refuses any other
// character, bad padding and a wrong length by returning false.
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::u16string& text, std::string& bytes);

}  // namespace vexa
