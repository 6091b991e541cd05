#include "tools/vexa-servidor/ServicoHttp.h"

#include "common/TextUtils.h"
#include "tools/vexa-servidor/ConfiguracaoDoMotor.h"
#include "tools/vexa-servidor/FilaDeConexoes.h"
#include "tools/vexa-servidor/OperacoesDoMotor.h"
#include "tools/vexa-servidor/Pedidos.h"
#include "tools/vexa-servidor/Plataforma.h"
#include "tools/vexa-servidor/Recursos.h"

namespace vexa::servidor {

using nlohmann::json;
using HR = httplib::Server::HandlerResponse;

namespace {

constexpr char kJson[] = "application/json; charset=utf-8";

// The files served without the token: the sample page holds no secret, and
// every API call it makes needs the token.
bool Publico(const std::string& caminho) {
  return caminho == "/" || caminho == "/pagina.js" || caminho == "/pagina.css";
}

void ResponderJson(httplib::Response& res, int status, const json& corpo) {
  res.status = status;
  res.set_content(corpo.dump(), kJson);
}

// The request's JSON body; 415 unless it is declared as JSON.
json Corpo(const httplib::Request& req) {
  if (!req.body.empty()) {
    const std::string tipo = req.get_header_value("Content-Type");
    if (tipo.rfind("application/json", 0) != 0)
      throw ErroDePedido("Envie o corpo como JSON (Content-Type: application/json).", 415);
  }
  return LerCorpo(req.body);
}

std::int64_t IdDoCaminho(const httplib::Request& req) {
  std::optional<std::int64_t> id = LerId(req.matches[1]);
  if (!id) throw ErroDePedido("Operação desconhecida: " + std::string(req.matches[1]) + ".", 404);
  return *id;
}

std::string MensagemPadrao(const httplib::Request& req, int status) {
  switch (status) {
    case 400: return "Requisição HTTP inválida.";
    case 404: return "Caminho não encontrado: " + req.method + " " + req.path + ".";
    case 413: return "O corpo da requisição passa do limite de " + std::to_string(kMaxCorpo / 1024) + " KiB.";
    case 414: return "O endereço da requisição é longo demais.";
    default: return "Erro HTTP " + std::to_string(status) + ".";
  }
}

// Runs a route, turning its failures into JSON errors.
template <class F>
httplib::Server::Handler Rota(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) {
    try {
      f(req, res);
    } catch (const ErroDePedido& e) {
      ResponderErro(res, e.Status(), e.Status() == 404 ? "NaoEncontrado" : "PedidoInvalido", e.what());
    } catch (const FalhaDoMotor& e) {
      ResponderErro(res, 422, e.Classe(), e.what());
    } catch (const std::exception& e) {
      ResponderErro(res, 500, "ErroInterno", "Falha inesperada do serviço.");
    }
  };
}

}  // namespace

void ResponderErro(httplib::Response& res, int status, const std::string& classe, const std::string& mensagem) {
  ResponderJson(res, status, {{"erro", {{"classe", classe}, {"mensagem", mensagem}}}});
}

ServicoHttp::ServicoHttp(CentralDeOperacoes& central, FilaDeEventos& eventos, Motor& motor, std::string token,
                         const ConfiguracaoServidor& configuracao)
    : central_(central), eventos_(eventos), motor_(motor), token_(std::move(token)), configuracao_(configuracao) {
  const std::size_t maximo = static_cast<std::size_t>(configuracao_.maxConexoes);
  http_.new_task_queue = [maximo] { return new FilaDeConexoes(maximo); };
  http_.set_payload_max_length(kMaxCorpo);
  http_.set_tcp_nodelay(true);
  http_.set_keep_alive_timeout(5);
  http_.set_read_timeout(5, 0);
  http_.set_write_timeout(5, 0);
  http_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                             {"Cache-Control", "no-store"},
                             {"Referrer-Policy", "no-referrer"},
                             {"X-Frame-Options", "DENY"}});
  http_.set_pre_routing_handler([this](const Req& req, Res& res) { return Filtrar(req, res); });
  http_.set_error_handler([](const Req& req, Res& res) {
    if (res.body.empty())
      ResponderErro(res, res.status, res.status == 404 ? "NaoEncontrado" : "PedidoInvalido",
                    MensagemPadrao(req, res.status));
  });
  http_.set_exception_handler([](const Req&, Res& res, std::exception_ptr) {
    ResponderErro(res, 500, "ErroInterno", "Falha inesperada do serviço.");
  });
  Rotas();
}

int ServicoHttp::Ligar(int porta) {
  porta_ = porta == 0 ? http_.bind_to_any_port("127.0.0.1") : (http_.bind_to_port("127.0.0.1", porta) ? porta : -1);
  if (porta_ <= 0)
    throw ErroDeInicio("Não foi possível ouvir em 127.0.0.1:" + std::to_string(porta) +
                       " (a porta está em uso ou não é permitida).");
  origens_ = std::make_unique<PoliticaDeOrigens>(porta_, configuracao_.origens);
  return porta_;
}

void ServicoHttp::Servir() { http_.listen_after_bind(); }

void ServicoHttp::Parar() { http_.stop(); }

HR ServicoHttp::Filtrar(const Req& req, Res& res) {
  // A refused request's body is never read: the connection is closed after it.
  auto recusar = [&](int status, const char* classe, const std::string& mensagem) {
    res.set_header("Connection", "close");
    ResponderErro(res, status, classe, mensagem);
    return HR::Handled;
  };
  if (FilaDeConexoes::ConexaoExcedente())
    return recusar(429, "ConexoesDemais",
                   "Conexões demais com o serviço (máximo " + std::to_string(configuracao_.maxConexoes) +
                       "); feche conexões ociosas e tente de novo.");
  const std::string porta = std::to_string(porta_);
  if (!HostPermitido(req.get_header_value("Host"), porta_))
    return recusar(403, "HostNaoPermitido", "Host não permitido: use 127.0.0.1:" + porta + " ou localhost:" + porta + ".");
  const bool temOrigem = req.has_header("Origin");
  const std::string origem = req.get_header_value("Origin");
  if (temOrigem && !origens_->Permitida(origem))
    return recusar(403, "OrigemNaoPermitida",
                   "Origem não permitida: " + origem + ". Só as origens listadas em SERVIDOR.Origens podem usar o serviço.");
  if (temOrigem) {
    res.set_header("Access-Control-Allow-Origin", origem);
    res.set_header("Vary", "Origin");
  }
  if (req.method == "OPTIONS") {
    if (!temOrigem) return recusar(403, "OrigemNaoPermitida", "Pedido de pré-verificação CORS sem Origin.");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key, Last-Event-ID");
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
    return HR::Handled;
  }
  if (req.method == "GET" && Publico(req.path)) return HR::Unhandled;
  if (!TokenConfere(TokenDoCabecalho(req.get_header_value("Authorization")), token_)) {
    res.set_header("WWW-Authenticate", "Bearer");
    return recusar(401, "NaoAutorizado",
                   "Token ausente ou inválido: envie Authorization: Bearer <token> (o token está no arquivo "
                   "vexa-servidor.token do diretório do serviço).");
  }
  return HR::Unhandled;
}

void ServicoHttp::IniciarOperacao(const Req& req, Res& res, const std::string& tipo,
                                  std::function<Resultado(Motor&)> corpo) {
  std::string chave, impressao;
  if (req.has_header("Idempotency-Key")) {
    if (req.get_header_value_count("Idempotency-Key") != 1)
      throw ErroDePedido("Envie um só cabeçalho Idempotency-Key.");
    chave = LerChaveDeIdempotencia(req.get_header_value("Idempotency-Key"));
    impressao = central_.ImpressaoDe(req.method, req.path, LerCorpo(req.body).dump());
  }
  const Inicio inicio = central_.Iniciar(tipo, chave, impressao);
  const std::string id = std::to_string(inicio.operacao);
  switch (inicio.tipo) {
    case Inicio::Tipo::kNova:
      motor_.Executar(inicio.operacao, std::move(corpo));
      [[fallthrough]];
    case Inicio::Tipo::kRepetida:
      res.set_header("Location", "/v1/operacoes/" + id);
      ResponderJson(res, 202, {{"operacao", inicio.operacao}});
      return;
    case Inicio::Tipo::kChaveEmUso:
      ResponderErro(res, 409, "PedidoEmAndamento",
                    "Um pedido com esta Idempotency-Key ainda está sendo recebido; tente de novo em instantes.");
      return;
    case Inicio::Tipo::kChaveConflitante:
      ResponderErro(res, 422, "ChaveDeIdempotenciaReutilizada",
                    "Esta Idempotency-Key já foi usada com outro pedido (operação " + id +
                        "); use uma chave nova para um pedido novo.");
      return;
    case Inicio::Tipo::kNaoRegistrada:
      ResponderErro(res, 503, "RegistroIndisponivel",
                    "Não foi possível registrar a operação no diretório do serviço; nada foi iniciado.");
      return;
    case Inicio::Tipo::kOcupada:
    case Inicio::Tipo::kEncerrando:
      break;
  }
  const std::int64_t ocupante = inicio.ocupante;
  ResponderJson(res, 409,
                {{"erro",
                  {{"classe", "OperacaoEmAndamento"},
                   {"mensagem", ocupante != 0 ? "Já há uma operação em andamento (operação " +
                                                    std::to_string(ocupante) + "); aguarde o fim dela."
                                              : "O motor de pagamentos está ocupado; tente de novo em instantes."}}},
                 {"emAndamento", ocupante != 0 ? json(ocupante) : json(nullptr)}});
}

void ServicoHttp::Chamar(Res& res, std::function<json(Motor&)> corpo) {
  std::int64_t ocupante = 0;
  if (!central_.Ocupar(ocupante)) {
    ResponderJson(res, 409,
                  {{"erro",
                    {{"classe", "OperacaoEmAndamento"},
                     {"mensagem", "O motor de pagamentos está ocupado (operação " + std::to_string(ocupante) +
                                      "); tente de novo quando ela terminar."}}},
                   {"emAndamento", ocupante != 0 ? json(ocupante) : json(nullptr)}});
    return;
  }
  struct Liberar {
    CentralDeOperacoes& c;
    ~Liberar() { c.Liberar(); }
  } liberar{central_};
  ResponderJson(res, 200, motor_.Chamar(std::move(corpo)));
}

void ServicoHttp::Rotas() {
  Estaticos();
  RotasDeOperacoes();
  RotasDeConsulta();
  RotasSincronas();
  RotaDeEventos();
}

void ServicoHttp::Estaticos() {
  auto servir = [](const char* caminho) {
    return [caminho](const Req&, Res& res) {
      const Recurso* r = BuscarRecurso(caminho);
      if (r == nullptr) {
        res.status = 404;
        return;
      }
      if (std::string_view(caminho) == "/")
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                       "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
      res.set_content(std::string(r->Texto()), r->tipo);
    };
  };
  http_.Get("/", servir("/"));
  http_.Get("/pagina.js", servir("/pagina.js"));
  http_.Get("/pagina.css", servir("/pagina.css"));
  http_.Get("/openapi.json", servir("/openapi.json"));
}

void ServicoHttp::RotasDeOperacoes() {
  http_.Post("/v1/autenticar", Rota([this](const Req& req, Res& res) {
               ConferirCampos(Corpo(req), {});
               IniciarOperacao(req, res, "autenticacao", [](Motor& m) { return Autenticar(m); });
             }));
  http_.Post("/v1/pagamentos", Rota([this](const Req& req, Res& res) {
               PedidoPagamento p = LerPagamento(Corpo(req));
               IniciarOperacao(req, res, "pagamento", [p](Motor& m) { return Pagar(m, p); });
             }));
  http_.Post("/v1/cancelamentos", Rota([this](const Req& req, Res& res) {
               PedidoCancelamento p = LerCancelamento(Corpo(req));
               IniciarOperacao(req, res, "cancelamento", [p](Motor& m) { return Cancelar(m, p); });
             }));
  http_.Post("/v1/reimpressoes", Rota([this](const Req& req, Res& res) {
               PedidoReimpressao p = LerReimpressao(Corpo(req));
               IniciarOperacao(req, res, "reimpressao", [p](Motor& m) { return Reimprimir(m, p); });
             }));
  http_.Post("/v1/impressoes", Rota([this](const Req& req, Res& res) {
               std::u16string texto = LerComprovante(Corpo(req));
               IniciarOperacao(req, res, "impressao", [texto](Motor& m) { return Imprimir(m, texto); });
             }));
  http_.Post("/v1/exportacoes", Rota([this](const Req& req, Res& res) {
               PedidoExportacao p = LerExportacao(Corpo(req));
               IniciarOperacao(req, res, "exportacao", [p](Motor& m) { return Exportar(m, p); });
             }));
  http_.Post(R"(/v1/pinpad/([^/]+))", Rota([this](const Req& req, Res& res) {
               const std::string dado = req.matches[1];
               TInformacaoPinPad tipo = dado == "cpf" ? inCPF : dado == "telefone" ? inTelefone : inSenha;
               if (dado != "cpf" && dado != "telefone" && dado != "senha")
                 throw ErroDePedido("Dado do PIN pad desconhecido: " + dado + " (use cpf, telefone ou senha).", 404);
               ConferirCampos(Corpo(req), {});
               IniciarOperacao(req, res, "pinpad", [tipo](Motor& m) { return LerPinPad(m, tipo); });
             }));
  http_.Post("/v1/multicartoes", Rota([this](const Req& req, Res& res) {
               const std::int32_t cartoes = LerMultiCartoes(Corpo(req));
               IniciarOperacao(req, res, "multicartoes", [cartoes](Motor& m) { return IniciarMultiCartoes(m, cartoes); });
             }));
  http_.Post("/v1/multicartoes/confirmacao", Rota([this](const Req& req, Res& res) {
               ConferirCampos(Corpo(req), {});
               IniciarOperacao(req, res, "multicartoes-confirmacao", [](Motor& m) { return ConfirmarMultiCartoes(m); });
             }));
  http_.Post("/v1/multicartoes/cancelamento", Rota([this](const Req& req, Res& res) {
               ConferirCampos(Corpo(req), {});
               IniciarOperacao(req, res, "multicartoes-cancelamento", [](Motor& m) { return DesfazerMultiCartoes(m); });
             }));
}

void ServicoHttp::RotasDeConsulta() {
  http_.Get("/v1/operacoes", Rota([this](const Req&, Res& res) { ResponderJson(res, 200, central_.Resumo()); }));
  http_.Get(R"(/v1/operacoes/([^/]+))", Rota([this](const Req& req, Res& res) {
              const std::int64_t id = IdDoCaminho(req);
              int aguardar = 0;
              if (req.has_param("aguardar")) {
                const std::string s = req.get_param_value("aguardar");
                std::optional<std::int64_t> n = s == "0" ? std::optional<std::int64_t>(0) : LerId(s);
                if (!n || *n > kMaxAguardar)
                  throw ErroDePedido("O parâmetro \"aguardar\" deve ser um número de segundos de 0 a " +
                                     std::to_string(kMaxAguardar) + ".");
                aguardar = static_cast<int>(*n);
              }
              std::optional<json> op = central_.Consultar(id, std::chrono::seconds(aguardar));
              if (!op) throw ErroDePedido("Operação desconhecida: " + std::to_string(id) + ".", 404);
              ResponderJson(res, 200, *op);
            }));
  http_.Post(R"(/v1/operacoes/([^/]+)/respostas)", Rota([this](const Req& req, Res& res) {
               const std::int64_t id = IdDoCaminho(req);
               PedidoResposta p = LerResposta(Corpo(req));
               switch (central_.Responder(id, p.pergunta, p.resposta)) {
                 case CentralDeOperacoes::Resposta::kAceita:
                   ResponderJson(res, 200, {{"operacao", id}, {"pergunta", p.pergunta}});
                   return;
                 case CentralDeOperacoes::Resposta::kOperacaoDesconhecida:
                   throw ErroDePedido("Operação desconhecida: " + std::to_string(id) + ".", 404);
                 case CentralDeOperacoes::Resposta::kPerguntaNaoPendente:
                   ResponderErro(res, 409, "PerguntaNaoPendente",
                                 "A pergunta " + std::to_string(p.pergunta) + " não está pendente na operação " +
                                     std::to_string(id) + " (já foi respondida, expirou ou não existe).");
                   return;
               }
             }));
}

void ServicoHttp::RotasSincronas() {
  http_.Get("/v1/configuracao", Rota([this](const Req&, Res& res) { Chamar(res, LerConfiguracao); }));
  http_.Put("/v1/configuracao", Rota([this](const Req& req, Res& res) {
              std::vector<Alteracao> alteracoes = LerAlteracoes(Corpo(req));
              Chamar(res, [alteracoes](Motor& m) { return AplicarAlteracoes(m, alteracoes); });
            }));
  http_.Post("/v1/configuracao/verificacao", Rota([this](const Req& req, Res& res) {
               ConferirCampos(Corpo(req), {});
               Chamar(res, VerificarConfiguracao);
             }));
  http_.Post(R"(/v1/retorno/([^/]+))", Rota([this](const Req& req, Res& res) {
               const std::string via = req.matches[1];
               if (via != "cliente" && via != "lojista")
                 throw ErroDePedido("Via desconhecida: " + via + " (use cliente ou lojista).", 404);
               std::u16string texto = LerComprovante(Corpo(req));
               Chamar(res, [texto, lojista = via == "lojista"](Motor& m) { return LerRetorno(m, lojista, texto); });
             }));
}

void ServicoHttp::RotaDeEventos() {
  http_.Get("/v1/eventos", Rota([this](const Req& req, Res& res) {
              // Without Last-Event-ID a client gets the events from now on; an
              // id beyond the last one (a service restarted since) replays all kept.
              std::int64_t desde = eventos_.UltimoId();
              if (req.has_header("Last-Event-ID")) {
                std::optional<std::int64_t> id = LerId(req.get_header_value("Last-Event-ID"));
                desde = id && *id <= desde ? *id : 0;
              }
              auto ultimo = std::make_shared<std::int64_t>(desde);
              auto primeiro = std::make_shared<bool>(true);
              res.set_chunked_content_provider(
                  "text/event-stream", [this, ultimo, primeiro](std::size_t, httplib::DataSink& sink) {
                    if (*primeiro) {
                      *primeiro = false;
                      static const std::string kInicio = "retry: 2000\n: vexa-servidor\n\n";
                      return sink.write(kInicio.data(), kInicio.size());
                    }
                    std::vector<Evento> novos = eventos_.Aguardar(*ultimo, std::chrono::seconds(5));
                    if (eventos_.Encerrada()) return false;
                    if (novos.empty()) return sink.write(": ping\n\n", 8);
                    std::string quadros;
                    for (const Evento& e : novos) quadros += FormatarSse(e);
                    if (!sink.write(quadros.data(), quadros.size())) return false;
                    *ultimo = novos.back().id;
                    return true;
                  });
            }));
}

}  // namespace vexa::servidor
