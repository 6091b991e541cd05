/*
 * Seals secret settings for storage and opens them again. ProtegerSegredo passes the UTF-8 text to
 * the platform's ProtectSecret, base64-encodes the sealed bytes and puts kPrefixoSegredo in front.
 * RevelarSegredo reverses those steps, but only for text that starts with that prefix. LerSegredo
 * and GravarSegredo wrap the two around an INI read or write. Platform errors are rethrown as
 * EzorTEFConfigException with a message that names the setting and never the value.
 */
#include "config/zorSecretValue.h"

#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one alphabet character to its 6-bit value, e.g. 'Z' gives 25 and '/' gives 63. Anything
// else gives -1, '=' included, so callers deal with padding themselves.
int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

std::u16string PrefixText() { return kPrefixoSegredo; }

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A 1- or 2-byte tail is packed into the top of 24 bits. For "f" (0x66) alone, v = 0x660000
    // gives groups 25 and 32, so "Zg==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(const std::u16string& text, std::string& bytes) {
  bytes.clear();
  // Only whole quartets are accepted, so a length of 3 or 9 fails before any character is read.
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char16_t c = text[i + k];
      // '=' counts as padding only in the third or fourth place of the last quartet. Anywhere else
      // Base64Value gives -1 and decoding fails.
      if (c == u'=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad > 0) return false;  // data after padding
        v[k] = Base64Value(c);
        if (v[k] < 0) return false;
      }
    }
    unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    bytes += static_cast<char>((n >> 16) & 0xFF);
    // One '=' drops the last byte and two drop the last two, so "Zg==" yields one byte.
    if (pad < 2) bytes += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) bytes += static_cast<char>(n & 0xFF);
  }
  return true;
}

std::u16string ProtegerSegredo(const std::u16string& plain, const std::u16string& nome) {
  // Returns before the platform key is touched, so clearing a setting needs no key.
  if (plain.empty()) return {};
  std::string sealed;
  try {
    sealed = platform::CurrentEnv()->ProtectSecret(platform::ToUtf8(plain));
  } catch (const platform::EnvError&) {
    throw EzorTEFConfigException(u"Não foi possível proteger o valor de " + nome + u".");
  }
  std::u16string stored = PrefixText() + U16(Base64Encode(sealed));
  if (stored.size() > kIniMaxValueLength)
    throw EzorTEFConfigException(u"O valor de " + nome + u" é longo demais para ser gravado protegido.");
  return stored;
}

std::u16string RevelarSegredo(const std::u16string& stored, const std::u16string& nome) {
  const std::u16string prefix = PrefixText();
  // Text shorter than the prefix, empty text included, is returned unchanged, and so is text with
  // another prefix such as "vexa-enc:v2:".
  if (stored.compare(0, prefix.size(), prefix) != 0) return stored;  // a clear value from an older file
  std::string sealed;
  std::string plain;
  // A bad base64 tail and a platform failure end in the same exception. The prefix alone decodes
  // to zero bytes, which still go to UnprotectSecret.
  bool ok = Base64Decode(stored.substr(prefix.size()), sealed);
  if (ok) {
    try {
      plain = platform::CurrentEnv()->UnprotectSecret(sealed);
    } catch (const platform::EnvError&) {
      ok = false;
    }
  }
  if (!ok)
    throw EzorTEFConfigException(u"O valor protegido de " + nome +
                                 u" não pôde ser lido: está corrompido ou foi gravado por outro usuário.");
  return platform::FromUtf8(plain);
}

std::u16string LerSegredo(TzorCustomIni& ini, const std::u16string& section, const std::u16string& key) {
  // A missing key reads as empty text, which has no prefix and comes back empty.
  return RevelarSegredo(ini.ReadString(section, key, u""), key);
}

void GravarSegredo(TzorCustomIni& ini, const std::u16string& section, const std::u16string& key,
                   const std::u16string& plain) {
  ini.WriteString(section, key, ProtegerSegredo(plain, key));
}

}  // namespace vexa
