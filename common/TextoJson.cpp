#include "common/TextoJson.h"

#include "platform/Text.h"

namespace vexa {
namespace {

// The most bytes one UTF-16 unit can become: a control character's \u00XX.
constexpr size_t kMaisBytesPorUnidade = 6;

// A character written as it is.
inline bool Simples(char32_t c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Writes one character below 0x80 at `p`, escaped as JSON needs it; returns
// the end of what it wrote.
char* Escrever(char* p, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
    case '\\':
      *p++ = '\\';
      *p++ = static_cast<char>(c);
      return p;
    case '\n':
      *p++ = '\\';
      *p++ = 'n';
      return p;
    case '\r':
      *p++ = '\\';
      *p++ = 'r';
      return p;
    case '\t':
      *p++ = '\\';
      *p++ = 't';
      return p;
    default:
      if (c < 0x20 || c == 0x7f) {
        for (char e : {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}) *p++ = e;
      } else {
        *p++ = static_cast<char>(c);
      }
      return p;
  }
}

// Runs `escrever(p)` over room for `unidades` units plus the quotes at the
// end of `saida`, and keeps only what it wrote.
template <class F>
void Acrescentar(std::string& saida, size_t unidades, F&& escrever) {
  const size_t inicio = saida.size();
  saida.resize(inicio + 2 + unidades * kMaisBytesPorUnidade);
  char* p = saida.data() + inicio;
  *p++ = '"';
  p = escrever(p);
  *p++ = '"';
  saida.resize(static_cast<size_t>(p - saida.data()));
}

}  // namespace

void AcrescentarTextoJson(std::string& saida, std::string_view utf8) {
  Acrescentar(saida, utf8.size(), [&](char* p) {
    for (char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes of a multi-byte sequence go as they are.
      if (u >= 0x80 || Simples(u))
        *p++ = c;
      else
        p = Escrever(p, u);
    }
    return p;
  });
}

void AcrescentarTextoJson(std::string& saida, std::u16string_view texto) {
  Acrescentar(saida, texto.size(), [&](char* p) {
    for (size_t i = 0; i < texto.size();) {
      const char32_t c = texto[i];
      if (Simples(c)) {
        *p++ = static_cast<char>(c);
        ++i;
      } else if (c < 0x80) {
        p = Escrever(p, c);
        ++i;
      } else {
        p = platform::WriteUtf8(p, platform::NextCodePoint(texto, i));
      }
    }
    return p;
  });
}

std::string TextoJson(std::string_view utf8) {
  std::string saida;
  AcrescentarTextoJson(saida, utf8);
  return saida;
}

std::string TextoJson(std::u16string_view texto) {
  std::string saida;
  AcrescentarTextoJson(saida, texto);
  return saida;
}

}  // namespace vexa
