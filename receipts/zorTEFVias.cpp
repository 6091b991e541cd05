#include "receipts/zorTEFVias.h"

#include <array>
#include <string_view>
#include <vector>

#include "common/TextUtils.h"
#include "common/zorTEFException.h"

namespace vexa {
namespace {

constexpr char16_t kViaCliente[] = u"VIA CLIENTE";
constexpr char16_t kViaLojista[] = u"VIA LOJISTA";
constexpr char16_t kCappta[] = u"CAPPTA CARTOES";
constexpr char16_t kControle[] = u"CONTROLE=";

// 1-based position of the first occurrence of `part` in `text` (case
// sensitive), 0 when absent.
size_t Pos(const std::u16string& part, const std::u16string& text) {
  size_t at = text.find(part);
  return at == std::u16string::npos ? 0 : at + 1;
}

// `count` characters of `text` from the 1-based position `start`; a start
// below 1 counts as 1, the take stops at the end, a start beyond the end
// gives an empty text.
std::u16string Copy(const std::u16string& text, long long start, long long count) {
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

std::u16string CopyToEnd(const std::u16string& text, long long start) {
  if (start < 1) start = 1;
  if (static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1));
}

std::u16string RemoverAspas(std::u16string text) {
  std::erase(text, u'"');
  return text;
}

// Whether the upper-cased text holds `marker` (markers are upper-case
// ASCII). A Horspool search: receipts are read often and the markers are
// long, so most characters are skipped.
bool Contem(const std::u16string& upper, std::u16string_view marker) {
  const size_t m = marker.size();
  const size_t n = upper.size();
  if (m == 0) return true;
  if (n < m) return false;
  std::array<unsigned char, 128> shift;
  shift.fill(static_cast<unsigned char>(m));
  for (size_t i = 0; i + 1 < m; ++i) shift[marker[i] & 0x7F] = static_cast<unsigned char>(m - 1 - i);
  for (size_t at = 0; at + m <= n;) {
    const char16_t last = upper[at + m - 1];
    if (last == marker[m - 1] && std::u16string_view(upper).substr(at, m) == marker) return true;
    at += last < 128 ? shift[last] : m;
  }
  return false;
}

// Every ";"-separated item, empty ones included: n separators give n + 1
// items. The views point into `text`.
std::vector<std::u16string_view> Itens(std::u16string_view text) {
  std::vector<std::u16string_view> items;
  items.reserve(32);
  size_t start = 0;
  for (;;) {
    size_t sep = text.find(u';', start);
    if (sep == std::u16string_view::npos) {
      items.push_back(text.substr(start));
      return items;
    }
    items.push_back(text.substr(start, sep - start));
    start = sep + 1;
  }
}

// The text after the first "=" of `line` with the character right after
// the "=" skipped (from the second character when there is no "="), trimmed.
std::u16string ValorAposIgual(std::u16string_view line) {
  std::u16string texto(line);
  long long q = static_cast<long long>(Pos(u"=", texto));
  return Trim(CopyToEnd(texto, q + 2));
}

struct Campos {
  std::u16string Bandeira, DataHora, Valor, NumeroControle;
};

// Reads the four fields of the copy that starts at `marker`; false when the
// text is not long enough to hold them.
bool LerCampos(const std::u16string& text, bool lojista, const char16_t* marker, Campos& out) {
  std::u16string upper = UpperCase(text);
  if (!Contem(upper, marker)) return false;
  size_t k = Contem(upper, u"REIMPRESSAO") || Contem(upper, u"ESTORNO") ? 1 : 0;
  const std::u16string normalizada = NormalizarVia(text, lojista);
  std::vector<std::u16string_view> items = Itens(normalizada);
  if (items.size() <= k + 8) return false;
  out.Bandeira = Trim(std::u16string(items[k + 2]));
  out.DataHora = Trim(std::u16string(items[k + 5]));
  out.Valor = ValorAposIgual(items[k + 7]);
  out.NumeroControle = ValorAposIgual(items[k + 8]);
  return true;
}

}  // namespace

bool ContemVia(const std::u16string& text) {
  std::u16string upper = UpperCase(text);
  return Contem(upper, kViaCliente) || Contem(upper, kViaLojista);
}

std::u16string ExtrairNumeroControle(const std::u16string& text) {
  long long p = static_cast<long long>(Pos(kControle, text));
  return Copy(text, p + 10, 11);
}

std::u16string ExtrairPrimeiraVia(const std::u16string& text) {
  long long p = static_cast<long long>(Pos(kCappta, text));
  return RemoverAspas(Copy(text, 1, p + 13));
}

std::u16string ExtrairSegundaVia(const std::u16string& text) {
  long long p = static_cast<long long>(Pos(kCappta, text));
  return RemoverAspas(CopyToEnd(text, p + 16));
}

TzorRespostaTEF SepararVias(const std::u16string& text) {
  std::u16string upper = UpperCase(text);
  bool cliente = Contem(upper, kViaCliente);
  bool lojista = Contem(upper, kViaLojista);
  TzorRespostaTEF vias;
  if (cliente && lojista) {
    vias.TextoImpressaoCliente = ExtrairPrimeiraVia(text);
    vias.TextoImpressaoEstabelecimento = ExtrairSegundaVia(text);
  } else if (lojista) {
    vias.TextoImpressaoEstabelecimento = ExtrairPrimeiraVia(text);
  } else if (cliente) {
    vias.TextoImpressaoCliente = ExtrairPrimeiraVia(text);
  } else {
    throw EzorTEFConteudoImpressaoInvalidoException(u"O conteúdo da impressão é inválido");
  }
  return vias;
}

std::u16string NormalizarVia(const std::u16string& text, bool lojista) {
  // One pass doing, in effect, the three steps one after the other: pairs
  // of spaces of the original text are dropped, quotation marks are
  // dropped, and a CR LF pair of what remains becomes ";" (a LF that comes
  // to follow a CR once a quotation mark between them is gone pairs too).
  std::u16string out(text.size(), u'\0');
  size_t w = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c == u' ' && i + 1 < n && text[i + 1] == u' ') {
      ++i;
    } else if (c == u'"') {
    } else if (c == u'\n' && w > 0 && out[w - 1] == u'\r') {
      out[w - 1] = u';';
    } else {
      out[w++] = c;
    }
  }
  out.resize(w);
  // Keep the text from the marker on (all of it when the marker is absent).
  size_t p = Pos(lojista ? kViaLojista : kViaCliente, out);
  if (p > 1) out.erase(0, p - 1);
  return out;
}

TzorRespostaCliente LerRetornoCliente(const std::u16string& aRetornoTxt) {
  Campos c;
  if (!LerCampos(aRetornoTxt, false, kViaCliente, c))
    throw EzorTEFImpressaoViaClienteInvalidaException(u"Via do cliente inválida.");
  return {c.Bandeira, c.DataHora, c.Valor, c.NumeroControle};
}

TzorRespostaLojista LerRetornoLojista(const std::u16string& aRetornoTxt) {
  Campos c;
  if (!LerCampos(aRetornoTxt, true, kViaLojista, c))
    throw EzorTEFImpressaoViaLojistaInvalidaException(u"Via do lojista inválida.");
  return {c.Bandeira, c.DataHora, c.Valor, c.NumeroControle};
}

}  // namespace vexa
