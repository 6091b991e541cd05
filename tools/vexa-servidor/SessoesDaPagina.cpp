/*
 * Keeps one-time pairing codes and page sessions as two lists of secrets with expiry times, oldest
 * first, behind one mutex. NovoCodigo adds a code, Trocar spends a code and adds a session, and
 * Valida checks a session. Each of them first drops expired entries through Buscar. The free
 * function CookieDoCabecalho pulls one cookie's value out of a Cookie header.
 */
#include "tools/vexa-servidor/SessoesDaPagina.h"

#include <algorithm>

#include "tools/vexa-servidor/Seguranca.h"

namespace vexa::servidor {

std::vector<SessoesDaPagina::Segredo>::iterator SessoesDaPagina::Buscar(std::vector<Segredo>& lista,
                                                                        std::string_view valor) {
  // One clock reading serves the whole pass, so an entry counts as expired when its expiry is at
  // or before this moment.
  const Relogio::time_point agora = Relogio::now();
  lista.erase(std::remove_if(lista.begin(), lista.end(), [&](const Segredo& s) { return s.expira <= agora; }),
              lista.end());
  auto achado = lista.end();
  // The loop does not stop at a match: it compares every entry, so the time does not depend on
  // where the match sits, and the last match wins.
  for (auto it = lista.begin(); it != lista.end(); ++it)
    if (TokenConfere(valor, it->valor)) achado = it;
  return achado;
}

std::string SessoesDaPagina::NovoCodigo() {
  // The secret is drawn before the lock is taken, so the generator runs outside the mutex.
  std::string codigo = aleatorio_();
  std::lock_guard<std::mutex> trava(mutex_);
  // Called only to drop expired codes; the returned iterator is ignored.
  Buscar(codigos_, "");
  // At the cap the oldest live code goes: with 16 live codes, a 17th evicts the first.
  if (codigos_.size() >= kMaxCodigos) codigos_.erase(codigos_.begin());
  codigos_.push_back({codigo, Relogio::now() + kValidadeCodigo});
  return codigo;
}

std::optional<std::string> SessoesDaPagina::Trocar(std::string_view codigo) {
  if (codigo.empty()) return std::nullopt;
  // Drawn before the code is checked, so an unknown code still uses one draw.
  std::string sessao = aleatorio_();
  std::lock_guard<std::mutex> trava(mutex_);
  auto it = Buscar(codigos_, codigo);
  if (it == codigos_.end()) return std::nullopt;
  // Erasing the matched code makes it single-use: a second Trocar with it returns nullopt.
  codigos_.erase(it);
  Buscar(sessoes_, "");
  if (sessoes_.size() >= kMaxSessoes) sessoes_.erase(sessoes_.begin());
  sessoes_.push_back({sessao, Relogio::now() + kValidadeSessao});
  return sessao;
}

bool SessoesDaPagina::Valida(std::string_view id) {
  if (id.empty()) return false;
  std::lock_guard<std::mutex> trava(mutex_);
  // Only a lookup: the session's expiry is not extended.
  return Buscar(sessoes_, id) != sessoes_.end();
}

// Splits on ';' and strips leading spaces only. The first pair whose name matches exactly gives
// everything after its first '=', not unquoted. For "a=1; vexa-sessao=xyz" with name vexa-sessao
// the result is "xyz". Pairs with no '=' are skipped.
std::string CookieDoCabecalho(std::string_view cookie, std::string_view nome) {
  while (!cookie.empty()) {
    const std::size_t fim = cookie.find(';');
    std::string_view par = cookie.substr(0, fim);
    cookie = fim == std::string_view::npos ? std::string_view() : cookie.substr(fim + 1);
    while (!par.empty() && par.front() == ' ') par.remove_prefix(1);
    const std::size_t igual = par.find('=');
    if (igual != std::string_view::npos && par.substr(0, igual) == nome) return std::string(par.substr(igual + 1));
  }
  return "";
}

}  // namespace vexa::servidor
