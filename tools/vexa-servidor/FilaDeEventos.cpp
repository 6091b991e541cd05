/*
 * Implements the bounded, numbered event log under a single mutex. Publicar appends an event,
 * drops the oldest past the capacity, wakes Aguardar's waiters and then calls the AoPublicar hook.
 * Desde and Aguardar both read through Depois, which relies on the ids rising along the deque.
 * Encerrar only sets a flag that ends waiting; the kept events stay readable.
 */
#include "tools/vexa-servidor/FilaDeEventos.h"

namespace vexa::servidor {

std::int64_t FilaDeEventos::Publicar(std::string tipo, std::string dados) {
  std::int64_t id;
  std::function<void()> avisar;
  {
    std::lock_guard<std::mutex> trava(mutex_);
    // Copied under the lock and called after it is released, so the hook can call back into the
    // queue without deadlocking and a concurrent AoPublicar cannot race it.
    avisar = avisar_;
    id = ++ultimoId_;
    eventos_.push_back(Evento{id, std::move(tipo), std::move(dados)});
    while (eventos_.size() > capacidade_) eventos_.pop_front();
  }
  novo_.notify_all();
  if (avisar) avisar();
  return id;
}

void FilaDeEventos::AoPublicar(std::function<void()> avisar) {
  std::lock_guard<std::mutex> trava(mutex_);
  avisar_ = std::move(avisar);
}

std::vector<Evento> FilaDeEventos::Desde(std::int64_t depoisDe, bool& perdidos) const {
  std::lock_guard<std::mutex> trava(mutex_);
  // With capacity 1024 and events 5..1028 kept, depoisDe=3 gives true (event 4 is gone) and
  // depoisDe=4 gives false.
  perdidos = depoisDe < ultimoId_ && (eventos_.empty() || eventos_.front().id > depoisDe + 1);
  return Depois(depoisDe);
}

// Walks back from the newest and stops at the first id not above `depoisDe`, then reverses the
// result into oldest-first order. Callers hold the lock.
std::vector<Evento> FilaDeEventos::Depois(std::int64_t depoisDe) const {
  std::vector<Evento> r;
  for (auto it = eventos_.rbegin(); it != eventos_.rend() && it->id > depoisDe; ++it) r.push_back(*it);
  return {r.rbegin(), r.rend()};
}

std::vector<Evento> FilaDeEventos::Aguardar(std::int64_t depoisDe, std::chrono::milliseconds prazo) {
  std::unique_lock<std::mutex> trava(mutex_);
  // The predicate tests ultimoId_, so a spurious wake-up does not return early; on time-out Depois
  // still runs and may return events or none.
  novo_.wait_for(trava, prazo, [&] { return encerrada_ || ultimoId_ > depoisDe; });
  if (encerrada_) return {};
  return Depois(depoisDe);
}

std::int64_t FilaDeEventos::UltimoId() const {
  std::lock_guard<std::mutex> trava(mutex_);
  return ultimoId_;
}

void FilaDeEventos::Encerrar() {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    encerrada_ = true;
  }
  novo_.notify_all();
}

bool FilaDeEventos::Encerrada() const {
  std::lock_guard<std::mutex> trava(mutex_);
  return encerrada_;
}

std::string FormatarSse(const Evento& e) {
  return "id: " + std::to_string(e.id) + "\nevent: " + e.tipo + "\ndata: " + e.dados + "\n\n";
}

}  // namespace vexa::servidor
