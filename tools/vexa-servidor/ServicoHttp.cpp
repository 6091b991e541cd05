/*
 * The service's HTTP front. The constructor builds the route table, Ligar binds the port and only
 * then creates the origin policy, and http_ calls Triar on each request before Atender runs the
 * matching route. Triar applies the Host, Origin and credential checks in a fixed order and may
 * answer a request by itself. Atender turns thrown ErroDePedido, FalhaDoMotor and other exceptions
 * into JSON error bodies. Engine work goes through IniciarOperacao, which registers an operation
 * in central_ and answers 202 with its id, or through Chamar, which holds the engine only for one
 * synchronous call.
 */
#include "tools/vexa-servidor/ServicoHttp.h"

#include "automation/RegistroChamadas.h"
#include "common/TextUtils.h"
#include "tools/vexa-servidor/ConfiguracaoDoMotor.h"
#include "tools/vexa-servidor/OperacoesDoMotor.h"
#include "tools/vexa-servidor/Pedidos.h"
#include "tools/vexa-servidor/Plataforma.h"
#include "tools/vexa-servidor/Enquadramento.h"
#include "tools/vexa-servidor/Recursos.h"

namespace vexa::servidor {

using automation::TArgumentosChamada;
using nlohmann::json;

namespace {

constexpr char kJson[] = "application/json; charset=utf-8";

// The files served without credentials: the sample page and its icon hold
// no secret, and every API call the page makes needs its session.
bool Publico(const std::string& caminho) {
  // These paths must match GET routes in RotasDaPagina. "/openapi.json" is served too but is not
  // in this list, so it needs credentials.
  return caminho == "/" || caminho == "/pagina.js" || caminho == "/pagina.css" || caminho == "/favicon.ico";
}

void ResponderJson(RespostaHttp& res, int status, const json& corpo) {
  res.status = status;
  res.tipo = kJson;
  res.corpo = corpo.dump();
}

// The request's JSON body; 415 unless it is declared as JSON.
json Corpo(const Requisicao& req) {
  // An empty body needs no Content-Type. rfind with position 0 is a prefix test, so
  // "application/json; charset=utf-8" passes.
  if (!req.corpo.empty() && req.Campo("content-type").rfind("application/json", 0) != 0)
    throw ErroDePedido("Envie o corpo como JSON (Content-Type: application/json).", 415);
  return LerCorpo(req.corpo);
}

std::int64_t IdDoCaminho(const Requisicao& req) {
  // partes[1] is the first capture group of the route's pattern, so this only works on routes with
  // one.
  std::optional<std::int64_t> id = LerId(req.partes.at(1));
  if (!id) throw ErroDePedido("Operação desconhecida: " + req.partes.at(1) + ".", 404);
  return *id;
}

std::string MensagemDeRecusa(int status, const std::string& motivo) {
  switch (status) {
    // The sizes in the messages are derived from the same limits the framing enforces, shown in
    // KiB.
    case 413: return "O corpo da requisição passa do limite de " + std::to_string(kMaxCorpo / 1024) + " KiB.";
    case 414: return "O endereço da requisição é longo demais.";
    case 417: return "Expect não suportado: só 100-continue.";
    case 429: return "Conexões demais com o serviço (" + motivo + "); tente de novo em instantes.";
    case 431: return "O cabeçalho da requisição passa do limite de " + std::to_string(kMaxCabecalho / 1024) +
                     " KiB ou de " + std::to_string(kMaxCampos) + " campos.";
    case 500: return "Falha inesperada do serviço.";
    // Any other status, such as 400, reports the framing's own motivo.
    default: return "Requisição HTTP inválida: " + motivo + ".";
  }
}

const char* ClasseDeRecusa(int status) {
  switch (status) {
    case 413: return "CorpoGrandeDemais";
    case 429: return "ConexoesDemais";
    case 431: return "CabecalhoGrandeDemais";
    case 500: return "ErroInterno";
    default: return "PedidoInvalido";
  }
}

}  // namespace

void ResponderErro(RespostaHttp& res, int status, const std::string& classe, const std::string& mensagem) {
  ResponderJson(res, status, {{"erro", {{"classe", classe}, {"mensagem", mensagem}}}});
}

// http_ is given *this as the handler for each request, plus the connection, stream and body
// limits.
ServicoHttp::ServicoHttp(CentralDeOperacoes& central, FilaDeEventos& eventos, Motor& motor, std::string token,
                         const ConfiguracaoServidor& configuracao)
    : central_(central), eventos_(eventos), motor_(motor), token_(std::move(token)), configuracao_(configuracao),
      sessoes_(NovoSegredo),
      http_(*this, eventos, static_cast<std::size_t>(configuracao.maxConexoes), kMaxFluxos, kMaxCorpo) {
  // The table is complete before Servir can deliver any request.
  Rotas();
}

ServicoHttp::~ServicoHttp() = default;

int ServicoHttp::Ligar(int porta) {
  porta_ = http_.Ligar(porta);
  // A port of zero or below means the bind failed, and the service must not start.
  if (porta_ <= 0)
    throw ErroDeInicio("Não foi possível ouvir em 127.0.0.1:" + std::to_string(porta) +
                       " (a porta está em uso ou não é permitida).");
  // The policy needs the bound port. Triar and Cabecalhos read origens_, so Ligar must run before
  // Servir.
  origens_ = std::make_unique<PoliticaDeOrigens>(porta_, configuracao_.origens);
  return porta_;
}

void ServicoHttp::Servir() { http_.Servir(); }

void ServicoHttp::Parar() { http_.Parar(); }

// --- checks --------------------------------------------------------------------------------

void ServicoHttp::Cabecalhos(const Req& req, Res& res) const {
  // These headers go on every response, including errors and refusals.
  res.Campo("X-Content-Type-Options", "nosniff");
  res.Campo("Cache-Control", "no-store");
  res.Campo("Referrer-Policy", "no-referrer");
  res.Campo("X-Frame-Options", "DENY");
  // The CORS grant echoes only a permitted Origin. Vary keeps caches from serving one origin's
  // grant to another.
  if (req.TemCampo("origin") && origens_ && origens_->Permitida(req.Campo("origin"))) {
    res.Campo("Access-Control-Allow-Origin", req.Campo("origin"));
    res.Campo("Vary", "Origin");
  }
}

// The bearer token, or the page's session on a request from the service's
// own origin (a request that changes anything must say its Origin).
bool ServicoHttp::Autenticada(const Req& req) const {
  // When Authorization is present only the token counts; a wrong token is not rescued by a session
  // cookie.
  if (req.TemCampo("authorization")) return TokenConfere(TokenDoCabecalho(req.Campo("authorization")), token_);
  const std::string sessao = CookieDoCabecalho(req.Campo("cookie"), kCookieDeSessao);
  if (sessao.empty() || !sessoes_.Valida(sessao)) return false;
  // With an Origin, the session counts only from the service's own page; a listed origin is not
  // enough.
  if (req.TemCampo("origin")) return origens_->Propria(req.Campo("origin"));
  // Without an Origin, a session cookie is accepted only for GET, which matches the rule that
  // state-changing requests must say where they come from.
  return req.metodo == "GET";
}

Atendente::Triagem ServicoHttp::Triar(const Req& req) {
  Triagem t;
  // Each refusal closes the connection and is written into t, which the caller returns.
  auto recusar = [&](int status, const char* classe, const std::string& mensagem) {
    Res res;
    ResponderErro(res, status, classe, mensagem);
    res.fechar = true;
    // An empty Req has no Origin, so the refusal carries the security headers but no
    // Access-Control-Allow-Origin.
    Cabecalhos(Req(), res);  // a refused request gets no CORS grant
    t.resposta = std::move(res);
    return t;
  };
  const std::string porta = std::to_string(porta_);
  // The Host check comes first, so a page reached through another name is refused before anything
  // else is looked at.
  if (!HostPermitido(req.Campo("host"), porta_))
    return recusar(403, "HostNaoPermitido", "Host não permitido: use 127.0.0.1:" + porta + " ou localhost:" + porta + ".");
  const bool temOrigem = req.TemCampo("origin");
  const std::string origem = req.Campo("origin");
  // A disallowed Origin is refused even when the request carries a valid token.
  if (temOrigem && !origens_->Permitida(origem))
    return recusar(403, "OrigemNaoPermitida",
                   "Origem não permitida: " + origem + ". Só as origens listadas em SERVIDOR.Origens podem usar o serviço.");
  // Preflights are answered here without credentials, since browsers send them without
  // Authorization or cookies. One without an Origin is refused.
  if (req.metodo == "OPTIONS") {
    if (!temOrigem) return recusar(403, "OrigemNaoPermitida", "Pedido de pré-verificação CORS sem Origin.");
    Res res;
    res.status = 204;
    Cabecalhos(req, res);
    res.Campo("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
    res.Campo("Access-Control-Allow-Headers", "Authorization, Content-Type, Last-Event-ID, Idempotency-Key");
    res.Campo("Access-Control-Max-Age", "600");
    t.resposta = std::move(res);
    return t;
  }
  // Public files are answered during triage, through the same route table.
  if (req.metodo == "GET" && Publico(req.caminho)) {
    t.resposta = Atender(req);  // an embedded file: nothing blocks
    return t;
  }
  t.autenticada = Autenticada(req);
  // The route itself checks the Origin and the pairing code.
  if (req.metodo == "POST" && req.caminho == "/v1/sessao") return t;  // the pairing code is the credential
  // A refused request gets 401 plus WWW-Authenticate in t.resposta. With no resposta set, the
  // request goes on to Atender.
  if (!t.autenticada) {
    recusar(401, "NaoAutorizado",
            "Token ausente ou inválido: envie Authorization: Bearer <token> (o token está no arquivo "
            "vexa-servidor.token do diretório do serviço).");
    t.resposta->Campo("WWW-Authenticate", "Bearer");
  }
  return t;
}

ServicoHttp::Res ServicoHttp::Recusa(int status, const std::string& motivo) {
  Res res;
  // Used for refusals raised outside Triar; like those, it carries no CORS grant.
  ResponderErro(res, status, ClasseDeRecusa(status), MensagemDeRecusa(status, motivo));
  Cabecalhos(Req(), res);
  return res;
}

// --- routes ---------------------------------------------------------------------------------

void ServicoHttp::Rotear(const std::string& metodo, const std::string& padrao, Manipulador m) {
  // Each pattern is compiled once. Atender takes the first route that matches, so the order of
  // Rotear calls decides ties.
  rotas_.push_back({metodo, std::regex(padrao), std::move(m)});
}

ServicoHttp::Res ServicoHttp::Atender(const Req& pedido) {
  Res res;
  Cabecalhos(pedido, res);
  Req req = pedido;
  try {
    for (const Rota& r : rotas_) {
      std::smatch m;
      // regex_match must cover the whole path. "/v1/operacoes/7/respostas" does not match
      // "/v1/operacoes/([^/]+)" because the group excludes "/".
      if (r.metodo != req.metodo || !std::regex_match(req.caminho, m, r.padrao)) continue;
      // partes[0] is the whole path and the rest are the capture groups.
      req.partes.assign(m.begin(), m.end());
      r.manipulador(req, res);
      return res;
    }
    // A path that exists only under another method also ends here as 404.
    throw ErroDePedido("Caminho não encontrado: " + req.metodo + " " + req.caminho + ".", 404);
  } catch (const ErroDePedido& e) {
    // res already holds the headers set before the try, so error bodies keep the security and CORS
    // headers.
    ResponderErro(res, e.Status(), e.Status() == 404 ? "NaoEncontrado" : "PedidoInvalido", e.what());
  } catch (const FalhaDoMotor& e) {
    ResponderErro(res, 422, e.Classe(), e.what());
  } catch (const std::exception&) {
    ResponderErro(res, 500, "ErroInterno", "Falha inesperada do serviço.");
  }
  return res;
}

void ServicoHttp::IniciarOperacao(const Req& req, Res& res, const std::string& tipo,
                                  std::function<Resultado(Motor&)> corpo, ChamadaDoPdv chamada) {
  // The framing lets one Idempotency-Key field through at most.
  std::string chave, impressao;
  // The fingerprint uses method, path and the body as parsed and dumped again, so bodies that
  // parse to the same JSON fingerprint alike.
  if (req.TemCampo("idempotency-key")) {
    chave = LerChaveDeIdempotencia(req.Campo("idempotency-key"));
    impressao = central_.ImpressaoDe(req.metodo, req.caminho, LerCorpo(req.corpo).dump());
  }
  const Inicio inicio = central_.Iniciar(tipo, chave, impressao);
  const std::string id = std::to_string(inicio.operacao);
  switch (inicio.tipo) {
    case Inicio::Tipo::kNova:
      // Only a new operation reaches the engine. kRepetida, a known key with the same fingerprint,
      // answers the earlier id with 202 without running anything again.
      motor_.Executar(inicio.operacao, std::move(corpo), std::move(chamada));
      [[fallthrough]];
    case Inicio::Tipo::kRepetida:
      res.Campo("Location", "/v1/operacoes/" + id);
      ResponderJson(res, 202, {{"operacao", inicio.operacao}});
      return;
    // kChaveEmUso: the same key is being registered by a request still in progress.
    case Inicio::Tipo::kChaveEmUso:
      ResponderErro(res, 409, "PedidoEmAndamento",
                    "Um pedido com esta Idempotency-Key ainda está sendo recebido; tente de novo em instantes.");
      return;
    // kChaveConflitante: the key was used with a different fingerprint, and id names the earlier
    // operation.
    case Inicio::Tipo::kChaveConflitante:
      ResponderErro(res, 422, "ChaveDeIdempotenciaReutilizada",
                    "Esta Idempotency-Key já foi usada com outro pedido (operação " + id +
                        "); use uma chave nova para um pedido novo.");
      return;
    // kNaoRegistrada: the start could not be recorded, so the engine was never called.
    case Inicio::Tipo::kNaoRegistrada:
      ResponderErro(res, 503, "RegistroIndisponivel",
                    "Não foi possível registrar a operação no diretório do serviço; nada foi iniciado.");
      return;
    case Inicio::Tipo::kOcupada:
    case Inicio::Tipo::kEncerrando:
      break;
  }
  // kOcupada and kEncerrando end here with 409. An ocupante of 0 gives a generic message and a
  // null "emAndamento".
  const std::int64_t ocupante = inicio.ocupante;
  ResponderJson(res, 409,
                {{"erro",
                  {{"classe", "OperacaoEmAndamento"},
                   {"mensagem", ocupante != 0 ? "Já há uma operação em andamento (operação " +
                                                    std::to_string(ocupante) + "); aguarde o fim dela."
                                              : "O motor de pagamentos está ocupado; tente de novo em instantes."}}},
                 {"emAndamento", ocupante != 0 ? json(ocupante) : json(nullptr)}});
}

void ServicoHttp::Chamar(Res& res, std::function<json(Motor&)> corpo, std::optional<ChamadaDoPdv> chamada) {
  std::int64_t ocupante = 0;
  // If the engine is held, Ocupar fails and reports the holder in ocupante.
  if (!central_.Ocupar(ocupante)) {
    ResponderJson(res, 409,
                  {{"erro",
                    {{"classe", "OperacaoEmAndamento"},
                     {"mensagem", "O motor de pagamentos está ocupado (operação " + std::to_string(ocupante) +
                                      "); tente de novo quando ela terminar."}}},
                   {"emAndamento", ocupante != 0 ? json(ocupante) : json(nullptr)}});
    return;
  }
  // The destructor releases the engine even when motor_.Chamar throws; the exception then reaches
  // Atender's handlers.
  struct Liberar {
    CentralDeOperacoes& c;
    ~Liberar() { c.Liberar(); }
  } liberar{central_};
  ResponderJson(res, 200, motor_.Chamar(std::move(corpo), std::move(chamada)));
}

void ServicoHttp::Rotas() {
  RotasDaPagina();
  RotasDeOperacoes();
  RotasDeConsulta();
  RotasSincronas();
  RotaDeEventos();
}

void ServicoHttp::RotasDaPagina() {
  // Each handler is bound to one embedded path and answers 404 if that file is not embedded.
  auto servir = [](const char* caminho) {
    return [caminho](const Req&, Res& res) {
      const Recurso* r = BuscarRecurso(caminho);
      if (r == nullptr) throw ErroDePedido(std::string("Caminho não encontrado: GET ") + caminho + ".", 404);
      // The Content-Security-Policy header is set only on the page itself.
      if (std::string_view(caminho) == "/")
        res.Campo("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                  "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
      res.tipo = r->tipo;
      res.corpo = std::string(r->Texto());
    };
  };
  for (const char* caminho : {"/", "/pagina.js", "/pagina.css", "/favicon.ico", "/openapi.json"})
    Rotear("GET", caminho, servir(caminho));

  // A program holding the token asks for a link that opens the page once.
  Rotear("POST", "/v1/pareamentos", [this](const Req& req, Res& res) {
    // This route requires the header, so a page session cannot create pairing links. By the time
    // it runs, Triar has already checked the token.
    if (!req.TemCampo("authorization"))
      throw ErroDePedido("Só um programa com o token pede pareamentos (Authorization: Bearer <token>).", 403);
    ConferirCampos(Corpo(req), {});
    // The code goes into the link as a "#codigo=" fragment on the service's own address, valid for
    // kValidadeCodigo seconds.
    const std::string codigo = sessoes_.NovoCodigo();
    ResponderJson(res, 201,
                  {{"codigo", codigo},
                   {"link", origens_->Endereco() + "/#codigo=" + codigo},
                   {"validade", kValidadeCodigo.count()}});
  });
  // The page exchanges its code for a session cookie.
  Rotear("POST", "/v1/sessao", [this](const Req& req, Res& res) {
    // This is the only check this route gets, since Triar lets it through without credentials.
    if (!req.TemCampo("origin") || !origens_->Propria(req.Campo("origin")))
      throw ErroDePedido("Só a página do próprio serviço abre sessões.", 403);
    const json corpo = Corpo(req);
    ConferirCampos(corpo, {"codigo"});
    if (!corpo.contains("codigo") || !corpo["codigo"].is_string())
      throw ErroDePedido("O campo \"codigo\" é obrigatório e deve ser um texto.");
    // Trocar returns a session for a valid code and nothing for one that is invalid, used or
    // expired.
    std::optional<std::string> sessao = sessoes_.Trocar(corpo["codigo"].get<std::string>());
    if (!sessao) {
      ResponderErro(res, 401, "CodigoInvalido",
                    "Código de pareamento inválido, já usado ou expirado: peça um novo link.");
      return;
    }
    // The cookie's Max-Age equals kValidadeSessao, and it is HttpOnly and SameSite=Strict.
    res.Campo("Set-Cookie", std::string(kCookieDeSessao) + "=" + *sessao + "; Path=/; Max-Age=" +
                                std::to_string(kValidadeSessao.count()) + "; HttpOnly; SameSite=Strict");
    ResponderJson(res, 200, {{"validade", kValidadeSessao.count()}});
  });
}

void ServicoHttp::RotasDeOperacoes() {
  Rotear("POST", "/v1/autenticar", [this](const Req& req, Res& res) {
    ConferirCampos(Corpo(req), {});
    IniciarOperacao(req, res, "autenticacao", [](Motor& m) { return Autenticar(m); }, {"Autenticar"});
  });
  Rotear("POST", "/v1/pagamentos", [this](const Req& req, Res& res) {
    PedidoPagamento p = LerPagamento(Corpo(req));
    // These arguments are built from the parsed request and given to the ChamadaDoPdv that goes to
    // the engine with the operation.
    const std::string argumentos = TArgumentosChamada()
                                       .Numero("aValor", p.valor)
                                       .Numero("aParcelas", p.parcelas)
                                       .Numero("aPagamento", p.forma)
                                       .Json();
    IniciarOperacao(req, res, "pagamento", [p](Motor& m) { return Pagar(m, p); }, {"Pagar", argumentos, true});
  });
  Rotear("POST", "/v1/cancelamentos", [this](const Req& req, Res& res) {
    PedidoCancelamento p = LerCancelamento(Corpo(req));
    // The password is passed with Segredo, not Texto.
    const std::string argumentos =
        TArgumentosChamada().Segredo("aSenha", p.senha, false).Texto("aNumeroControle", p.numeroControle).Json();
    IniciarOperacao(req, res, "cancelamento", [p](Motor& m) { return Cancelar(m, p); },
                    {"Cancelar", argumentos, true});
  });
  Rotear("POST", "/v1/reimpressoes", [this](const Req& req, Res& res) {
    PedidoReimpressao p = LerReimpressao(Corpo(req));
    const std::string argumentos =
        TArgumentosChamada().Numero("aVia", p.via).Texto("aNumeroControle", p.numeroControle).Json();
    IniciarOperacao(req, res, "reimpressao", [p](Motor& m) { return Reimprimir(m, p); },
                    {"Reimprimir", argumentos, true});
  });
  Rotear("POST", "/v1/impressoes", [this](const Req& req, Res& res) {
    std::u16string texto = LerComprovante(Corpo(req));
    IniciarOperacao(req, res, "impressao", [texto](Motor& m) { return Imprimir(m, texto); },
                    {"Imprimir", TArgumentosChamada().Comprovante("aConteudoTef", texto).Json()});
  });
  Rotear("POST", "/v1/exportacoes", [this](const Req& req, Res& res) {
    PedidoExportacao p = LerExportacao(Corpo(req));
    const std::string argumentos =
        TArgumentosChamada().Comprovante("aConteudoTef", p.comprovante).Texto("aNomeArquivo", p.nome).Json();
    IniciarOperacao(req, res, "exportacao", [p](Motor& m) { return Exportar(m, p); }, {"Exportar", argumentos});
  });
  Rotear("POST", R"(/v1/pinpad/([^/]+))", [this](const Req& req, Res& res) {
    const std::string dado = req.partes.at(1);
    // tipo is picked before the name is checked. An unknown name maps to inSenha, but the next
    // line refuses it with 404 before anything starts.
    TInformacaoPinPad tipo = dado == "cpf" ? inCPF : dado == "telefone" ? inTelefone : inSenha;
    if (dado != "cpf" && dado != "telefone" && dado != "senha")
      throw ErroDePedido("Dado do PIN pad desconhecido: " + dado + " (use cpf, telefone ou senha).", 404);
    ConferirCampos(Corpo(req), {});
    // What the customer typed is never recorded.
    IniciarOperacao(req, res, "pinpad", [tipo](Motor& m) { return LerPinPad(m, tipo); },
                    {"InformacaoPinPad", TArgumentosChamada().Numero("aDado", tipo).Json()});
  });
  Rotear("POST", "/v1/multicartoes", [this](const Req& req, Res& res) {
    // The card count comes from the body and is captured by value for the engine.
    const std::int32_t cartoes = LerMultiCartoes(Corpo(req));
    IniciarOperacao(req, res, "multicartoes", [cartoes](Motor& m) { return IniciarMultiCartoes(m, cartoes); },
                    {"MultiTef.Iniciar", TArgumentosChamada().Numero("aQtdCartoes", cartoes).Json()});
  });
  Rotear("POST", "/v1/multicartoes/confirmacao", [this](const Req& req, Res& res) {
    ConferirCampos(Corpo(req), {});
    IniciarOperacao(req, res, "multicartoes-confirmacao", [](Motor& m) { return ConfirmarMultiCartoes(m); },
                    {"MultiTef.ConfirmarPagamentos"});
  });
  Rotear("POST", "/v1/multicartoes/cancelamento", [this](const Req& req, Res& res) {
    ConferirCampos(Corpo(req), {});
    IniciarOperacao(req, res, "multicartoes-cancelamento", [](Motor& m) { return DesfazerMultiCartoes(m); },
                    {"MultiTef.CancelarPagamentos"});
  });
}

void ServicoHttp::RotasDeConsulta() {
  // The summary comes straight from central_, with no engine call.
  Rotear("GET", "/v1/operacoes", [this](const Req&, Res& res) { ResponderJson(res, 200, central_.Resumo()); });
  Rotear("GET", R"(/v1/operacoes/([^/]+))", [this](const Req& req, Res& res) {
    const std::int64_t id = IdDoCaminho(req);
    int aguardar = 0;
    if (std::optional<std::string> s = req.Parametro("aguardar")) {
      // "0" is accepted directly. Any other value goes through LerId, and unreadable values or
      // values above kMaxAguardar answer 400.
      std::optional<std::int64_t> n = *s == "0" ? std::optional<std::int64_t>(0) : LerId(*s);
      if (!n || *n > kMaxAguardar)
        throw ErroDePedido("O parâmetro \"aguardar\" deve ser um número de segundos de 0 a " +
                           std::to_string(kMaxAguardar) + ".");
      aguardar = static_cast<int>(*n);
    }
    // Consultar may wait up to aguardar seconds. An empty result means the id is unknown and
    // answers 404.
    std::optional<json> op = central_.Consultar(id, std::chrono::seconds(aguardar));
    if (!op) throw ErroDePedido("Operação desconhecida: " + std::to_string(id) + ".", 404);
    ResponderJson(res, 200, *op);
  });
  Rotear("POST", R"(/v1/operacoes/([^/]+)/respostas)", [this](const Req& req, Res& res) {
    const std::int64_t id = IdDoCaminho(req);
    PedidoResposta p = LerResposta(Corpo(req));
    // Every Resposta value is handled, and only kAceita answers 200.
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
  });
}

void ServicoHttp::RotasSincronas() {
  // Synchronous routes go through Chamar, so they answer 409 while an operation holds the engine.
  Rotear("GET", "/v1/configuracao", [this](const Req&, Res& res) { Chamar(res, LerConfiguracao); });
  Rotear("PUT", "/v1/configuracao", [this](const Req& req, Res& res) {
    std::vector<Alteracao> alteracoes = LerAlteracoes(Corpo(req));
    Chamar(res, [alteracoes](Motor& m) { return AplicarAlteracoes(m, alteracoes); });
  });
  Rotear("POST", "/v1/configuracao/verificacao", [this](const Req& req, Res& res) {
    ConferirCampos(Corpo(req), {});
    Chamar(res, VerificarConfiguracao, ChamadaDoPdv{"CheckConfig"});
  });
  Rotear("POST", R"(/v1/retorno/([^/]+))", [this](const Req& req, Res& res) {
    const std::string via = req.partes.at(1);
    // The via chooses both the argument to LerRetorno and the name of the call sent to the engine.
    if (via != "cliente" && via != "lojista")
      throw ErroDePedido("Via desconhecida: " + via + " (use cliente ou lojista).", 404);
    std::u16string texto = LerComprovante(Corpo(req));
    Chamar(res, [texto, lojista = via == "lojista"](Motor& m) { return LerRetorno(m, lojista, texto); },
           ChamadaDoPdv{via == "lojista" ? "GetRetornoLojista" : "GetRetornoCliente",
                        TArgumentosChamada().Comprovante("aRetornoTxt", texto).Json()});
  });
}

void ServicoHttp::RotaDeEventos() {
  // Without Last-Event-ID a client gets the events from now on; an id
  // beyond the last one (a service restarted since) replays all kept.
  Rotear("GET", "/v1/eventos", [this](const Req& req, Res& res) {
    // Without Last-Event-ID, desde is the last id, so only new events are sent.
    std::int64_t desde = eventos_.UltimoId();
    if (req.TemCampo("last-event-id")) {
      std::optional<std::int64_t> id = LerId(req.Campo("last-event-id"));
      // An unreadable id, or one above the last id, gives 0 and replays every kept event. Example:
      // with last id 50, a header of 60 gives 0 and a header of 40 gives 40.
      desde = id && *id <= desde ? *id : 0;
    }
    res.tipo = "text/event-stream";
    // The "retry" field sets the client's reconnect delay to 2000 ms. eventosDepoisDe tells http_
    // to keep streaming events after desde.
    res.corpo = "retry: 2000\n: vexa-servidor\n\n";
    res.eventosDepoisDe = desde;
  });
}

}  // namespace vexa::servidor
