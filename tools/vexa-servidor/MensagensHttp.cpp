/*
 * Provides the lookups a route uses on a checked request and writes a response's status line and
 * header. Field lookups compare lower-case names exactly, as the framing step stores them. The
 * query is searched by hand with no percent-decoding. Motivo supplies the reason phrase for
 * CabecalhoDaResposta.
 */
#include "tools/vexa-servidor/MensagensHttp.h"

#include <cctype>

namespace vexa::servidor {
namespace {

// ASCII case-insensitive equality; strings of different lengths are never equal.
bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Returns the first of any repeated fields. Fields listed in kUnicos cannot repeat after framing.
std::string Requisicao::Campo(std::string_view nome) const {
  for (const auto& [n, v] : campos)
    if (n == nome) return v;
  return "";
}

bool Requisicao::TemCampo(std::string_view nome) const {
  for (const auto& c : campos)
    if (c.first == nome) return true;
  return false;
}

// The first pair with a matching name wins. For "aguardar=30&x", "aguardar" gives "30", "x" gives
// "" (present, no value) and "y" gives nullopt.
std::optional<std::string> Requisicao::Parametro(std::string_view nome) const {
  std::string_view resto = consulta;
  while (!resto.empty()) {
    const std::size_t e = resto.find('&');
    const std::string_view par = resto.substr(0, e);
    resto = e == std::string_view::npos ? std::string_view() : resto.substr(e + 1);
    const std::size_t igual = par.find('=');
    if (par.substr(0, igual) == nome)
      return std::string(igual == std::string_view::npos ? std::string_view() : par.substr(igual + 1));
  }
  return std::nullopt;
}

// "0" and "000" mean no body. Any Transfer-Encoding counts as a body, because framing admits only
// chunked.
bool Requisicao::TemCorpo() const {
  if (TemCampo("transfer-encoding")) return true;
  const std::string n = Campo("content-length");
  return !n.empty() && n.find_first_not_of('0') != std::string::npos;
}

// "keep-alive, Close" returns true. With no "close" option the answer depends on the version
// alone, so HTTP/1.0 closes even when it sends keep-alive.
bool Requisicao::PedeFechar() const {
  // Connection is a list of options: "close" among them asks to close.
  std::string_view v;
  for (const auto& [n, valor] : campos) {
    if (n != "connection") continue;
    std::string_view resto = valor;
    while (!resto.empty()) {
      const std::size_t v1 = resto.find(',');
      v = resto.substr(0, v1);
      resto = v1 == std::string_view::npos ? std::string_view() : resto.substr(v1 + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      if (IguaisSemCaixa(v, "close")) return true;
    }
  }
  return !http11;
}

const char* Motivo(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Used for any code not listed above.
    default: return "Status";
  }
}

// Custom fields come first, then Content-Type, Content-Length and Connection. Content-Length is
// left out for 1xx and 204 and when the caller sends the body without a declared size.
std::string CabecalhoDaResposta(const RespostaHttp& r, bool semTamanho) {
  std::string s = "HTTP/1.1 " + std::to_string(r.status) + " " + Motivo(r.status) + "\r\n";
  for (const auto& [n, v] : r.campos) s += n + ": " + v + "\r\n";
  if (!r.tipo.empty()) s += "Content-Type: " + r.tipo + "\r\n";
  if (!semTamanho && r.status != 204 && r.status >= 200) s += "Content-Length: " + std::to_string(r.corpo.size()) + "\r\n";
  if (r.fechar) s += "Connection: close\r\n";
  return s + "\r\n";
}

}  // namespace vexa::servidor
