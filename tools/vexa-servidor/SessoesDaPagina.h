// The sample page's sessions. The page never holds the service's token: a
// program that has it asks for a one-time pairing code (a link to the page
// carries it in the address fragment), and the page exchanges the code for
// a session, kept in a cookie the page's scripts cannot read (HttpOnly,
// SameSite=Strict). A code works once and for kValidadeCodigo; a session
// lasts kValidadeSessao. Both live in memory only: a restart ends them.
//
// At most kMaxCodigos codes and kMaxSessoes sessions are kept; beyond that
// the oldest is dropped. Secrets are compared in constant time.
//
// Threads: every member is safe to call from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::servidor {

inline constexpr std::chrono::seconds kValidadeCodigo{120};
inline constexpr std::chrono::seconds kValidadeSessao{12 * 3600};
inline constexpr std::size_t kMaxCodigos = 16;
inline constexpr std::size_t kMaxSessoes = 32;
inline constexpr char kCookieDeSessao[] = "vexa-sessao";

class SessoesDaPagina {
 public:
  // `aleatorio` gives a new secret (hexadecimal, 256 random bits) per call.
  explicit SessoesDaPagina(std::function<std::string()> aleatorio) : aleatorio_(std::move(aleatorio)) {}

  // A new pairing code.
  std::string NovoCodigo();
  // Uses up `codigo` and opens a session: its id; nullopt when the code is
  // unknown, already used or expired.
  std::optional<std::string> Trocar(std::string_view codigo);
  // True while session `id` exists and has not expired.
  bool Valida(std::string_view id);

 private:
  using Relogio = std::chrono::steady_clock;
  struct Segredo {
    std::string valor;
    Relogio::time_point expira;
  };
  // The entry equal to `valor` that has not expired (constant time per
  // entry); expired entries are dropped on the way.
  static std::vector<Segredo>::iterator Buscar(std::vector<Segredo>& lista, std::string_view valor);

  std::function<std::string()> aleatorio_;
  std::mutex mutex_;
  std::vector<Segredo> codigos_, sessoes_;  // oldest first
};

// The value of cookie `nome` in a Cookie header; empty when absent.
std::string CookieDoCabecalho(std::string_view cookie, std::string_view nome);

}  // namespace vexa::servidor
