/*
 * Parses a raw request header strictly, line by line, into a Requisicao, or returns the status and
 * reason for refusing it. LerCabecalho splits the bytes on CRLF and hands the first line to
 * LerLinhaDePedido and each later line to LerCampo; both fill the same Requisicao.
 * ConferirEnquadramento then checks the collected fields as a whole: duplicates, Host, body
 * length, Transfer-Encoding and Expect. Every check returns the first failure it meets, and
 * nothing is looked at after it.
 */
#include "tools/vexa-servidor/Enquadramento.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vexa::servidor {
namespace {

// A token character: letters, digits and the listed symbols. A space or tab is not one, so a blank
// before the colon makes the name invalid.
bool Tchar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A byte allowed in a field value: HTAB, SP, visible ASCII, obs-text.
bool ByteDeValor(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Field names are stored lower-cased, so every later lookup must use lower-case names such as
// "content-length".
std::string Minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Trims only SP and HTAB, the optional whitespace around a field value; blanks inside the value
// stay.
std::string_view SemBrancos(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Fields a request may carry once at most.
constexpr std::array<std::string_view, 10> kUnicos = {"host",   "content-length", "transfer-encoding", "authorization",
                                                      "cookie", "origin",         "content-type",      "last-event-id",
                                                      "idempotency-key", "expect"};

// Requires exactly two single spaces. "GET /a HTTP/1.1" gives a=3 and b=6. "GET  /a HTTP/1.1"
// gives b=4 and finds a third space, so it is refused.
std::optional<FalhaHttp> LerLinhaDePedido(std::string_view linha, Requisicao& r) {
  const std::size_t a = linha.find(' ');
  const std::size_t b = a == std::string_view::npos ? a : linha.find(' ', a + 1);
  if (b == std::string_view::npos || linha.find(' ', b + 1) != std::string_view::npos)
    return FalhaHttp{400, "linha de pedido malformada"};
  const std::string_view metodo = linha.substr(0, a), alvo = linha.substr(a + 1, b - a - 1), versao = linha.substr(b + 1);
  if (metodo.empty() || !std::all_of(metodo.begin(), metodo.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return FalhaHttp{400, "método inválido"};
  // Length is checked before content, so an overlong target gets 414 even when it also holds bad
  // bytes.
  if (alvo.size() > kMaxAlvo) return FalhaHttp{414, "endereço longo demais"};
  // Only origin-form targets starting with "/" pass; "*" and absolute URLs are refused.
  if (alvo.empty() || alvo.front() != '/' ||
      !std::all_of(alvo.begin(), alvo.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
    return FalhaHttp{400, "endereço inválido"};
  if (versao == "HTTP/1.1") r.http11 = true;
  else if (versao == "HTTP/1.0") r.http11 = false;
  else return FalhaHttp{400, "versão do HTTP não suportada"};
  r.metodo = metodo;
  r.alvo = alvo;
  // Split at the first "?". For "/v1/x?" the query is empty, which looks the same as having no
  // query.
  const std::size_t q = alvo.find('?');
  r.caminho = alvo.substr(0, q);
  if (q != std::string_view::npos) r.consulta = alvo.substr(q + 1);
  return std::nullopt;
}

std::optional<FalhaHttp> LerCampo(std::string_view linha, Requisicao& r) {
  // An empty line here is refused too; a stray blank line inside the header lands in this branch.
  if (linha.empty() || linha.front() == ' ' || linha.front() == '\t')
    return FalhaHttp{400, "campo dobrado em mais de uma linha"};
  const std::size_t dois = linha.find(':');
  if (dois == std::string_view::npos || dois == 0) return FalhaHttp{400, "campo sem nome"};
  const std::string_view nome = linha.substr(0, dois);
  if (!std::all_of(nome.begin(), nome.end(), [](char c) { return Tchar(static_cast<unsigned char>(c)); }))
    return FalhaHttp{400, "nome de campo inválido"};
  const std::string_view valor = linha.substr(dois + 1);
  if (!std::all_of(valor.begin(), valor.end(), [](char c) { return ByteDeValor(static_cast<unsigned char>(c)); }))
    return FalhaHttp{400, "caractere de controle num campo"};
  // Counted before adding, so the 64th field is accepted and the 65th gives 431.
  if (r.campos.size() >= kMaxCampos) return FalhaHttp{431, "campos demais"};
  r.campos.emplace_back(Minusculas(nome), std::string(SemBrancos(valor)));
  return std::nullopt;
}

// Duplicates are counted over the lower-cased names, so "Host" and "HOST" count as the same field.
std::optional<FalhaHttp> ConferirEnquadramento(const Requisicao& r, std::size_t maxCorpo) {
  for (std::string_view unico : kUnicos)
    if (std::count_if(r.campos.begin(), r.campos.end(), [&](const auto& c) { return c.first == unico; }) > 1)
      return FalhaHttp{400, "campo " + std::string(unico) + " repetido"};
  if (!r.TemCampo("host")) return FalhaHttp{400, "falta o campo Host"};
  const bool temTamanho = r.TemCampo("content-length");
  if (temTamanho) {
    const std::string n = r.Campo("content-length");
    // At most 18 digits, so std::stoull cannot overflow (18 nines fit in 64 bits). "0" is
    // accepted.
    if (n.empty() || n.size() > 18 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return FalhaHttp{400, "Content-Length inválido"};
    if (std::stoull(n) > maxCorpo) return FalhaHttp{413, "corpo grande demais"};
  }
  if (r.TemCampo("transfer-encoding")) {
    if (temTamanho) return FalhaHttp{400, "Content-Length junto com Transfer-Encoding"};
    if (!r.http11) return FalhaHttp{400, "Transfer-Encoding em HTTP/1.0"};
    // The whole value must be exactly "chunked" in any letter case; a list such as "gzip, chunked"
    // is refused.
    if (Minusculas(r.Campo("transfer-encoding")) != "chunked") return FalhaHttp{400, "Transfer-Encoding não suportado"};
  }
  if (r.TemCampo("expect") && Minusculas(r.Campo("expect")) != "100-continue")
    return FalhaHttp{417, "Expect não suportado"};
  return std::nullopt;
}

}  // namespace

std::variant<Requisicao, FalhaHttp> LerCabecalho(std::string_view bruto, std::size_t maxCorpo) {
  // Dropping the final CRLF leaves every line, the last field included, ending in CRLF. For "GET /
  // HTTP/1.1\r\nHost: x\r\n\r\n" this yields two lines. A header of just "\r\n\r\n" yields one
  // empty request line, which is refused as malformed.
  if (bruto.size() < 4 || bruto.substr(bruto.size() - 4) != "\r\n\r\n") return FalhaHttp{400, "cabeçalho incompleto"};
  Requisicao r;
  std::string_view resto = bruto.substr(0, bruto.size() - 2);  // every line keeps its CRLF
  bool primeira = true;
  while (!resto.empty()) {
    // Always found, because the remaining text ends in CRLF.
    const std::size_t fim = resto.find("\r\n");
    const std::string_view linha = resto.substr(0, fim);
    resto.remove_prefix(fim + 2);
    // find stopped at the first CRLF, so any CR or LF still inside the line is a bare one.
    if (linha.find('\r') != std::string_view::npos || linha.find('\n') != std::string_view::npos)
      return FalhaHttp{400, "fim de linha sem CRLF"};
    std::optional<FalhaHttp> f = primeira ? LerLinhaDePedido(linha, r) : LerCampo(linha, r);
    if (f) return *f;
    primeira = false;
  }
  if (std::optional<FalhaHttp> f = ConferirEnquadramento(r, maxCorpo)) return *f;
  return r;
}

}  // namespace vexa::servidor
