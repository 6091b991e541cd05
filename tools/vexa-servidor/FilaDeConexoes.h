// The HTTP server's connection queue with a limit: up to `maximo`
// connections are served at once, each on a thread of its own for as long
// as it stays open (keep-alive, event streams). A connection accepted
// beyond the limit is handed to a small pool that answers each of its
// requests with 429 (ConexaoExcedente() is true on that thread) and closes
// it; it never reaches the API or the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include <httplib.h>

namespace vexa::servidor {

class FilaDeConexoes : public httplib::TaskQueue {
 public:
  explicit FilaDeConexoes(std::size_t maximo);
  void enqueue(std::function<void()> conexao) override;
  void shutdown() override;

  // True on a thread that is serving a connection beyond the limit.
  static bool ConexaoExcedente();

 private:
  const std::size_t maximo_;
  std::shared_ptr<std::atomic<std::size_t>> abertas_;
  httplib::ThreadPool admitidas_;
  httplib::ThreadPool excedentes_;
};

}  // namespace vexa::servidor
