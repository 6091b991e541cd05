// vexa-servidor: the Vexa payment engine as a local HTTP service, for POS
// programs that cannot host the COM control (web pages, Electron, scripts).
//
//   vexa-servidor [--dir DIR] [--roteiro ARQ] [--porta N]
//
// DIR (default: the executable's directory) holds tefConfig.ini (with the
// service's section SERVIDOR), the logs, the receipts, the token file
// vexa-servidor.token, created on first start readable by its owner only,
// and the record of the operations vexa-servidor.operacoes (ids, results,
// Idempotency-Keys; RegistroDeOperacoes.h). At start, operations that were
// running when an earlier process ended get what the engine's record says
// of them before any request is served.
// On start the service prints one line "Vexa servidor em
// http://127.0.0.1:PORTA/" on standard output; it stops on SIGINT/SIGTERM,
// after the operation that runs (a pending question gets the empty answer
// and the event streams are told so before they close).
//
// DIR is locked for the service's life (TravaDoDiretorio.h): a second
// service on the same DIR does not start.
//
// Exit status: 0 stopped; 2 could not start (message on standard error);
// 3 another service runs on DIR (message on standard error); 64 wrong usage.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProgramArguments.h"
#include "report/ReportComponent.h"
#include "tools/vexa-servidor/CentralDeOperacoes.h"
#include "tools/vexa-servidor/ConfiguracaoServidor.h"
#include "tools/vexa-servidor/FilaDeEventos.h"
#include "tools/vexa-servidor/ImpressaoDoPedido.h"
#include "tools/vexa-servidor/Motor.h"
#include "tools/vexa-servidor/OperacoesDoMotor.h"
#include "tools/vexa-servidor/Plataforma.h"
#include "tools/vexa-servidor/RegistroDeOperacoes.h"
#include "tools/vexa-servidor/ServicoHttp.h"
#include "tools/vexa-servidor/TravaDoDiretorio.h"

namespace {

using namespace vexa;
using namespace vexa::servidor;

const char* const kAjuda = R"(Uso: vexa-servidor [--dir DIR] [--roteiro ARQ] [--porta N]

Serviço local de pagamentos da Vexa: HTTP/1.1 e JSON em 127.0.0.1, para PDVs que
não podem usar o controle COM (páginas web, Electron, scripts).

  --dir DIR       diretório do serviço: tefConfig.ini (seção SERVIDOR), Log,
                  comprovantes e o token vexa-servidor.token; padrão: o
                  diretório do executável
  --roteiro ARQ   usa o simulador roteirizado com este roteiro JSON
                  (padrão: o simulador realista)
  --porta N       porta em 127.0.0.1 (0: uma porta livre); padrão:
                  SERVIDOR.Porta do tefConfig.ini, ou 7431
  --ajuda         esta ajuda

Toda requisição precisa de "Authorization: Bearer <token>", com o token do
arquivo DIR/vexa-servidor.token. A página de exemplo fica em http://127.0.0.1:PORTA/
e a descrição da API em /openapi.json.
)";

struct ErroDeUso {
  std::string mensagem;
};

struct Opcoes {
  std::optional<std::string> dir, roteiro;
  std::optional<int> porta;
  bool ajuda = false;
};

int LerPorta(const std::string& texto) {
  bool ok = !texto.empty() && texto.size() <= 5;
  for (char c : texto) ok = ok && c >= '0' && c <= '9';
  const int p = ok ? std::atoi(texto.c_str()) : -1;
  if (p < 0 || p > 65535) throw ErroDeUso{"Porta inválida: \"" + texto + "\" (use de 0 a 65535)."};
  return p;
}

// `args`: the arguments after the program's name, as UTF-8.
Opcoes LerOpcoes(const std::vector<std::string>& args) {
  Opcoes o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto valor = [&]() -> std::string {
      if (i + 1 >= args.size()) throw ErroDeUso{"A opção " + a + " precisa de um valor."};
      return args[++i];
    };
    if (a == "--dir") o.dir = valor();
    else if (a == "--roteiro") o.roteiro = valor();
    else if (a == "--porta") o.porta = LerPorta(valor());
    else if (a == "--ajuda" || a == "--help" || a == "-h") o.ajuda = true;
    else throw ErroDeUso{"Opção desconhecida: " + a + "."};
  }
  return o;
}

// What a stop request reaches: set once the service exists.
std::atomic<bool> g_parar{false};
std::atomic<FilaDeEventos*> g_eventos{nullptr};
std::atomic<CentralDeOperacoes*> g_central{nullptr};
std::atomic<ServicoHttp*> g_servico{nullptr};

// How long a stop waits for the running operation to end, so that its last
// events (a pending question closed with "servico-encerrado", its end)
// reach the open event streams.
constexpr std::chrono::seconds kPrazoDaOperacao{10};

// Ends pending questions, lets the running operation finish (up to
// kPrazoDaOperacao), then stops the server, which sends every event
// published so far to the open streams before closing them.
void Parar() {
  g_parar = true;
  if (CentralDeOperacoes* c = g_central.load()) {
    c->Encerrar();
    const auto limite = std::chrono::steady_clock::now() + kPrazoDaOperacao;
    while (c->Ocupada() && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (FilaDeEventos* e = g_eventos.load()) e->Encerrar();
  if (ServicoHttp* s = g_servico.load()) s->Parar();
}

int Executar(int argc, char** argv) {
  const Opcoes o = LerOpcoes(platform::ProgramArguments(argc, argv));
  if (o.ajuda) {
    std::fputs(kAjuda, stdout);
    return 0;
  }
  const std::string dir = o.dir ? DiretorioAbsoluto(*o.dir) : DiretorioDoExecutavel();
  // Before anything in DIR is read or written: the token, the record.
  const std::unique_ptr<vexa::platform::ByteLockFile> trava = TravarDiretorio(dir);
  const std::string ini = Caminho(dir, "tefConfig.ini");
  std::vector<std::string> avisos;
  const ConfiguracaoServidor configuracao = LerConfiguracaoServidor(ini, avisos);
  const std::string token = LerOuCriarToken(Caminho(dir, "vexa-servidor.token"));

  AoPedirParada(Parar);

  RegistroDeOperacoes registro(Caminho(dir, "vexa-servidor.operacoes"), RegistroDeOperacoes::Ajustes{});
  registro.Abrir();
  FilaDeEventos eventos;
  // The fingerprints of requests are keyed with a secret of the token's.
  CentralDeOperacoes central(eventos, configuracao.prazoPergunta, RegistroDeOperacoes::Ajustes{}.guardadas, &registro,
                             HmacSha256(token, "vexa-servidor: impressao de pedidos"));
  Motor motor(central, {dir, ini, Caminho(DiretorioDoExecutavel(), "Impressao/tef.rtm")});
  vexa::report::InstallReportComponent();
  std::unique_ptr<ProvedorInstalado> provedor = InstalarProvedor(o.roteiro, dir);
  const std::string aviso = motor.Iniciar(configuracao.modoImpressao);
  if (!aviso.empty()) avisos.push_back("Configuração não carregada: " + aviso);
  ConferirInterrompidas(central, motor);

  ServicoHttp servico(central, eventos, motor, token, configuracao);
  const int porta = servico.Ligar(o.porta.value_or(configuracao.porta));
  for (const std::string& a : avisos) std::fprintf(stderr, "Aviso: %s\n", a.c_str());
  std::fprintf(stderr, "Diretório: %s; provedor: %s\n", dir.c_str(), provedor->Descricao().c_str());
  std::printf("Vexa servidor em http://127.0.0.1:%d/\n", porta);
  std::fflush(stdout);
  std::fflush(stderr);

  g_eventos = &eventos;
  g_central = &central;
  g_servico = &servico;
  if (!g_parar) servico.Servir();
  Parar();
  g_servico = nullptr;
  g_central = nullptr;
  g_eventos = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Executar(argc, argv);
  } catch (const ErroDeUso& e) {
    std::fprintf(stderr, "vexa-servidor: %s\nUse \"vexa-servidor --ajuda\" para ver as opções.\n", e.mensagem.c_str());
    return 64;
  } catch (const DiretorioEmUso& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    return 2;
  }
}
