// The service's durable record of its operations, in DIR/vexa-servidor.operacoes:
// the next operation id, each operation's kind, state and result, and the
// Idempotency-Key (with the request's fingerprint) that started it, so that
// ids never repeat and results and keys outlive a crash or a restart.
//
// The file holds one JSON object per line:
//   {"vexa-servidor-operacoes": 1, "proxima": N}  ids below N were handed out
//   {"op": ID, "tipo": T, "inicio": S[, "chave": K, "impressao": H]}  started
//   {"op": ID, "estado": E, "resultado": {...}}  ended (or, for "interrompida",
//                                                 what was learned of it since)
//   {"chave": K, "impressao": H, "op": ID, "inicio": S}  a key whose operation
//                                                 is no longer kept
// S is seconds since 1970 (UTC). A start is appended and flushed to the disk
// before the id is handed out; an end is appended without waiting for the
// disk (a killed process keeps it; after a power loss the operation reads
// as interrupted). A line that does not parse (a write torn by a crash) is
// ignored. Opening reads the file and writes it again, compact, through
// platform::Env (temporary file and rename), so a torn end never meets a
// new line; it is written again so whenever it has grown to twice what is
// kept. Kept: the last `guardadas` operations (those without an end always)
// and the keys of the last `validadeChaves` (at most `maxChaves`, oldest
// dropped first). No card data and no secret is written: requests are kept
// as their keyed fingerprint only, and results as the API shows them.
//
// Threads: every member is safe to call from any thread; writes are
// serialised.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {

struct OperacaoGuardada {
  std::string tipo;
  std::int64_t inicio = 0;           // seconds since 1970, UTC
  std::optional<std::string> estado;  // empty while it runs (or ran when the process ended)
  nlohmann::json resultado = nlohmann::json::object();
};

struct ChaveGuardada {
  std::string impressao;
  std::int64_t operacao = 0;
  std::int64_t inicio = 0;
};

class RegistroDeOperacoes {
 public:
  struct Ajustes {
    std::size_t guardadas = 500;
    std::chrono::seconds validadeChaves = std::chrono::hours(24);
    std::size_t maxChaves = 20000;
  };
  // Seconds since 1970, UTC (the system clock unless a test gives its own).
  using Relogio = std::function<std::int64_t()>;

  RegistroDeOperacoes(std::string caminho, Ajustes ajustes, Relogio relogio = {});

  // Reads the file (missing: an empty record) and writes it again compact.
  // Raises ErroDeInicio when it cannot be read or written: the service must
  // not start then, or it could hand out ids again.
  void Abrir();

  // What was read by Abrir (and kept since).
  std::int64_t Proxima() const;
  std::map<std::int64_t, OperacaoGuardada> Operacoes() const;
  std::map<std::string, ChaveGuardada> Chaves() const;

  // Records the start of operation `id` (above every earlier one) on the
  // disk, with its key and fingerprint when `chave` is not empty. Raises
  // ErroDeInicio when it cannot: the operation must not start.
  void Iniciada(std::int64_t id, const std::string& tipo, const std::string& chave, const std::string& impressao);
  // Records the end of operation `id` (or what was learned of an
  // interrupted one); raises ErroDeInicio when it cannot.
  void Finalizada(std::int64_t id, const std::string& estado, const nlohmann::json& resultado);

  std::int64_t Agora() const { return relogio_(); }
  const Ajustes& Limites() const { return ajustes_; }

 private:
  void Aplicar(const nlohmann::json& linha);
  void Podar();
  std::string Compacto() const;
  void Acrescentar(const nlohmann::json& linha, bool aoDisco);

  const std::string caminho_;
  ArquivoDeAcrescimo arquivo_;  // kept open between appends; reopened after each compaction
  const Ajustes ajustes_;
  Relogio relogio_;
  mutable std::mutex mutex_;
  std::int64_t proxima_ = 1;
  std::map<std::int64_t, OperacaoGuardada> operacoes_;
  std::map<std::string, ChaveGuardada> chaves_;
  std::size_t linhas_ = 0;
};

}  // namespace vexa::servidor
