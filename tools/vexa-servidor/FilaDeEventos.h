// The service's event stream: every progress message, operator question and
// operation end, numbered from 1 in the order they happened, for the
// Server-Sent Events clients of /v1/eventos.
//
// The last `capacidade` events are kept so that a client that reconnects
// with the id of the last event it saw receives what it missed; older ones
// are dropped (the operations keep their own result, see CentralDeOperacoes).
//
// Threads: every member is safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vexa::servidor {

struct Evento {
  std::int64_t id = 0;
  std::string tipo;   // "progresso", "pergunta", "pergunta-encerrada", "fim"
  std::string dados;  // one line of JSON
};

class FilaDeEventos {
 public:
  explicit FilaDeEventos(std::size_t capacidade = 1024) : capacidade_(capacidade) {}

  // Appends an event and wakes every waiting reader; returns its id.
  std::int64_t Publicar(std::string tipo, std::string dados);

  // The kept events whose id is above `depoisDe`, oldest first. When there
  // are none yet, waits up to `prazo` for one; returns empty on time-out or
  // once Encerrar was called.
  std::vector<Evento> Aguardar(std::int64_t depoisDe, std::chrono::milliseconds prazo);

  // The kept events whose id is above `depoisDe`, oldest first, without
  // waiting (also after Encerrar). `perdidos` tells whether events after
  // `depoisDe` were already dropped, so the list does not follow on from it.
  std::vector<Evento> Desde(std::int64_t depoisDe, bool& perdidos) const;

  // The id of the last event published (0: none yet).
  std::int64_t UltimoId() const;
  std::size_t Capacidade() const { return capacidade_; }

  // `avisar` is called after every publication, on the publishing thread,
  // outside the queue's lock; it must return quickly.
  void AoPublicar(std::function<void()> avisar);

  // Wakes every reader for good: Aguardar returns at once from now on.
  void Encerrar();
  bool Encerrada() const;

 private:
  std::vector<Evento> Depois(std::int64_t depoisDe) const;

  const std::size_t capacidade_;
  mutable std::mutex mutex_;
  std::condition_variable novo_;
  std::deque<Evento> eventos_;
  std::int64_t ultimoId_ = 0;
  bool encerrada_ = false;
  std::function<void()> avisar_;
};

// One SSE frame: "id: N", "event: TIPO", "data: JSON" and a blank line.
std::string FormatarSse(const Evento& e);

}  // namespace vexa::servidor
