// The API of vexa-servidor over its HTTP server (ServidorHttp): the checks
// every request passes (Host, Origin, credentials) before its body is read,
// and the API's routes (openapi.json documents them).
//
// Credentials: "Authorization: Bearer <token>" (the token file's), or the
// sample page's session cookie (SessoesDaPagina) on requests from the
// service's own origin. Served without either: the page's files, its icon,
// and the exchange of a pairing code for a session.
//
// Nothing that fails a check, and no malformed request, reaches the engine:
// bodies are limited to kMaxCorpo bytes and read as JSON with known fields
// only.
//
// Threads: routes run on the server's workers and hand engine work to the
// Motor through the CentralDeOperacoes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexa-servidor/CentralDeOperacoes.h"
#include "tools/vexa-servidor/ConfiguracaoServidor.h"
#include "tools/vexa-servidor/FilaDeEventos.h"
#include "tools/vexa-servidor/MensagensHttp.h"
#include "tools/vexa-servidor/Motor.h"
#include "tools/vexa-servidor/Seguranca.h"
#include "tools/vexa-servidor/ServidorHttp.h"
#include "tools/vexa-servidor/SessoesDaPagina.h"

namespace vexa::servidor {

// The largest request body accepted.
inline constexpr std::size_t kMaxCorpo = 64 * 1024;
// Event streams open at once, besides the request connections.
inline constexpr std::size_t kMaxFluxos = 64;
// The longest wait of GET /v1/operacoes/{id}?aguardar=S, in seconds.
inline constexpr int kMaxAguardar = 60;

class ServicoHttp : private Atendente {
 public:
  ServicoHttp(CentralDeOperacoes& central, FilaDeEventos& eventos, Motor& motor, std::string token,
              const ConfiguracaoServidor& configuracao);
  ~ServicoHttp() override;

  // Binds 127.0.0.1:`porta` (0: a free port) and returns the port bound;
  // ErroDeInicio when it cannot.
  int Ligar(int porta);
  // Serves until Parar is called (from any thread).
  void Servir();
  void Parar();

 private:
  using Req = Requisicao;
  using Res = RespostaHttp;
  using Manipulador = std::function<void(const Req&, Res&)>;
  struct Rota {
    std::string metodo;
    std::regex padrao;
    Manipulador manipulador;
  };

  Triagem Triar(const Req& req) override;
  Res Atender(const Req& req) override;
  Res Recusa(int status, const std::string& motivo) override;

  bool Autenticada(const Req& req) const;
  // The headers every answer carries (and CORS for an allowed Origin).
  void Cabecalhos(const Req& req, Res& res) const;

  void Rotear(const std::string& metodo, const std::string& padrao, Manipulador m);
  void Rotas();
  void RotasDeOperacoes();
  void RotasDeConsulta();
  void RotasSincronas();
  void RotasDaPagina();
  void RotaDeEventos();

  // Claims the engine for a new operation and queues it: 202 with its id,
  // or 409 while another operation runs. With an Idempotency-Key: 202 with
  // the key's operation when the request is the same, 422 when it is not,
  // 409 while the key's first request is still being taken in, 400 for a
  // malformed key (CentralDeOperacoes::Iniciar decides).
  // `chamada`: the request as the record of the POS's calls names it.
  void IniciarOperacao(const Req& req, Res& res, const std::string& tipo, std::function<Resultado(Motor&)> corpo,
                       ChamadaDoPdv chamada);
  // Runs a quick engine call: 200 with its JSON, 409 while the engine is
  // busy, 422 with the engine's failure.
  void Chamar(Res& res, std::function<nlohmann::json(Motor&)> corpo,
              std::optional<ChamadaDoPdv> chamada = std::nullopt);

  CentralDeOperacoes& central_;
  FilaDeEventos& eventos_;
  Motor& motor_;
  const std::string token_;
  const ConfiguracaoServidor configuracao_;
  int porta_ = 0;
  std::unique_ptr<PoliticaDeOrigens> origens_;
  mutable SessoesDaPagina sessoes_;
  std::vector<Rota> rotas_;
  ServidorHttp http_;
};

// The body of an API error: {"erro": {"classe": ..., "mensagem": ...}}.
void ResponderErro(RespostaHttp& res, int status, const std::string& classe, const std::string& mensagem);

}  // namespace vexa::servidor
