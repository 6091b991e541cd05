// The checks every request passes before it reaches the API: the Host
// header (no DNS rebinding), the Origin (CORS only for listed origins) and
// the bearer token, compared in constant time.
//
// Threads: pure functions and an immutable policy; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa::servidor {

// True when `recebido` equals `esperado`. The time taken depends only on
// the length of `esperado`, never on where the texts differ.
bool TokenConfere(std::string_view recebido, std::string_view esperado);

// The token of an "Authorization: Bearer <token>" header; empty when the
// header has another form or the token has a character outside the token68
// set (letters, digits, "-._~+/", "=" at the end).
std::string TokenDoCabecalho(std::string_view authorization);

// True when `host` is "127.0.0.1:PORTA" or "localhost:PORTA" (the name in
// any case); without a port only when `porta` is 80.
bool HostPermitido(std::string_view host, int porta);

// Which browser origins may call the service: its own ("http://127.0.0.1:
// PORTA", "http://localhost:PORTA") and the ones listed in the settings,
// compared exactly (scheme, host and port; case of the scheme and host
// ignored). "null" and "*" never match.
class PoliticaDeOrigens {
 public:
  PoliticaDeOrigens(int porta, std::vector<std::string> listadas);
  bool Permitida(std::string_view origem) const;
  // The service's own origin (its page), not a listed one.
  bool Propria(std::string_view origem) const;
  // The service's own address, its first own origin (the page's links start with it).
  const std::string& Endereco() const { return proprias_.front(); }
  const std::vector<std::string>& Listadas() const { return listadas_; }

 private:
  std::vector<std::string> proprias_;
  std::vector<std::string> listadas_;
};

// The origins in a settings value: separated by commas or blanks, each
// without a trailing "/". Entries that are not "http://host[:port]" or
// "https://host[:port]" are left out and reported in `recusadas`.
std::vector<std::string> LerOrigens(const std::string& texto, std::vector<std::string>& recusadas);

}  // namespace vexa::servidor
