// The HTTP side of vexa-servidor: HTTP/1.1 on 127.0.0.1 only (cpp-httplib),
// the checks every request passes (connection limit, Host, Origin, bearer
// token) before any route runs, and the API's routes (openapi.json
// documents them).
//
// Nothing that fails a check, and no malformed request, reaches the engine:
// requests are checked before their body is read, bodies are limited to
// kMaxCorpo bytes and read as JSON with known fields only.
//
// Threads: one thread per open connection (FilaDeConexoes); routes hand
// engine work to the Motor through the CentralDeOperacoes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "tools/vexa-servidor/CentralDeOperacoes.h"
#include "tools/vexa-servidor/ConfiguracaoServidor.h"
#include "tools/vexa-servidor/FilaDeEventos.h"
#include "tools/vexa-servidor/Motor.h"
#include "tools/vexa-servidor/Seguranca.h"

namespace vexa::servidor {

// The largest request body accepted.
inline constexpr std::size_t kMaxCorpo = 64 * 1024;
// The longest wait of GET /v1/operacoes/{id}?aguardar=S, in seconds.
inline constexpr int kMaxAguardar = 60;

class ServicoHttp {
 public:
  ServicoHttp(CentralDeOperacoes& central, FilaDeEventos& eventos, Motor& motor, std::string token,
              const ConfiguracaoServidor& configuracao);

  // Binds 127.0.0.1:`porta` (0: a free port) and returns the port bound;
  // ErroDeInicio when it cannot.
  int Ligar(int porta);
  // Serves until Parar is called (from any thread).
  void Servir();
  void Parar();

 private:
  using Req = httplib::Request;
  using Res = httplib::Response;

  httplib::Server::HandlerResponse Filtrar(const Req& req, Res& res);
  void Rotas();
  void RotasDeOperacoes();
  void RotasDeConsulta();
  void RotasSincronas();
  void RotaDeEventos();
  void Estaticos();

  // Claims the engine for a new operation and queues it: 202 with its id,
  // or 409 while another operation runs. With an Idempotency-Key: 202 with
  // the key's operation when the request is the same, 422 when it is not,
  // 409 while the key's first request is still being taken in, 400 for a
  // malformed key (CentralDeOperacoes::Iniciar decides).
  void IniciarOperacao(const Req& req, Res& res, const std::string& tipo, std::function<Resultado(Motor&)> corpo);
  // Runs a quick engine call: 200 with its JSON, 409 while the engine is
  // busy, 422 with the engine's failure.
  void Chamar(Res& res, std::function<nlohmann::json(Motor&)> corpo);

  CentralDeOperacoes& central_;
  FilaDeEventos& eventos_;
  Motor& motor_;
  const std::string token_;
  const ConfiguracaoServidor configuracao_;
  int porta_ = 0;
  std::unique_ptr<PoliticaDeOrigens> origens_;
  httplib::Server http_;
};

// The body of an API error: {"erro": {"classe": ..., "mensagem": ...}}.
void ResponderErro(httplib::Response& res, int status, const std::string& classe, const std::string& mensagem);

}  // namespace vexa::servidor
