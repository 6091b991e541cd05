/*
 * Runs a homologation session whose whole state lives in estado.json in the output directory.
 * IniciarSessao writes that state and ContinuarSessao reads it back; both hand it to Execucao,
 * which works through the pending cases in order. Each attempt writes the simulator's case file
 * into the POS directory, notes where every evidence file ends, and runs the steps, either a
 * person pressing Enter or the acionador. It watches a crash marker for simulated power loss, then
 * copies the new evidence, judges it and asks what to do next. State is saved after every step;
 * when input ends where a person must answer, FimDaEntrada unwinds to Parar, and after the last
 * case Encerrar sums up and GerarRelatorioDaSessao adds session-wide invariants and a secret scan.
 */
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Sessao.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/TextUtils.h"
#include "platform/Env.h"
#include "tools/vexa-homologacao/Acionador.h"
#include "tools/vexa-homologacao/Coleta.h"
#include "tools/vexa-homologacao/Invariantes.h"
#include "tools/vexa-homologacao/Juiz.h"
#include "tools/vexa-homologacao/Plataforma.h"
#include "tools/vexa-homologacao/relatorio/Sha256.h"
#include "tools/vexa-homologacao/Versao.h"
#include "tools/vexa-homologacao/relatorio/Relatorio.h"

namespace vexa::homologacao {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Written into the POS directory for the simulator to read.
const char* kArquivoDoCaso = "vexa-homologacao-caso.json";
// A change in what MedirEvidencias reports for this file is taken as a simulated power loss.
const char* kArquivoDeQueda = "vexa-homologacao-queda.json";

std::string Agora() {
  const platform::LocalDateTime t = platform::CurrentEnv()->Now();
  char b[32];
  // Local time as year-month-day, then T, then hour:minute:second with milliseconds.
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
  return b;
}

std::string Caminho(const std::string& dir, const std::string& nome) { return Utf8(Path(dir) / Path(nome)); }

void GravarAtomico(const std::string& caminho, const std::string& bytes) {
  platform::CurrentEnv()->ReplaceFileAtomically(U16(caminho), bytes);
}

std::string LerTudo(const std::string& caminho) {
  // A missing file reads as "".
  std::ifstream in(Path(caminho), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "${X}" in the step's texts: the values captured so far.
json ResolverPasso(const json& passo, const Capturas& capturas) {
  json p = passo;
  // Only top-level string values are resolved; nested objects and arrays are left as they are.
  for (auto& [chave, valor] : p.items()) {
    if (!valor.is_string()) continue;
    std::string t = valor.get<std::string>();
    for (const auto& [nome, v] : capturas) {
      const std::string marca = "${" + nome + "}";
      // Every occurrence is replaced: with the capture controle=123, "cancelar ${controle}"
      // becomes "cancelar 123".
      for (std::size_t i; (i = t.find(marca)) != std::string::npos;) t.replace(i, marca.size(), v);
    }
    valor = t;
  }
  return p;
}

// An amount as the operator reads it: "12,34".
std::string Reais(const json& valor) {
  // Non-numbers are shown as their JSON text, so a string keeps its quotes.
  if (!valor.is_number()) return valor.dump();
  char b[32];
  // Example: 12.5 prints as 12.50 and is shown as 12,50.
  std::snprintf(b, sizeof b, "%.2f", valor.get<double>());
  std::string t = b;
  std::replace(t.begin(), t.end(), '.', ',');
  return t;
}

// One short Portuguese line for a new evidence line, or "".
std::string Resumo(const std::string& fonte, const json& c) {
  // The field as text, or "" when it is absent; non-strings come out as JSON.
  auto s = [&](const char* k) { return c.contains(k) ? (c[k].is_string() ? c[k].get<std::string>() : c[k].dump()) : std::string(); };
  if (fonte == "transcricao") {
    const std::string chamada = s("chamada");
    if (c.contains("queda")) return "queda simulada em " + chamada + " (" + s("queda") + ")";
    if (chamada == "Caso") return "simulador leu o caso " + s("caso") + " (tentativa " + s("tentativa") + ")";
    if (chamada.rfind("Start", 0) == 0) return chamada + (c.contains("valor") ? " R$ " + Reais(c["valor"]) : "") +
                                               (c.contains("controle") ? " controle " + s("controle") : "");
    if (chamada == "NextIteration") {
      const std::string tipo = s("tipo");
      // Types "1" and "2" show the control number, or the code and the reason; "4" and "8" show
      // the question's text; any other type prints nothing.
      if (tipo == "1") return "aprovado " + s("numeroControle");
      if (tipo == "2") return "negado " + s("codigo") + ", " + s("motivo");
      if (tipo == "4" || tipo == "8") return "pergunta: " + s("texto");
      return "";
    }
    // acao "2" is shown as an empty answer.
    if (chamada == "SendAnswer") return std::string("resposta ") + (s("acao") == "2" ? "vazia" : "enviada");
    if (c.contains("falha")) return chamada + " falhou";
    if (chamada == "ConfirmPayments" || chamada == "UndoPayments" || chamada == "Authenticate") return chamada;
    return "";
  }
  if (fonte == "diario" && c.contains("registro")) return "diário: " + s("registro") + " " + s("controle");
  if (fonte == "impressoes") return "impressão " + s("n") + " controle " + s("controle") + ": " + s("resultado");
  return "";
}

// Shows the new evidence lines while the operator (or the acionador) works.
class Observador {
 public:
  // When inactive, no thread starts and nothing is shown. The starting sizes are taken before the
  // thread starts, so only lines written after this point appear.
  Observador(std::string dir, bool ativo) : dir_(std::move(dir)), ativo_(ativo) {
    if (!ativo_) return;
    tamanhos_ = MedirEvidencias(dir_);
    thread_ = std::thread([this] {
      while (!parar_) {
        // Every 300 ms the lines past the last measured sizes are summarised, then the sizes are
        // measured again.
        Mostrar();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      // One last pass after the stop request catches lines written during the final sleep.
      Mostrar();
    });
  }
  ~Observador() {
    // Set before the join so the loop ends; the destructor waits at most one sleep plus the last
    // pass.
    parar_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Mostrar() {
    const Evidencias ev = LerAoVivo(dir_, tamanhos_);
    tamanhos_ = MedirEvidencias(dir_);
    for (const auto& [fonte, linhas] : ev)
      for (const Linha& l : linhas) {
        const std::string r = Resumo(fonte, l.campos);
        if (!r.empty()) std::printf("    · %s\n", r.c_str());
      }
    std::fflush(stdout);
  }

  std::string dir_;
  bool ativo_;
  // Evidence sizes as MedirEvidencias reports them; after construction only the thread reads and
  // writes them.
  json tamanhos_;
  std::atomic<bool> parar_{false};
  std::thread thread_;
};

void GravarArquivoDoCaso(const std::string& dir, const Caso& c, json arquivo, int tentativa, long long trabalhosAntes);

// The number of the last printer job recorded in `dir` (0: none).
long long UltimoTrabalho(const std::string& dir) {
  // Lines that are not JSON objects with an integer "n" are skipped; a missing log gives 0.
  long long n = 0;
  std::stringstream linhas(LerTudo(Caminho(dir, "vexa-homologacao-impressoes/impressoes.jsonl")));
  std::string linha;
  while (std::getline(linhas, linha)) {
    const json l = json::parse(linha, nullptr, false);
    if (l.is_object() && l.contains("n") && l["n"].is_number_integer()) n = std::max(n, l["n"].get<long long>());
  }
  return n;
}

std::string SemBrancos(const std::string& t) {
  // Only spaces and tabs are trimmed; an all-blank line gives "".
  const std::size_t i = t.find_first_not_of(" \t"), f = t.find_last_not_of(" \t");
  return i == std::string::npos ? std::string() : t.substr(i, f - i + 1);
}

// Standard input ended where only a person can go on (a step without an
// acionador, an attestation): the session stops, its state saved.
struct FimDaEntrada {};

// A session that needs a person (no acionador, or attestations asked) reads
// standard input even when it is not a terminal (answers given by a script).
bool PrecisaDeUmaPessoa(const json& sessao) {
  // True when there is no acionador, or when attestations are not turned off.
  return sessao.value("acionador", std::string()).empty() || !sessao.value("sem_atestado", false);
}

// Holds the parsed estado.json. sessao_ is a working copy of its "sessao" that Salvar writes back
// before each write of the file, and interativo_ turns false for good once input ends.
class Execucao {
 public:
  Execucao(json estado, std::string saida, bool interativo)
      : estado_(std::move(estado)), saida_(std::move(saida)), interativo_(interativo) {
    sessao_ = estado_["sessao"];
    // A session that needs a person reads input even from a pipe.
    interativo_ = interativo_ || PrecisaDeUmaPessoa(sessao_);
    casos_ = CarregarCasos(sessao_.value("casos_dir", std::string()));
    std::vector<std::string> erros;
    const std::string acionador = sessao_.value("acionador", std::string());
    // DividirComando splits the acionador into the model that ArgumentosDoAcionador fills for each
    // step.
    if (!acionador.empty()) modeloAcionador_ = DividirComando(acionador);
  }

  int Rodar();

 private:
  json& Sessao() { return estado_["sessao"]; }
  void Salvar() {
    estado_["sessao"] = sessao_;
    // Every save rewrites the whole state, indented by 2, through the platform's
    // ReplaceFileAtomically.
    GravarAtomico(Caminho(saida_, "estado.json"), estado_.dump(2));
  }
  std::optional<std::string> LerLinha(const std::string& pergunta);
  std::string Ler(const std::string& pergunta, const std::string& padrao);
  std::string Escolher(const std::string& pergunta, const std::vector<std::string>& validas,
                       const std::optional<std::string>& padrao, const std::string& aviso);
  int Parar();
  json& RegistroDoCaso(const Caso& c);
  bool RodarCaso(const Caso& c);
  void PrepararTentativa(const Caso& c, int tentativa);
  void ExecutarPasso(const Caso& c, const json& passo, int numero);
  bool HouveQueda();
  json Julgar(const Caso& c);
  void Encerrar();

  json estado_;
  json sessao_;
  std::string saida_;
  bool interativo_;
  std::vector<Caso> casos_;
  std::vector<std::string> modeloAcionador_;
};

// The operator's line, or nullopt when standard input has ended (or is not
// read): from then on nothing more is read.
std::optional<std::string> Execucao::LerLinha(const std::string& pergunta) {
  if (!interativo_) return std::nullopt;
  std::printf("%s", pergunta.c_str());
  std::fflush(stdout);
  std::string linha;
  // End of input, or a read error, stops every later read in this run.
  if (!std::getline(std::cin, linha)) {
    interativo_ = false;
    std::printf("\n");
    return std::nullopt;
  }
  // A carriage return at the end, as in input piped with CRLF, is dropped.
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  return linha;
}

std::string Execucao::Ler(const std::string& pergunta, const std::string& padrao) {
  return LerLinha(pergunta).value_or(padrao);
}

// One of `validas` (an empty one in `validas` accepts any non-blank line),
// asked again after `aviso` until given. At the end of input: `padrao`, or,
// without one, FimDaEntrada.
std::string Execucao::Escolher(const std::string& pergunta, const std::vector<std::string>& validas,
                               const std::optional<std::string>& padrao, const std::string& aviso) {
  for (;;) {
    const std::optional<std::string> linha = LerLinha(pergunta);
    if (!linha) {
      if (padrao) return *padrao;
      throw FimDaEntrada{};
    }
    const std::string r = SemBrancos(*linha);
    // With an empty list, any non-blank line is accepted; "" in the list lets a bare Enter
    // through. Example: with {"s","n","?"}, the line " s " passes after trimming.
    if (validas.empty() ? !r.empty() : std::find(validas.begin(), validas.end(), r) != validas.end()) return r;
    std::printf("     %s\n", aviso.c_str());
  }
}

// Standard input ended where a person had to answer: the state is saved
// (the case goes on, at the step or question it stopped at, with continuar).
int Execucao::Parar() {
  // On continuar, this mark makes RodarCaso resume quietly instead of treating the stop as a power
  // loss.
  if (sessao_.contains("atual") && sessao_["atual"].is_object()) sessao_["atual"]["parada"] = "entrada";
  Salvar();
  std::printf("\nA entrada terminou antes da resposta do operador. A sessão foi salva; para seguir:\n"
              "  vexa-homologacao continuar --saida %s\n",
              saida_.c_str());
  std::fflush(stdout);
  // Stopping for input counts as not approved for the exit code.
  return kSaidaReprovado;
}

json& Execucao::RegistroDoCaso(const Caso& c) {
  // Matched by id in the state's list of cases.
  for (json& r : estado_["casos"])
    if (r["id"] == c.id) return r;
  throw std::runtime_error("Caso " + c.id + " ausente do estado.");
}

// The case file for the simulator: the case's settings (or a step's, from
// that step on), with the case and the attempt.
void GravarArquivoDoCaso(const std::string& dir, const Caso& c, json arquivo, int tentativa, long long trabalhosAntes) {
  // The case counts printer jobs from its own first one; the printer
  // numbers them on from the jobs already recorded in the directory.
  if (arquivo.contains("impressora") && arquivo["impressora"].is_object())
    for (const char* chave : {"falharTrabalho", "quedaNoTrabalho"})
      if (arquivo["impressora"].contains(chave) && arquivo["impressora"][chave].is_number_integer())
        arquivo["impressora"][chave] = arquivo["impressora"][chave].get<long long>() + trabalhosAntes;
  // Example: falharTrabalho 2 with 5 jobs already recorded becomes 7. The simulator also gets the
  // case id and the attempt number with the settings.
  arquivo["caso"] = c.id;
  arquivo["tentativa"] = tentativa;
  GravarAtomico(Caminho(dir, kArquivoDoCaso), arquivo.dump(2));
}

void Execucao::PrepararTentativa(const Caso& c, int tentativa) {
  const std::string dir = sessao_["dir"].get<std::string>();
  // Counted once per attempt, so the case file written by any step uses the same offset.
  const long long trabalhosAntes = UltimoTrabalho(dir);
  GravarArquivoDoCaso(dir, c, c.definicao.value("arquivoCaso", json::object()), tentativa, trabalhosAntes);
  // atual is the resume point: passo is the next step to run, tamanhos where each evidence file
  // ended at the start, capturas the values captured so far, and marcaQueda the crash marker
  // already seen.
  sessao_["atual"] = {{"caso", c.id},           {"tentativa", tentativa}, {"passo", 0}, {"trabalhosAntes", trabalhosAntes},
                      {"inicio", Agora()},      {"tamanhos", MedirEvidencias(dir)},
                      {"capturas", json::object()}, {"queda", ""},
                      {"marcaQueda", MedirEvidencias(dir).value(kArquivoDeQueda, std::string())}};
  Salvar();
}

bool Execucao::HouveQueda() {
  const std::string marca = MedirEvidencias(sessao_["dir"].get<std::string>()).value(kArquivoDeQueda, std::string());
  json& atual = sessao_["atual"];
  // No marker, or the one already seen, means no new power loss; storing the new marker reports
  // each change only once.
  if (marca.empty() || marca == atual.value("marcaQueda", std::string())) return false;
  atual["marcaQueda"] = marca;
  return true;
}

void Execucao::ExecutarPasso(const Caso& c, const json& passo, int numero) {
  const std::string dir = sessao_["dir"].get<std::string>();
  std::printf("\n  %d) %s\n", numero, passo["texto"].get<std::string>().c_str());
  std::fflush(stdout);
  // Lives only for the step, so new evidence is shown while the step runs.
  Observador observador(dir, sessao_.value("ao_vivo", true));
  if (modeloAcionador_.empty()) {
    // Without an acionador the operator does the step; end of input here stops the session.
    if (!LerLinha("     Faça o passo no PDV e tecle Enter quando terminar. ")) throw FimDaEntrada{};
    return;
  }
  const int tentativa = sessao_["atual"]["tentativa"].get<int>();
  const std::vector<std::string> args =
      ArgumentosDoAcionador(modeloAcionador_, ValoresDoPasso(c.id, tentativa, numero, passo, dir));
  // Runs the acionador and waits for it; -1 means it could not be started.
  const int codigo = Executar(args);
  if (codigo < 0) std::printf("     O acionador não pôde ser executado: %s\n", args[0].c_str());
  else std::printf("     Acionador terminou com o código %d.\n", codigo);
}

json Execucao::Julgar(const Caso& c) {
  const json& atual = sessao_["atual"];
  const int tentativa = atual["tentativa"].get<int>();
  // Only evidence written since the attempt started is copied into the output directory and judged
  // from there.
  const json copias =
      CopiarEvidencias(sessao_["dir"].get<std::string>(), atual["tamanhos"], saida_, c.id, tentativa);
  const Evidencias ev = LerEvidencias(saida_, copias);
  Capturas capturas = atual["capturas"].get<Capturas>();
  Juiz juiz(ev, capturas);
  json verificacoes = json::array();
  bool aprovado = true;
  std::printf("\n  Resultado de %s (tentativa %d):\n", c.id.c_str(), tentativa);
  auto mostrar = [&](const ResultadoDeVerificacao& r) {
    aprovado = aprovado && r.resultado;
    std::printf("   %s %s\n", r.resultado ? "✓" : "✗", r.descricao.c_str());
    if (!r.resultado) std::printf("       esperado: %s\n", r.esperado.c_str());
    if (!r.arquivo.empty()) std::printf("       %s:%d: %s\n", r.arquivo.c_str(), r.linha, r.texto.substr(0, 200).c_str());
    verificacoes.push_back(r.ComoJson());
  };
  // The case's own checks come first, then the invariants, whose results are tagged with the
  // invariant id for InvariantesDaSessao.
  for (const json& v : c.definicao.value("verificacoes", json::array())) mostrar(juiz.Avaliar(v));
  for (const ResultadoDeInvariante& i : VerificarInvariantes(c, tentativa, ev)) {
    mostrar(i.verificacao);
    verificacoes.back()["invariante"] = i.id;
  }
  json atestados = json::array();
  for (const json& pergunta : c.definicao.value("atestados", json::array())) {
    std::string resposta = "?";
    // With attestations turned off each answer is "?", which does not fail the attempt; only "n"
    // does.
    if (!sessao_.value("sem_atestado", false)) {
      resposta = Escolher("  " + pergunta.get<std::string>() + " [s/n/?] ", {"s", "n", "?"}, std::nullopt,
                          "Responda s (sim), n (não) ou ? (não sei).");
    }
    if (resposta == "n") aprovado = false;
    atestados.push_back({{"pergunta", pergunta}, {"resposta", resposta}, {"modo", "atestado"}});
  }
  // The SHA-256 of each copy is added to the state's list of evidence.
  for (const json& copia : copias)
    estado_["evidencias"].push_back(
        {{"arquivo", copia["arquivo"]}, {"sha256", Sha256Hex(LerTudo(Caminho(saida_, copia["arquivo"].get<std::string>())))}});
  json comprovantes = json::array();
  // The printer's jobs as PDF ("NNN-<controle>.pdf"); their text is not kept apart.
  static const std::regex nomeDoTrabalho(R"(/\d{3,}-(\d+)\.pdf$)");
  for (const json& copia : copias) {
    // Copies with a "fonte" are log evidence, not printed jobs.
    if (!copia.value("fonte", std::string()).empty()) continue;
    const std::string arquivo = copia["arquivo"].get<std::string>();
    // Example: a copy named ".../012-345678.pdf" gives controle 345678; a name that does not match
    // gives "".
    std::smatch m;
    comprovantes.push_back({{"arquivo", arquivo}, {"texto", ""},
                            {"controle", std::regex_search(arquivo, m, nomeDoTrabalho) ? m[1].str() : ""}});
  }
  return {{"n", tentativa},           {"resultado", aprovado ? "aprovado" : "reprovado"},
          {"inicio", atual["inicio"]}, {"fim", Agora()},
          {"verificacoes", verificacoes}, {"atestados", atestados},
          {"comprovantes", comprovantes}, {"evidencias", copias}};
}

bool Execucao::RodarCaso(const Caso& c) {
  json& registro = RegistroDoCaso(c);
  // The case is resumed when the saved atual belongs to it; otherwise a new attempt starts,
  // numbered one past those recorded.
  const bool retomando = sessao_.contains("atual") && sessao_["atual"].is_object() && sessao_["atual"]["caso"] == c.id;
  if (!retomando) PrepararTentativa(c, static_cast<int>(registro["tentativas"].size()) + 1);
  json& atual = sessao_["atual"];
  std::printf("\n=== %s — %s (tentativa %d)\n", c.id.c_str(), c.titulo.c_str(), atual["tentativa"].get<int>());
  if (c.definicao.contains("porque")) std::printf("    Por quê: %s\n", c.definicao["porque"].get<std::string>().c_str());
  if (retomando && atual.value("parada", std::string()) == "entrada") {
    std::printf("    Continuando do ponto em que a entrada terminou.\n");
    atual.erase("parada");
  } else if (retomando && atual["passo"].get<int>() > 0) {
    std::printf("    Continuando depois de uma parada (queda de energia real ou reinício).\n");
    atual["queda"] = "real";
    registro["queda"] = "real";
  }
  const json& passos = c.definicao["passos"];
  // Starts at the saved step, so a resumed attempt skips the steps already done.
  for (std::size_t i = atual["passo"].get<std::size_t>(); i < passos.size(); ++i) {
    Capturas capturas = atual["capturas"].get<Capturas>();
    // Captures are evaluated again from live evidence before every step, so a ${X} can use a value
    // that an earlier step produced.
    if (c.definicao.contains("capturas")) {
      const Evidencias aoVivo = LerAoVivo(sessao_["dir"].get<std::string>(), atual["tamanhos"]);
      Juiz juiz(aoVivo, capturas);
      for (const json& v : c.definicao["capturas"]) juiz.Avaliar(v);
      atual["capturas"] = capturas;
    }
    // A step's own settings replace the case file from that step on, with the same job offset.
    if (passos[i].contains("arquivoCaso"))
      GravarArquivoDoCaso(sessao_["dir"].get<std::string>(), c, passos[i]["arquivoCaso"], atual["tentativa"].get<int>(),
                          atual.value("trabalhosAntes", 0LL));
    ExecutarPasso(c, ResolverPasso(passos[i], capturas), static_cast<int>(i) + 1);
    // Stored before the power-loss check and the save, so a restart goes on with the next step.
    atual["passo"] = i + 1;
    if (HouveQueda()) {
      atual["queda"] = "simulada";
      registro["queda"] = "simulada";
      std::printf("     O PDV foi encerrado como numa queda de energia. Abra o PDV de novo e siga o próximo passo.\n");
      const std::string pdv = sessao_.value("pdv", std::string());
      // Only when the session knows the POS executable and the operator answers s; end of input
      // counts as n.
      if (!pdv.empty() && Ler("     Abrir o PDV agora? [s/n] ", "n") == "s" && !Iniciar({pdv}))
        std::printf("     Não foi possível abrir %s.\n", pdv.c_str());
    }
    Salvar();
  }
  json tentativa = Julgar(c);
  const bool aprovado = tentativa["resultado"] == "aprovado";
  registro["tentativas"].push_back(tentativa);
  registro["estado"] = tentativa["resultado"];
  // atual is dropped and saved before the question, so a stop here keeps the judged result, and
  // "r" starts a fresh attempt.
  sessao_.erase("atual");
  Salvar();
  // The case is judged and saved: at the end of input it goes on (seguir).
  const std::string escolha = Escolher("  [Enter] seguir, r repetir, p pular: ", {"", "r", "p"}, std::string(),
                                       "Tecle Enter para seguir, r para repetir ou p para pular.");
  // false makes Rodar run the case again.
  if (escolha == "r") return false;
  if (escolha == "p") {
    // A reason is required; end of input here raises FimDaEntrada.
    const std::string motivo = Escolher("  Motivo do pulo: ", {}, std::nullopt, "Diga por que o caso é pulado.");
    registro["estado"] = "pulado";
    registro["motivo_pulo"] = motivo;
    Salvar();
  }
  (void)aprovado;
  return true;
}

void Execucao::Encerrar() {
  json resumo = {{"aprovados", 0}, {"reprovados", 0}, {"pulados", 0}, {"pendentes", 0}};
  for (const json& r : estado_["casos"]) {
    // Any state other than the three below counts as pending.
    const std::string e = r["estado"];
    if (e == "aprovado") resumo["aprovados"] = resumo["aprovados"].get<int>() + 1;
    else if (e == "reprovado") resumo["reprovados"] = resumo["reprovados"].get<int>() + 1;
    else if (e == "pulado") resumo["pulados"] = resumo["pulados"].get<int>() + 1;
    else resumo["pendentes"] = resumo["pendentes"].get<int>() + 1;
  }
  estado_["resumo"] = resumo;
  estado_["ambiente"]["fim"] = Agora();
  std::error_code erro;
  // Removes the case file from the POS directory; a missing file is ignored.
  fs::remove(Path(Caminho(sessao_["dir"].get<std::string>(), kArquivoDoCaso)), erro);
  Salvar();
  std::printf("\nResumo: %d aprovado(s), %d reprovado(s), %d pulado(s), %d pendente(s).\n", resumo["aprovados"].get<int>(),
              resumo["reprovados"].get<int>(), resumo["pulados"].get<int>(), resumo["pendentes"].get<int>());
}

int Execucao::Rodar() {
  try {
    for (json& r : estado_["casos"]) {
      if (r["estado"] != "pendente") continue;
      const Caso* c = BuscarCaso(casos_, r["id"].get<std::string>());
      // A case missing from the definitions throws an exception that Rodar does not catch.
      if (!c) throw std::runtime_error("Caso " + r["id"].get<std::string>() + " não existe mais na definição dos casos.");
      // Runs the case again for as long as the operator asks to repeat it.
      while (!RodarCaso(*c)) {
      }
    }
  } catch (const FimDaEntrada&) {
    return Parar();
  }
  Encerrar();
  GerarRelatorioDaSessao(saida_);
  const json& resumo = estado_["resumo"];
  // Skipped cases do not prevent approval; any failed or pending case does.
  return resumo["reprovados"].get<int>() == 0 && resumo["pendentes"].get<int>() == 0 ? kSaidaAprovado : kSaidaReprovado;
}

}  // namespace

json LerEstado(const std::string& saida) {
  const std::string caminho = Caminho(saida, "estado.json");
  json estado = json::parse(LerTudo(caminho), nullptr, false);
  // Both the list of cases and the session settings are required.
  if (!estado.is_object() || !estado.contains("casos") || !estado.contains("sessao"))
    throw std::runtime_error("Não há uma sessão de homologação em " + saida + " (estado.json ausente ou inválido).");
  return estado;
}

int IniciarSessao(const OpcoesDaSessao& o) {
  const std::vector<Caso> casos = CarregarCasos(o.casosDir);
  const std::vector<std::string> ids = SelecionarCasos(casos, o.casos);
  if (!o.acionador.empty()) DividirComando(o.acionador);  // refuses a bad one before anything is written
  std::error_code erro;
  // Errors here are ignored.
  fs::create_directories(Path(o.saida), erro);
  // An existing session is never overwritten.
  if (fs::exists(Path(Caminho(o.saida, "estado.json"))))
    throw std::runtime_error("Já existe uma sessão em " + o.saida + " (use continuar, ou outra --saida).");
  // bitness comes from the pointer size, so 8-byte pointers give 64; the POS executable's hash is
  // taken over its bytes, or left "" when there is none.
  json estado = {
      {"kit", {{"versao", kVersaoDoKit}, {"casos", ImpressaoDosCasos(casos)}}},
      {"vexa", {{"versao", kVersaoDoKit}, {"integracao", o.integracao}, {"bitness", static_cast<int>(sizeof(void*) * 8)},
                {"simulador", "simulador do Vexa"}}},
      {"pdv", {{"nome", ""}, {"versao", ""}, {"executavel_sha256", o.pdv.empty() ? "" : Sha256Hex(LerTudo(o.pdv))},
               {"cnpj_software_house", ""}}},
      {"ambiente", {{"so", SistemaOperacional()}, {"maquina", NomeDaMaquina()}, {"inicio", Agora()}, {"fim", ""},
                    {"operador", ""}, {"acionador", o.acionador}, {"sem_atestado", o.semAtestado}}},
      {"resumo", {{"aprovados", 0}, {"reprovados", 0}, {"pulados", 0}, {"pendentes", ids.size()}}},
      {"casos", json::array()},
      {"invariantes", json::array()},
      {"evidencias", json::array()},
      {"sessao", {{"integracao", o.integracao}, {"dir", o.dir}, {"casos_dir", o.casosDir}, {"acionador", o.acionador},
                  {"pdv", o.pdv}, {"servidor", o.servidor}, {"sem_atestado", o.semAtestado}, {"ao_vivo", o.mostrarAoVivo}}}};
  for (const std::string& id : ids) {
    const Caso* c = BuscarCaso(casos, id);
    estado["casos"].push_back({{"id", c->id}, {"titulo", c->titulo}, {"fontes", c->definicao.value("fontes", json::array())},
                               {"estado", "pendente"}, {"motivo_pulo", ""}, {"queda", ""}, {"tentativas", json::array()}});
  }
  // Read straight from standard input; at end of input the name stays "".
  if (o.interativo || PrecisaDeUmaPessoa(estado["sessao"])) {
    std::printf("Nome do operador: ");
    std::fflush(stdout);
    std::string operador;
    std::getline(std::cin, operador);
    estado["ambiente"]["operador"] = operador;
  }
  GravarAtomico(Caminho(o.saida, "estado.json"), estado.dump(2));
  // The state just written is the starting point; Execucao works out again whether a person is
  // needed.
  return Execucao(estado, o.saida, o.interativo).Rodar();
}

int ContinuarSessao(const std::string& saida, bool interativo) {
  // The saved state decides where each case resumes.
  return Execucao(LerEstado(saida), saida, interativo).Rodar();
}

namespace {

// The invariants over the whole session: each holds when it held in the
// last attempt of every case.
json InvariantesDaSessao(const json& estado) {
  json saida = json::array();
  for (const char* id : {"sem-pendencias", "sem-cobranca-dupla", "respostas-explicitas", "simulador"}) {
    bool ok = true;
    std::string detalhe, descricao;
    for (const json& c : estado["casos"]) {
      // Cases never attempted are skipped, and only the last attempt of each counts; an invariant
      // found nowhere holds, with an empty description.
      if (c["tentativas"].empty()) continue;
      for (const json& v : c["tentativas"].back()["verificacoes"])
        if (v.value("invariante", std::string()) == id) {
          descricao = v["descricao"];
          // Example: failures in C1 and C3 give "falhou em C1, C3".
          if (!v["resultado"].get<bool>()) ok = false, detalhe += (detalhe.empty() ? "" : ", ") + c["id"].get<std::string>();
        }
    }
    saida.push_back({{"id", id}, {"descricao", descricao}, {"resultado", ok},
                     {"detalhe", ok ? "" : "falhou em " + detalhe}});
  }
  return saida;
}

}  // namespace

int GerarRelatorioDaSessao(const std::string& saida) {
  json estado = LerEstado(saida);
  // Recomputed from the saved state each time and replacing the earlier list, so repeated runs do
  // not pile up sem-segredos entries.
  estado["invariantes"] = InvariantesDaSessao(estado);
  // The administrator password reaches the secret scan in memory only:
  // neither estado.json nor the report keeps it.
  json paraORelatorio = estado;
  {
    std::vector<std::string> ids;
    for (const json& c : estado["casos"]) ids.push_back(c["id"].get<std::string>());
    // The password goes only into the copy that is handed to GerarRelatorio.
    const std::string senha =
        SenhaDoAdministrador(CarregarCasos(estado["sessao"].value("casos_dir", std::string())), ids);
    if (!senha.empty()) paraORelatorio["ambiente"]["senha_administrador"] = senha;
  }
  const ResultadoDoRelatorio r = GerarRelatorio(paraORelatorio, U16(saida));
  json segredos = {{"id", "sem-segredos"}, {"descricao", "Nenhum segredo nas evidências"},
                   {"resultado", r.segredos.empty()}, {"detalhe", ""}};
  // Each secret found goes on its own line of the detail.
  for (const std::string& s : r.segredos) segredos["detalhe"] = segredos["detalhe"].get<std::string>() + s + "\n";
  estado["invariantes"].push_back(segredos);
  GravarAtomico(Caminho(saida, "estado.json"), estado.dump(2));
  std::printf("Relatório: %s\n", U8(r.html).c_str());
  for (const std::string& s : r.segredos) std::printf("Segredo encontrado: %s\n", s.c_str());
  // The exit code depends only on the secret scan.
  return r.segredos.empty() ? kSaidaAprovado : kSaidaReprovado;
}

}  // namespace vexa::homologacao
