#include "tools/vexa-servidor/ServidorHttp.h"

#include <array>
#include <cstdio>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tools/vexa-servidor/Enquadramento.h"

namespace vexa::servidor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Relogio = std::chrono::steady_clock;

namespace {

// How long a closing connection reads what the client still sends, so that
// the answer is not lost to a reset.
constexpr std::chrono::milliseconds kPrazoDrenagem{2000};
// The most bytes Descartar reads from a closing connection: once drenados_ exceeds it, the
// connection closes even before kPrazoDrenagem ends.
constexpr std::size_t kMaxDrenagem = 1024 * 1024;
// The send buffer of an event stream: small, so that a reader that stops
// reading is noticed by the stream and not hidden in the system's buffers.
constexpr int kBufferDeFluxo = 16 * 1024;

// A bare LF (not after CR) in the bytes received so far.
bool LfSolto(std::string_view s) {
  // An LF at index 0 counts as bare. Example: "GET / HTTP/1.1\n" has an LF after '1', so it is
  // bare and LerCabecalho answers 400.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return true;
  return false;
}

// Frames one HTTP/1.1 chunk: the size in hex, CRLF, the data, CRLF. Example: "abc" gives
// "3\r\nabc\r\n". Twenty chars hold 16 hex digits, the CRLF and the terminating nul.
std::string Pedaco(std::string_view texto) {
  char tamanho[20];
  std::snprintf(tamanho, sizeof tamanho, "%zx\r\n", texto.size());
  return tamanho + std::string(texto) + "\r\n";
}

}  // namespace

class ServidorHttp::Nucleo {
 public:
  class Conexao;

  // trabalhadores_ gets one thread per allowed request connection, so every admitted request can
  // be served at once. The publish callback reaches this object only through the shared Sinal,
  // never through a bare this.
  Nucleo(Atendente& atendente, FilaDeEventos& eventos, std::size_t maxConexoes, std::size_t maxFluxos,
         std::size_t maxCorpo)
      : atendente_(atendente), eventos_(eventos), maxConexoes_(maxConexoes), maxFluxos_(maxFluxos),
        maxCorpo_(maxCorpo), aceitador_(io_), ping_(io_), fim_(io_), espera_(io_), trabalhadores_(maxConexoes),
        sinal_(std::make_shared<Sinal>()) {
    sinal_->nucleo = this;
    eventos_.AoPublicar([sinal = sinal_] {
      std::lock_guard<std::mutex> trava(sinal->mutex);
      if (sinal->nucleo != nullptr) sinal->nucleo->AvisarEventos();
    });
  }
  // Clears the callback, then nulls the pointer under the mutex: a callback already inside
  // AvisarEventos finishes before destruction goes on, and any later one sees null and does
  // nothing.
  ~Nucleo() {
    eventos_.AoPublicar(nullptr);
    std::lock_guard<std::mutex> trava(sinal_->mutex);
    sinal_->nucleo = nullptr;
  }

  int Ligar(int porta);
  void Servir();
  // Posted, so Encerrar runs on the thread that runs io_, the only one that touches connections,
  // whatever thread Parar is called from.
  void Parar() {
    asio::post(io_, [this] { Encerrar(); });
  }

  // --- on the server's thread --------------------------------------------------------
  void Remover(Conexao& c);
  bool TornarFluxo(Conexao& c);

  Atendente& atendente_;
  FilaDeEventos& eventos_;
  const std::size_t maxConexoes_, maxFluxos_, maxCorpo_;
  // Concurrency hint 1: only the thread in Servir runs io_, so Nucleo's and Conexao's state needs
  // no lock.
  asio::io_context io_{1};
  // Read by every Conexao: once set, every answer is written with fechar and idle streams send
  // their last chunk.
  bool encerrando_ = false;

 private:
  struct Sinal {
    std::mutex mutex;
    Nucleo* nucleo = nullptr;
  };

  void Aceitar();
  void Admitir(tcp::socket s);
  bool AbrirEspaco();
  void Encerrar();
  void Pingar();
  void AvisarEventos();
  void Difundir();

  tcp::acceptor aceitador_;
  asio::steady_timer ping_, fim_, espera_;

 public:
  // Public because Conexao::Despachar posts requests to it.
  asio::thread_pool trabalhadores_;

 private:
  std::shared_ptr<Sinal> sinal_;
  // Set while a Difundir is posted and not yet run, so a burst of publishes posts only one.
  std::atomic<bool> difusaoPendente_{false};
  // pedidos_ counts registered connections that are not streams and fluxos_ counts streams;
  // Remover and TornarFluxo keep their sum equal to conexoes_.size().
  std::size_t pedidos_ = 0, fluxos_ = 0;
  std::list<std::shared_ptr<Conexao>> conexoes_;  // in the order they were accepted
};

// One client connection, driven on the server's thread.
class ServidorHttp::Nucleo::Conexao : public std::enable_shared_from_this<Conexao> {
 public:
  // Usual path: kAguardando, kCabecalho (first byte in), kCorpo, kAtendendo (on a worker),
  // kEscrevendo, then kAguardando again, kDrenando when closing, or kFluxo for a stream.
  enum class Fase { kAguardando, kCabecalho, kCorpo, kAtendendo, kEscrevendo, kDrenando, kFluxo, kFechada };

  Conexao(Nucleo& n, tcp::socket s) : n_(n), stream_(std::move(s)) {}

  void Iniciar() {
    stream_.expires_after(kPrazoCabecalho);
    LerCabecalho();
  }
  // Answers 429 at once and closes (a connection with no place).
  void Excedente(const std::string& motivo) { Recusar(429, motivo); }

  // Between requests or in the middle of a header: may be closed to make room.
  bool Ociosa() const { return fase_ == Fase::kAguardando || fase_ == Fase::kCabecalho || fase_ == Fase::kDrenando; }
  bool Autenticada() const { return autenticada_; }
  bool Fluxo() const { return fluxo_; }
  Relogio::time_point UltimaAtividade() const { return ultimaAtividade_; }

  // Holds self because Remover erases conexoes_'s shared_ptr, which may be the last owner. Setting
  // kFechada first makes repeat calls return at once, and pending handlers see it and stop.
  void Fechar() {
    if (fase_ == Fase::kFechada) return;
    auto self = shared_from_this();
    fase_ = Fase::kFechada;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    if (registrada_) n_.Remover(*this);
    registrada_ = false;
  }
  // Keeps the list iterator so Remover erases in constant time; std::list iterators stay valid
  // while other elements come and go.
  void Registrada(std::list<std::shared_ptr<Conexao>>::iterator pos) {
    posicao_ = pos;
    registrada_ = true;
  }
  std::list<std::shared_ptr<Conexao>>::iterator Posicao() const { return posicao_; }

  // The server stops: idle connections close, busy ones after their answer,
  // event streams once they sent every event.
  void Encerrar() {
    // Connections in kCorpo, kAtendendo or kEscrevendo are left alone: Escrever sees encerrando_
    // and closes them after their answer.
    if (Ociosa()) Fechar();
    else if (fase_ == Fase::kFluxo) EnviarEventos();
  }

  // --- event streams ---------------------------------------------------------------
  void EnviarEventos();
  void Pingar() {
    // A comment line that event stream readers ignore; skipped while a write is pending, because
    // saida_ still holds that write's bytes.
    if (fase_ == Fase::kFluxo && !escrevendo_) EscreverPedaco(": ping\n\n");
  }

 private:
  void LerCabecalho();
  void ProcessarCabecalho(std::size_t tamanho);
  void LerCorpo();
  void Despachar();
  void Responder(RespostaHttp r);
  void Escrever(RespostaHttp r);
  void Aguardar();
  void Recusar(int status, const std::string& motivo) {
    RespostaHttp r = n_.atendente_.Recusa(status, motivo);
    r.fechar = true;
    Escrever(std::move(r));
  }
  void Drenar();
  void Descartar();
  void IniciarFluxo(const RespostaHttp& r);
  void VigiarLeitura();
  void EscreverPedaco(std::string texto, std::int64_t ate = 0);
  void Terminar();

  Nucleo& n_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Requisicao req_;
  std::string saida_;
  // Scratch space for bytes read only to be dropped (Descartar, VigiarLeitura).
  std::array<char, 4096> lixo_{};
  Fase fase_ = Fase::kAguardando;
  // autenticada_ sticks once any request on the connection passes Triar; AbrirEspaco prefers to
  // close connections without it.
  bool autenticada_ = false, fechar_ = false, fluxo_ = false, escrevendo_ = false, registrada_ = false;
  std::size_t drenados_ = 0;
  std::int64_t ultimo_ = 0;  // the last event written to the stream
  Relogio::time_point ultimaAtividade_ = Relogio::now();
  std::list<std::shared_ptr<Conexao>>::iterator posicao_;
};

// --- requests ---------------------------------------------------------------------------

void ServidorHttp::Nucleo::Conexao::LerCabecalho() {
  const std::string_view dados(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  // Only the first byte of a request moves kAguardando to kCabecalho and restarts the deadline at
  // kPrazoCabecalho; later calls keep it, so a slow header cannot extend its time.
  if (!dados.empty() && fase_ == Fase::kAguardando) {
    fase_ = Fase::kCabecalho;
    stream_.expires_after(kPrazoCabecalho);
  }
  const std::size_t fim = dados.find("\r\n\r\n");
  // A header whose end lies past kMaxCabecalho falls through to the 431 check.
  if (fim != std::string_view::npos && fim + 4 <= kMaxCabecalho) return ProcessarCabecalho(fim + 4);
  if (LfSolto(dados)) return Recusar(400, "fim de linha sem CRLF");
  if (dados.size() >= kMaxCabecalho) return Recusar(431, "cabeçalho grande demais");
  auto self = shared_from_this();
  // Never prepares more than kMaxCabecalho + 1 bytes in all: with 10 bytes held, at most
  // kMaxCabecalho - 9 more are read, one byte past the limit, just enough to trip 431.
  stream_.async_read_some(buffer_.prepare(kMaxCabecalho + 1 - dados.size()),
                          [self](beast::error_code ec, std::size_t n) {
                            if (ec || self->fase_ == Fase::kFechada) return self->Fechar();
                            self->buffer_.commit(n);
                            self->LerCabecalho();
                          });
}

void ServidorHttp::Nucleo::Conexao::ProcessarCabecalho(std::size_t tamanho) {
  const std::string_view bruto(static_cast<const char*>(buffer_.data().data()), tamanho);
  // After the project's own checks, the same bytes go through Beast's parser so it can read the
  // body that follows, by Content-Length or chunks.
  std::variant<Requisicao, FalhaHttp> lido = vexa::servidor::LerCabecalho(bruto, n_.maxCorpo_);
  if (auto* f = std::get_if<FalhaHttp>(&lido)) return Recusar(f->status, f->motivo);
  req_ = std::move(std::get<Requisicao>(lido));
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(kMaxCabecalho));
  parser_->body_limit(n_.maxCorpo_);
  beast::error_code ec;
  parser_->put(asio::buffer(bruto.data(), bruto.size()), ec);
  if (ec || !parser_->is_header_done()) return Recusar(400, "cabeçalho inválido");
  // Leaves in buffer_ only bytes past the header, which the parser's async_read takes up first.
  buffer_.consume(tamanho);
  ultimaAtividade_ = Relogio::now();

  Atendente::Triagem t;
  try {
    // Triar runs on the io_ thread before any body byte is read, so a refused request never has
    // its body read.
    t = n_.atendente_.Triar(req_);
  } catch (const std::exception&) {
    t.resposta = n_.atendente_.Recusa(500, "falha inesperada");
  }
  autenticada_ = autenticada_ || t.autenticada;
  if (t.resposta) {
    // With the body still unread its bytes would be taken as the next request, so the connection
    // closes after the answer.
    if (!parser_->is_done() || req_.PedeFechar() || n_.encerrando_) t.resposta->fechar = true;
    return Escrever(std::move(*t.resposta));
  }
  if (parser_->is_done()) return Despachar();
  // Answers 100 Continue before reading the body; saida_ keeps the bytes alive until the write
  // ends.
  if (req_.TemCampo("expect")) {  // 100-continue, the only one accepted
    fase_ = Fase::kCorpo;
    saida_ = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(kPrazoEscrita);
    auto self = shared_from_this();
    return asio::async_write(stream_, asio::buffer(saida_), [self](beast::error_code e, std::size_t) {
      if (e || self->fase_ == Fase::kFechada) return self->Fechar();
      self->LerCorpo();
    });
  }
  LerCorpo();
}

void ServidorHttp::Nucleo::Conexao::LerCorpo() {
  fase_ = Fase::kCorpo;
  stream_.expires_after(kPrazoCorpo);
  auto self = shared_from_this();
  http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
    if (self->fase_ == Fase::kFechada) return;
    // Body past maxCorpo_ gets 413; a timeout or the client leaving closes without an answer, any
    // other error gets 400.
    if (ec == http::error::body_limit) return self->Recusar(413, "corpo grande demais");
    if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
      return self->Fechar();
    if (ec) return self->Recusar(400, "corpo malformado");
    self->req_.corpo = std::move(self->parser_->get().body());
    self->Despachar();
  });
}

void ServidorHttp::Nucleo::Conexao::Despachar() {
  fase_ = Fase::kAtendendo;
  // No deadline while a worker runs the request, so a slow engine call does not close the
  // connection.
  stream_.expires_never();
  parser_.reset();
  auto self = shared_from_this();
  // The request moves into the worker task and req_ is reset for the next one. self keeps the
  // connection alive until the answer is posted back, and Responder drops it if the connection
  // closed meanwhile.
  asio::post(n_.trabalhadores_, [self, req = std::move(req_)]() mutable {
    RespostaHttp r;
    try {
      r = self->n_.atendente_.Atender(req);
    } catch (const std::exception&) {
      r = self->n_.atendente_.Recusa(500, "falha inesperada");
    }
    if (req.PedeFechar()) r.fechar = true;
    asio::post(self->n_.io_, [self, r = std::move(r)]() mutable { self->Responder(std::move(r)); });
  });
  req_ = Requisicao();
}

void ServidorHttp::Nucleo::Conexao::Responder(RespostaHttp r) {
  if (fase_ == Fase::kFechada) return;
  // A stream answer turns the connection into a stream instead of a single write.
  if (r.eventosDepoisDe) return IniciarFluxo(r);  // a stream ends with its connection anyway
  Escrever(std::move(r));
}

void ServidorHttp::Nucleo::Conexao::Escrever(RespostaHttp r) {
  if (fase_ == Fase::kFechada) return;
  if (n_.encerrando_) r.fechar = true;
  fase_ = Fase::kEscrevendo;
  fechar_ = r.fechar;
  // saida_ owns the bytes until async_write completes.
  saida_ = CabecalhoDaResposta(r) + r.corpo;
  stream_.expires_after(kPrazoEscrita);
  auto self = shared_from_this();
  asio::async_write(stream_, asio::buffer(saida_), [self](beast::error_code ec, std::size_t) {
    if (ec || self->fase_ == Fase::kFechada) return self->Fechar();
    // A closing answer drains before closing; any other waits for the next request on the same
    // connection.
    if (self->fechar_) return self->Drenar();
    self->Aguardar();
  });
}

void ServidorHttp::Nucleo::Conexao::Aguardar() {
  fase_ = Fase::kAguardando;
  ultimaAtividade_ = Relogio::now();
  saida_.clear();
  // kPrazoOcioso bounds the wait for the next request; LerCabecalho first looks at bytes already
  // in buffer_, so pipelined requests go on at once.
  stream_.expires_after(kPrazoOcioso);
  LerCabecalho();
}

// Closes the sending side, then reads (and drops) what the client still
// sends for a while, so that closing does not reset the answer away.
void ServidorHttp::Nucleo::Conexao::Drenar() {
  fase_ = Fase::kDrenando;
  beast::error_code ec;
  // Sends FIN while the reading side stays open; failure closes at once.
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return Fechar();
  // Any pipelined request already read is dropped unanswered.
  buffer_.clear();
  stream_.expires_after(kPrazoDrenagem);
  Descartar();
}

void ServidorHttp::Nucleo::Conexao::Descartar() {
  auto self = shared_from_this();
  stream_.async_read_some(asio::buffer(lixo_), [self](beast::error_code ec, std::size_t n) {
    self->drenados_ += n;
    // Ends on EOF, error, deadline, or after more than kMaxDrenagem bytes.
    if (ec || self->drenados_ > kMaxDrenagem || self->fase_ == Fase::kFechada) return self->Fechar();
    self->Descartar();
  });
}

// --- event streams -----------------------------------------------------------------------

void ServidorHttp::Nucleo::Conexao::IniciarFluxo(const RespostaHttp& r) {
  // TornarFluxo moves the connection from the request count to the stream count; when streams are
  // full it gets 429 and closes.
  if (!n_.TornarFluxo(*this)) {
    return Recusar(429, "máximo " + std::to_string(n_.maxFluxos_) + " fluxos de eventos");
  }
  fluxo_ = true;
  fase_ = Fase::kFluxo;
  ultimo_ = *r.eventosDepoisDe;
  beast::error_code ec;
  // A failure to shrink the buffer is ignored; the stream works anyway.
  stream_.socket().set_option(asio::socket_base::send_buffer_size(kBufferDeFluxo), ec);
  RespostaHttp cab = r;
  cab.Campo("Transfer-Encoding", "chunked");
  std::string inicio = r.corpo;
  bool perdidos = false;
  // Desde returns the kept events after ultimo_ and sets perdidos when some after it were dropped.
  std::vector<Evento> kept = n_.eventos_.Desde(ultimo_, perdidos);
  if (perdidos) {
    // The reader asked for events no longer kept: said once, as an event of
    // its own, and the stream goes on from the oldest kept.
    const std::int64_t proximo = kept.empty() ? n_.eventos_.UltimoId() + 1 : kept.front().id;
    inicio += "event: eventos-perdidos\ndata: {\"depoisDe\":" + std::to_string(ultimo_) +
              ",\"proximo\":" + std::to_string(proximo) + "}\n\n";
    ultimo_ = proximo - 1;
  }
  // The header (true selects its stream form) and the response body, or the eventos-perdidos
  // notice, as the first chunk.
  saida_ = CabecalhoDaResposta(cab, true) + Pedaco(inicio);
  escrevendo_ = true;
  stream_.expires_after(kPrazoEscrita);
  auto self = shared_from_this();
  asio::async_write(stream_, asio::buffer(saida_), [self](beast::error_code e, std::size_t) {
    self->escrevendo_ = false;
    if (e || self->fase_ == Fase::kFechada) return self->Fechar();
    self->EnviarEventos();
  });
  // A read waits while the write is pending; it only ends when the client leaves or errs.
  VigiarLeitura();
}

// A stream's client sends nothing more: a read that ends means it left.
void ServidorHttp::Nucleo::Conexao::VigiarLeitura() {
  auto self = shared_from_this();
  stream_.socket().async_read_some(asio::buffer(lixo_), [self](beast::error_code ec, std::size_t) {
    if (ec || self->fase_ == Fase::kFechada) return self->Fechar();
    self->VigiarLeitura();
  });
}

void ServidorHttp::Nucleo::Conexao::EnviarEventos() {
  if (fase_ != Fase::kFluxo) return;
  if (escrevendo_) {
    // Behind by a quarter of what the queue keeps: cut off while the reader
    // can still get the rest by reconnecting.
    if (n_.eventos_.UltimoId() - ultimo_ > static_cast<std::int64_t>(n_.eventos_.Capacidade() / 4)) Fechar();
    return;
  }
  bool perdidos = false;
  std::vector<Evento> novos = n_.eventos_.Desde(ultimo_, perdidos);
  if (perdidos) return Fechar();  // never a gap in a stream
  if (novos.empty()) {
    // During shutdown a stream with nothing left sends its last chunk and closes.
    if (n_.encerrando_) Terminar();
    return;
  }
  std::string quadros;
  for (const Evento& e : novos) quadros += FormatarSse(e);
  // ultimo_ moves to the last id only when the write completes, so a failed write never counts its
  // events as sent.
  EscreverPedaco(std::move(quadros), novos.back().id);
}

void ServidorHttp::Nucleo::Conexao::EscreverPedaco(std::string texto, std::int64_t ate) {
  escrevendo_ = true;
  saida_ = Pedaco(texto);
  stream_.expires_after(kPrazoEscrita);
  auto self = shared_from_this();
  asio::async_write(stream_, asio::buffer(saida_), [self, ate](beast::error_code ec, std::size_t) {
    self->escrevendo_ = false;
    if (ec || self->fase_ == Fase::kFechada) return self->Fechar();
    // Pings pass 0 and leave ultimo_ as it was.
    if (ate != 0) self->ultimo_ = ate;
    // Picks up events published while the write was pending.
    self->EnviarEventos();
  });
}

// The last chunk, then close.
void ServidorHttp::Nucleo::Conexao::Terminar() {
  // kDrenando stops EnviarEventos, and escrevendo_ stops pings; the connection closes whether or
  // not the write succeeds.
  escrevendo_ = true;
  fase_ = Fase::kDrenando;
  saida_ = "0\r\n\r\n";
  stream_.expires_after(kPrazoEscrita);
  auto self = shared_from_this();
  asio::async_write(stream_, asio::buffer(saida_), [self](beast::error_code, std::size_t) { self->Fechar(); });
}

// --- the server ---------------------------------------------------------------------------

int ServidorHttp::Nucleo::Ligar(int porta) {
  beast::error_code ec;
  // Loopback only; port 0 lets the system choose, and local_endpoint reports the port actually
  // bound.
  const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(porta));
  aceitador_.open(local.protocol(), ec);
#ifndef _WIN32
  if (!ec) aceitador_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) aceitador_.bind(local, ec);
  if (!ec) aceitador_.listen(asio::socket_base::max_listen_connections, ec);
  // -1 when opening, binding or listening fails.
  if (ec) return -1;
  return aceitador_.local_endpoint().port();
}

// Blocks until io_ is stopped (Encerrar or Remover), then waits for tasks still on the workers.
void ServidorHttp::Nucleo::Servir() {
  Aceitar();
  Pingar();
  io_.run();
  trabalhadores_.join();
}

void ServidorHttp::Nucleo::Aceitar() {
  aceitador_.async_accept([this](beast::error_code ec, tcp::socket s) {
    // A closed acceptor or shutdown ends the accept loop.
    if (!aceitador_.is_open() || encerrando_) return;
    if (!ec) {
      Admitir(std::move(s));
      return Aceitar();
    }
    // Out of descriptors or the like: try again shortly.
    espera_.expires_after(std::chrono::milliseconds(100));
    espera_.async_wait([this](beast::error_code e) {
      if (!e) Aceitar();
    });
  });
}

void ServidorHttp::Nucleo::Admitir(tcp::socket s) {
  beast::error_code ec;
  s.set_option(tcp::no_delay(true), ec);
  auto c = std::make_shared<Conexao>(*this, std::move(s));
  // Streams are not counted in pedidos_, so they never block a new request connection.
  if (pedidos_ >= maxConexoes_ && !AbrirEspaco())
    return c->Excedente("máximo " + std::to_string(maxConexoes_) + ", todas com uma requisição em andamento");
  ++pedidos_;
  conexoes_.push_back(c);
  c->Registrada(std::prev(conexoes_.end()));
  c->Iniciar();
}

// Closes the idle connection that matters least; false when there is none.
bool ServidorHttp::Nucleo::AbrirEspaco() {
  // First the earliest accepted idle connection with no authenticated request; failing that, the
  // idle one with the oldest activity. Streams are never chosen.
  std::shared_ptr<Conexao> vitima;
  for (const auto& c : conexoes_)
    if (!c->Fluxo() && !c->Autenticada() && c->Ociosa()) {
      vitima = c;
      break;
    }
  if (!vitima)
    for (const auto& c : conexoes_)
      if (!c->Fluxo() && c->Ociosa() && (!vitima || c->UltimaAtividade() < vitima->UltimaAtividade())) vitima = c;
  if (!vitima) return false;
  vitima->Fechar();
  return true;
}

bool ServidorHttp::Nucleo::TornarFluxo(Conexao& c) {
  (void)c;
  if (fluxos_ >= maxFluxos_) return false;
  // A connection that becomes a stream frees its request slot.
  --pedidos_;
  ++fluxos_;
  return true;
}

void ServidorHttp::Nucleo::Remover(Conexao& c) {
  (c.Fluxo() ? fluxos_ : pedidos_)--;
  conexoes_.erase(c.Posicao());
  // The last connection gone during shutdown stops io_ before kPrazoEncerramento.
  if (encerrando_ && conexoes_.empty()) io_.stop();
}

void ServidorHttp::Nucleo::Encerrar() {
  if (encerrando_) return;
  encerrando_ = true;
  beast::error_code ec;
  aceitador_.close(ec);
  ping_.cancel();
  espera_.cancel();
  // A copy, because Fechar erases from conexoes_ during the loop.
  std::vector<std::shared_ptr<Conexao>> todas(conexoes_.begin(), conexoes_.end());
  for (const auto& c : todas) c->Encerrar();
  if (conexoes_.empty()) return io_.stop();
  // Bounds the wait for busy connections; a cancelled timer does nothing.
  fim_.expires_after(kPrazoEncerramento);
  fim_.async_wait([this](beast::error_code e) {
    if (!e) io_.stop();
  });
}

void ServidorHttp::Nucleo::Pingar() {
  ping_.expires_after(kIntervaloPing);
  ping_.async_wait([this](beast::error_code ec) {
    if (ec || encerrando_) return;
    // A copy, because a ping's failure closes its connection and erases it from conexoes_.
    std::vector<std::shared_ptr<Conexao>> todas(conexoes_.begin(), conexoes_.end());
    for (const auto& c : todas) c->Pingar();
    Pingar();
  });
}

// On the publishing thread: one pass over the streams per burst of events.
void ServidorHttp::Nucleo::AvisarEventos() {
  // Runs on the publishing thread: only the publisher that finds the flag clear posts Difundir.
  if (!difusaoPendente_.exchange(true)) asio::post(io_, [this] { Difundir(); });
}

void ServidorHttp::Nucleo::Difundir() {
  // Cleared before the walk, so an event published during it posts another pass.
  difusaoPendente_ = false;
  std::vector<std::shared_ptr<Conexao>> todas(conexoes_.begin(), conexoes_.end());
  for (const auto& c : todas) c->EnviarEventos();
}

// --- the public face ------------------------------------------------------------------------

ServidorHttp::ServidorHttp(Atendente& atendente, FilaDeEventos& eventos, std::size_t maxConexoes,
                           std::size_t maxFluxos, std::size_t maxCorpo)
    : nucleo_(std::make_unique<Nucleo>(atendente, eventos, maxConexoes, maxFluxos, maxCorpo)) {}

ServidorHttp::~ServidorHttp() = default;

int ServidorHttp::Ligar(int porta) { return nucleo_->Ligar(porta); }
void ServidorHttp::Servir() { nucleo_->Servir(); }
void ServidorHttp::Parar() { nucleo_->Parar(); }

}  // namespace vexa::servidor
