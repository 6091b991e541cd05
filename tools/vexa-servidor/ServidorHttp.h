// The service's HTTP/1.1 server on 127.0.0.1 (Boost.Beast over Asio): one
// thread runs every connection asynchronously; requests that passed the
// checks run on a fixed pool of workers, so a route may block (an engine
// call, a long poll) without holding anyone else.
//
// Framing is strict (Enquadramento.h); every connection has deadlines:
//   - the whole header of a request within kPrazoCabecalho of its first
//     byte (of the connection's opening for its first request);
//   - the body within kPrazoCorpo once the header is in;
//   - kPrazoOcioso of silence between requests (keep-alive, as many
//     requests as the client sends);
//   - every write within kPrazoEscrita.
// Headers are limited to kMaxCabecalho bytes (431), bodies to the given
// limit (413). A refused request's body is never read: the connection is
// closed after the answer.
//
// Connections: at most `maxConexoes` request connections are open at once.
// When one more arrives, the server closes an idle one to make room: first
// one that has not sent an authenticated request (oldest first; waiting for
// or in the middle of a header), else the authenticated one idle the
// longest. Only when every open connection has a request in progress is the
// new one answered 429. Event streams have a limit of their own
// (`maxFluxos`) and never take a request connection's place.
//
// Event streams (a response with eventosDepoisDe): Server-Sent Events in
// chunked encoding, fed from the FilaDeEventos as events are published, a
// comment every kIntervaloPing. A reader that falls more than a quarter of
// the queue's capacity behind, or does not take a write within kPrazoEscrita, is
// cut off (the stream closes, never skipping an event) so that it reconnects
// with Last-Event-ID while the events it missed are still kept.
//
// Parar: stops accepting, closes idle connections, lets requests in progress
// answer, sends each event stream every event published so far and ends it;
// Servir returns when all are done or after kPrazoEncerramento.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "tools/vexa-servidor/FilaDeEventos.h"
#include "tools/vexa-servidor/MensagensHttp.h"

namespace vexa::servidor {

inline constexpr std::size_t kMaxCabecalho = 8 * 1024;
inline constexpr std::chrono::milliseconds kPrazoCabecalho{5000};
inline constexpr std::chrono::milliseconds kPrazoCorpo{10000};
inline constexpr std::chrono::milliseconds kPrazoOcioso{30000};
inline constexpr std::chrono::milliseconds kPrazoEscrita{10000};
inline constexpr std::chrono::milliseconds kIntervaloPing{5000};
inline constexpr std::chrono::milliseconds kPrazoEncerramento{3000};

// What the server asks of the service.
class Atendente {
 public:
  struct Triagem {
    // Set: the answer, given at once (the body, if any, is not read).
    std::optional<RespostaHttp> resposta;
    // The request carries valid credentials.
    bool autenticada = false;
  };
  virtual ~Atendente() = default;
  // On the server's thread, once the header is in, before the body: must
  // not block.
  virtual Triagem Triar(const Requisicao& cabecalho) = 0;
  // On a worker, with the whole request (Triar passed it); may block.
  virtual RespostaHttp Atender(const Requisicao& requisicao) = 0;
  // The answer to a request the server refuses itself (framing, limits).
  virtual RespostaHttp Recusa(int status, const std::string& motivo) = 0;
};

class ServidorHttp {
 public:
  ServidorHttp(Atendente& atendente, FilaDeEventos& eventos, std::size_t maxConexoes, std::size_t maxFluxos,
               std::size_t maxCorpo);
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  // Binds 127.0.0.1:`porta` (0: a free port); the port bound, or -1.
  int Ligar(int porta);
  // Serves on the calling thread until Parar.
  void Servir();
  // Any thread, any number of times.
  void Parar();

 private:
  class Nucleo;
  std::unique_ptr<Nucleo> nucleo_;
};

}  // namespace vexa::servidor
