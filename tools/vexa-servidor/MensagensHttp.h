// The HTTP messages the service's server hands to the service and gets back:
// a request already checked for framing (LerCabecalho) and the response to
// send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::servidor {

struct Requisicao {
  std::string metodo;   // "GET", "POST", ...
  std::string alvo;     // the request target as sent, e.g. "/v1/operacoes/3?aguardar=30"
  std::string caminho;  // the target up to "?"
  std::string consulta; // the target after "?" (empty without one)
  bool http11 = true;   // false for HTTP/1.0
  // The header fields in order; names in lower case, values without the
  // blanks around them.
  std::vector<std::pair<std::string, std::string>> campos;
  std::string corpo;
  // The parts of `caminho` a route's pattern captured.
  std::vector<std::string> partes;

  // The value of field `nome` (lower case); empty when absent.
  std::string Campo(std::string_view nome) const;
  bool TemCampo(std::string_view nome) const;
  // The value of parameter `nome` of the query; nullopt when absent.
  std::optional<std::string> Parametro(std::string_view nome) const;
  // True when the client announced a body (Content-Length above 0 or chunked).
  bool TemCorpo() const;
  // True when the client asked to close the connection after the response.
  bool PedeFechar() const;
};

struct RespostaHttp {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> campos;  // besides Content-Length
  std::string tipo;   // Content-Type (none when empty)
  std::string corpo;
  bool fechar = false;  // close the connection after it
  // Set: the request became an event stream that starts after this event id.
  std::optional<std::int64_t> eventosDepoisDe;

  void Campo(std::string nome, std::string valor) { campos.emplace_back(std::move(nome), std::move(valor)); }
};

// The standard reason phrase of `status` ("OK", "Bad Request", ...).
const char* Motivo(int status);

// The response's status line and header fields, ending with the blank line;
// Content-Length unless `semTamanho`.
std::string CabecalhoDaResposta(const RespostaHttp& r, bool semTamanho = false);

}  // namespace vexa::servidor
