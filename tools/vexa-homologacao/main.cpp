// vexa-homologacao: the pre-homologation kit for POS programs that take
// card payments through Vexa, on the provider's simulator.
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/CaminhosDoPrograma.h"
#include "common/TextUtils.h"
#include "platform/Env.h"
#include "platform/ProgramArguments.h"
#include "tools/vexa-homologacao/Autoteste.h"
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Caso.h"
#include "tools/vexa-homologacao/Juiz.h"
#include "tools/vexa-homologacao/Plataforma.h"
#include "tools/vexa-homologacao/Referencia.h"
#include "tools/vexa-homologacao/ServicoLocal.h"
#include "tools/vexa-homologacao/Sessao.h"

namespace fs = std::filesystem;
using namespace vexa::homologacao;
using nlohmann::json;

namespace {

// Printed alone for the help commands and with no arguments, and appended after the message of
// every usage error; its exit-code line matches the kSaida constants declared in Sessao.h.
const char* kUso =
    "Uso:\n"
    "  vexa-homologacao listar [--casos-dir DIR]\n"
    "  vexa-homologacao iniciar --integracao com|cpp|http --dir DIR_DO_PDV [--casos H01-H12,H14]\n"
    "        [--saida DIR] [--servidor URL --token-arquivo ARQ] [--pdv EXE] [--acionador \"CMD ...\"]\n"
    "        [--sem-atestado] [--casos-dir DIR]\n"
    "  vexa-homologacao continuar --saida DIR\n"
    "  vexa-homologacao relatorio --saida DIR\n"
    "  vexa-homologacao autoteste [--pos VEXA_POS] [--trabalho DIR]\n"
    "\n"
    "Marcadores de --acionador (trocados dentro de cada argumento, sem shell): {caso} {tentativa}\n"
    "{passo} {n} {acao} {valor} {valores} {forma} {parcelas} {controle} {via} {dado} {respostas}\n"
    "{confirmar} {dir} {passo-json}.\n"
    "Saída: 0 todos os casos aprovados; 1 algum reprovado ou pendente; 2 falha; 64 uso incorreto.\n";

// A separate type so that main can tell usage mistakes from other failures: only these print the
// usage text after the message, and they exit with kSaidaUso (64) instead of kSaidaFalha.
struct ErroUso : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --opcao VALOR pairs and flags after the command.
std::map<std::string, std::string> LerOpcoes(const std::vector<std::string>& args, const std::vector<std::string>& comValor,
                                             const std::vector<std::string>& semValor) {
  // Parsing starts at index 1 because args[0] is the command. A flag maps to "1" and may repeat
  // harmlessly. An option that takes a value throws if it is unknown, has no following argument,
  // or was already given. The next argument is taken as the value even when it starts with "--":
  // {"iniciar","--pdv","--dir"} yields {"--pdv":"--dir"}.
  std::map<std::string, std::string> o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(semValor.begin(), semValor.end(), a) != semValor.end()) {
      o[a] = "1";
      continue;
    }
    if (std::find(comValor.begin(), comValor.end(), a) == comValor.end())
      throw ErroUso("Opção desconhecida para " + args[0] + ": " + a);
    if (i + 1 >= args.size()) throw ErroUso("Falta o valor de " + a + ".");
    if (o.count(a)) throw ErroUso("Opção repetida: " + a + ".");
    o[a] = args[++i];
  }
  return o;
}

// DiretorioExistenteAbsoluto yields nothing for a path that does not exist as a directory. That
// becomes a usage error naming the option, so callers must create a directory before resolving it.
std::string Absoluto(const std::string& dir, const char* opcao) {
  const std::optional<std::string> d = vexa::DiretorioExistenteAbsoluto(dir);
  if (!d) throw ErroUso(std::string("Diretório de ") + opcao + " não encontrado: " + dir);
  return *d;
}

int Listar(const std::vector<std::string>& args) {
  auto o = LerOpcoes(args, {"--casos-dir"}, {});
  // Without --casos-dir the empty string goes to CarregarCasos. Each case prints its id and title,
  // then up to three indented lines from its "precisa" object.
  for (const Caso& c : CarregarCasos(o.count("--casos-dir") ? o["--casos-dir"] : "")) {
    std::printf("%s  %s\n", c.id.c_str(), c.titulo.c_str());
    const json precisa = c.definicao.value("precisa", json::object());
    // Joins one string array of "precisa" with ", ". A missing key gives an empty array and so an
    // empty string, and the caller then skips that line. A non-string element makes
    // get<std::string> throw.
    auto lista = [&](const char* chave) {
      std::string t;
      for (const json& v : precisa.value(chave, json::array())) t += (t.empty() ? "" : ", ") + v.get<std::string>();
      return t;
    };
    if (!lista("integracoes").empty()) std::printf("      integrações: %s\n", lista("integracoes").c_str());
    if (!lista("capacidades").empty()) std::printf("      simulador: %s\n", lista("capacidades").c_str());
    if (!lista("passosHumanos").empty()) std::printf("      passos humanos: %s\n", lista("passosHumanos").c_str());
  }
  return kSaidaAprovado;
}

std::string LerToken(const std::string& arquivo) {
  if (!vexa::ArquivoExiste(arquivo)) throw ErroUso("--token-arquivo não encontrado: " + arquivo);
  // Only trailing newline, carriage return and space characters are stripped, so "abc \r\n"
  // becomes "abc". Leading whitespace stays in the token.
  std::string token = vexa::platform::CurrentEnv()->ReadFile(vexa::U16(arquivo));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) token.pop_back();
  return token;
}

// Refuses to go on when the real provider could be reached, or (http) when
// the service is not there with that token.
void ConferirProvedor(const std::string& integracao, const std::string& servidor, const std::string& tokenArquivo) {
  // For http the local service is checked first, with the token read from the file. Only
  // afterwards is the registered provider inspected.
  if (integracao == "http") {
    const std::string erro = ConferirServico(servidor, LerToken(tokenArquivo));
    if (!erro.empty()) throw std::runtime_error("vexa-servidor em " + servidor + ": " + erro + ".");
  }
  std::vector<std::string> erros;
  const std::vector<std::string> servidores = ServidoresDoProvedor(erros);
  // com is refused outside Windows. On Windows the registry check covers com and http, but not
  // cpp. Either an empty server list or any collected error stops the run before a session starts.
  const bool windows = SistemaOperacional() == "Windows";
  if (integracao == "com" && !windows)
    throw std::runtime_error("A integração com (Vexa.dll) só existe no Windows.");
  if (windows && integracao != "cpp") {
    if (servidores.empty())
      throw std::runtime_error("As classes do provedor não estão registradas; registre o VexaSimulador.dll "
                               "(regsvr32 VexaSimulador.dll) antes da homologação.");
    if (!erros.empty()) {
      std::string lista;
      for (const std::string& e : erros) lista += "\n  " + e;
      throw std::runtime_error("O provedor registrado não é o simulador; a homologação usaria o provedor real:" + lista +
                               "\nRegistre o VexaSimulador.dll para a arquitetura do PDV.");
    }
  }
}

int Iniciar(const std::vector<std::string>& args) {
  auto o = LerOpcoes(args,
                     {"--integracao", "--dir", "--casos", "--saida", "--servidor", "--token-arquivo", "--pdv", "--acionador",
                      "--casos-dir"},
                     {"--sem-atestado"});
  // The checks run in order: required options, a known integration, then the pairing rule. http
  // needs both --servidor and --token-arquivo, and every other integration forbids them.
  if (!o.count("--integracao") || !o.count("--dir")) throw ErroUso("iniciar precisa de --integracao e --dir.");
  const std::string integracao = o["--integracao"];
  if (integracao != "com" && integracao != "cpp" && integracao != "http")
    throw ErroUso("Integração inválida: \"" + integracao + "\" (use com, cpp ou http).");
  if (integracao == "http" && (!o.count("--servidor") || !o.count("--token-arquivo")))
    throw ErroUso("A integração http precisa de --servidor URL e --token-arquivo ARQ.");
  if (integracao != "http" && (o.count("--servidor") || o.count("--token-arquivo")))
    throw ErroUso("--servidor e --token-arquivo só valem com --integracao http.");
  if (o.count("--servidor") && o["--servidor"].rfind("http://127.0.0.1:", 0) != 0 &&
      o["--servidor"].rfind("http://localhost:", 0) != 0)
    throw ErroUso("--servidor deve ser o endereço local do vexa-servidor (http://127.0.0.1:PORTA).");
  OpcoesDaSessao s;
  s.integracao = integracao;
  s.dir = Absoluto(o["--dir"], "--dir");
  // operator[] on a missing key inserts and returns an empty string, so every option left out
  // reaches OpcoesDaSessao as "".
  s.casos = o["--casos"];
  s.casosDir = o["--casos-dir"];
  s.servidor = o["--servidor"];
  s.tokenArquivo = o["--token-arquivo"];
  s.pdv = o["--pdv"];
  s.acionador = o["--acionador"];
  s.semAtestado = o.count("--sem-atestado") == 1;
  s.interativo = EntradaInterativa();
  if (s.semAtestado && s.acionador.empty()) throw ErroUso("--sem-atestado só vale com --acionador.");
  // The default output directory is relative to the current directory and named after the process
  // id. It is created before Absoluto because Absoluto accepts only a directory that exists.
  std::string saida = o.count("--saida") ? o["--saida"] : "vexa-homologacao-" + std::to_string(vexa::platform::CurrentEnv()->ProcessId());
  fs::create_directories(Path(saida));
  s.saida = Absoluto(saida, "--saida");
  if (!s.pdv.empty() && !vexa::ArquivoExiste(s.pdv)) throw ErroUso("--pdv não encontrado: " + s.pdv);
  // The provider check runs last, after the output directory has been created, so a refusal here
  // can leave that directory behind.
  ConferirProvedor(integracao, s.servidor, s.tokenArquivo);
  return IniciarSessao(s);
}

int Autoteste(const std::vector<std::string>& args) {
  auto o = LerOpcoes(args, {"--pos", "--trabalho"}, {});
  // The kit's own executable path is handed to the self-test together with the vexa-pos path.
  const std::string kit = vexa::U8(vexa::platform::CurrentEnv()->ExecutablePath());
  // By default vexa-pos is looked for next to this executable, with the .exe suffix on Windows.
  std::string pos = o.count("--pos") ? o["--pos"]
                                     : vexa::Caminho(vexa::DiretorioDoExecutavel(),
                                                     SistemaOperacional() == "Windows" ? "vexa-pos.exe" : "vexa-pos");
  if (!vexa::ArquivoExiste(pos)) throw ErroUso("vexa-pos não encontrado: " + pos + " (use --pos).");
  std::string trabalho = o.count("--trabalho")
                             ? o["--trabalho"]
                             : Utf8(fs::temp_directory_path() /
                                    ("vexa-homologacao-autoteste-" + std::to_string(vexa::platform::CurrentEnv()->ProcessId())));
  // The work directory is created if needed and then must be empty. Rerunning with a used
  // --trabalho is therefore a usage error.
  fs::create_directories(Path(trabalho));
  if (!fs::is_empty(Path(trabalho))) throw ErroUso("--trabalho deve ser um diretório vazio: " + trabalho);
  return RodarAutoteste(kit, pos, Absoluto(trabalho, "--trabalho"));
}

int Rodar(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "ajuda" || args[0] == "--ajuda" || args[0] == "-h") {
    std::printf("%s", kUso);
    // With no arguments the usage text prints and the exit is 64. An explicit help request prints
    // the same text and exits 0.
    return args.empty() ? kSaidaUso : kSaidaAprovado;
  }
  const std::string& comando = args[0];
  if (comando == "listar") return Listar(args);
  if (comando == "iniciar") return Iniciar(args);
  if (comando == "continuar" || comando == "relatorio") {
    auto o = LerOpcoes(args, {"--saida"}, {});
    if (!o.count("--saida")) throw ErroUso(comando + " precisa de --saida DIR.");
    const std::string saida = Absoluto(o["--saida"], "--saida");
    // continuar and relatorio share the --saida parsing. Only continuar needs to know whether
    // standard input is a terminal.
    return comando == "continuar" ? ContinuarSessao(saida, EntradaInterativa()) : GerarRelatorioDaSessao(saida);
  }
  if (comando == "autoteste") return Autoteste(args);
  // The arguments after the command go to the reference POS unparsed, without passing through
  // LerOpcoes.
  if (comando == "pdv-referencia") return RodarPdvDeReferencia({args.begin() + 1, args.end()});
  throw ErroUso("Comando desconhecido: " + comando);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args = vexa::platform::ProgramArguments(argc, argv);
    return Rodar(args);
  } catch (const ErroUso& e) {
    std::fprintf(stderr, "vexa-homologacao: %s\n\n%s", e.what(), kUso);
    return kSaidaUso;
  } catch (const ErroDeCaso& e) {
    // Case-definition errors also exit with 64 but print only the message, without the usage text.
    std::fprintf(stderr, "vexa-homologacao: %s\n", e.what());
    return kSaidaUso;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexa-homologacao: %s\n", e.what());
    return kSaidaFalha;
  }
}
