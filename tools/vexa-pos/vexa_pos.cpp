// vexa-pos: a command-line POS that takes card payments through Vexa.
//
// It drives the library only through its public interface (<vexa/vexa.h>:
// the control, its companions and the event sink), on the provider
// simulator: realistic by default, scripted with --roteiro. Progress goes to
// standard error as it happens, the result text to standard output.
//
// Exit status: 0 approved or done; 1 denied (the denial on standard output)
// or a multi-card sale undone; 2 failed (the library's message on standard
// error, also for missing or invalid files); 64 wrong usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <vexa/vexa.h>

#include "common/TextUtils.h"
#include "common/zorTEFPaths.h"
#include "config/zorTEFConfig.h"
#include "engine/ConsultaProvedor.h"
#include "platform/Env.h"
#include "report/ReportComponent.h"
#include "simulator/RealisticProvider.h"
#include "simulator/Scenario.h"
#include "simulator/ScriptedProvider.h"
#include "simulator/Transcript.h"

namespace {

using namespace vexa::automation;
using vexa::U16;
using vexa::U8;

constexpr int kSaidaOk = 0;
constexpr int kSaidaNegada = 1;
constexpr int kSaidaFalha = 2;
constexpr int kSaidaUso = 64;

// Wrong usage: exit status 64 with the message and a hint.
struct ErroUso {
  std::string mensagem;
};
// A failure: exit status 2 with the message.
struct ErroFalha {
  std::string mensagem;
};

const char* const kAjuda = R"(Uso: vexa-pos [OPÇÕES] COMANDO [ARGUMENTOS]

Um PDV de linha de comando que recebe pagamentos com cartão pela Vexa, sobre o
simulador do provedor (realista por padrão; roteirizado com --roteiro).

Comandos:
  autenticar                         autentica o terminal com o provedor
  pagar VALOR [--parcelas N] [--credito|--debito|--crediario]
                                     um pagamento (crédito à vista por padrão)
  cancelar SENHA CONTROLE            cancela o pagamento CONTROLE (SENHA do administrador)
  reimprimir [--via todas|cliente|loja] [CONTROLE]
                                     reimprime um comprovante (padrão: o último)
  imprimir ARQ|-                     imprime o comprovante de ARQ (- = entrada padrão)
  exportar ARQ|- [--nome NOME] [--pdf|--txt]
                                     exporta o comprovante para o diretório de impressão
  pinpad cpf|telefone|senha          o que o cliente digitou no PIN pad
  retorno cliente|lojista ARQ|-      Bandeira, DataHora, Valor e NumeroControle de uma via
  multicartoes VALOR VALOR... [--parcelas N] [--credito|--debito|--crediario]
                                     uma venda paga com vários cartões
  interrompidas [--ciente ID]        lista as operações que não retornaram ao PDV (o programa
                                     foi encerrado no meio) e o que o provedor diz de cada uma;
                                     com --ciente, dá a operação ID como vista (sai da lista)
  config [mostrar|salvar ARQ]        mostra a configuração (segredos mascarados) ou a grava
  demo [--espera MS]                 uma venda completa de demonstração num diretório novo
  ajuda                              esta ajuda

Opções globais:
  --dir DIR             diretório do programa (tefConfig.ini, Log, comprovantes,
                        diário do simulador); padrão: o diretório do executável
  --config ARQ          arquivo de configuração (padrão: DIR/tefConfig.ini)
  --roteiro ARQ         modo roteirizado: o roteiro JSON do simulador
  --transcricao ARQ     grava cada chamada ao provedor em ARQ (JSON lines)
  --respostas ARQ       respostas do operador, uma por linha, na ordem
  --nao-interativo      pergunta sem resposta recebe resposta vazia; a confirmação
                        multicartões desfaz, a menos que --confirmar seja dado
  --confirmar           confirma a venda multicartões sem perguntar
  --modo-impressao imprimir|txt|pdf
                        o que a impressão automática faz (padrão: txt, exporta)
  --ajuda, -h           esta ajuda
  --versao              a versão da biblioteca

Toda operação com o provedor fica registrada em DIR/vexa-operacoes.diario até o seu
resultado chegar ao PDV. Se o vexa-pos for encerrado no meio de uma, o próximo comando
no mesmo DIR avisa (na saída de erro) com o valor, o que o provedor diz e o que fazer.

Valores: reais com vírgula ou ponto decimal, até 2 casas ("10,50" ou "10.50").
Saída: 0 aprovado ou feito; 1 negado (ou venda multicartões desfeita);
2 falha (mensagem na saída de erro); 64 uso incorreto.
)";

// --- text helpers ---------------------------------------------------------------

// Every line end (CR LF, lone CR, LF) as LF.
std::u16string ComLF(const std::u16string& texto) {
  return vexa::ReplaceAll(vexa::ReplaceAll(texto, u"\r\n", u"\n"), u"\r", u"\n");
}

// CR LF (and lone CR) to LF, for the terminal and files written from it.
std::string ParaTerminal(const std::u16string& texto) { return U8(ComLF(texto)); }

// Any line end to CR LF, the receipts' own line end; no UTF-8 byte order
// mark, no line end at the end.
std::u16string ParaRecibo(const std::string& bytes) {
  const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::u16string texto = vexa::ReplaceAll(ComLF(U16(bom ? bytes.substr(3) : bytes)), u"\n", u"\r\n");
  while (texto.size() >= 2 && texto.compare(texto.size() - 2, 2, u"\r\n") == 0) texto.resize(texto.size() - 2);
  return texto;
}

// At most the last four characters of a secret; short ones not at all.
std::string Mascarar(const std::u16string& segredo, bool mostrarFinal = true) {
  if (segredo.empty()) return "";
  if (!mostrarFinal || segredo.size() <= 8) return std::string(segredo.size(), '*');
  return std::string(segredo.size() - 4, '*') + U8(segredo.substr(segredo.size() - 4));
}

std::string LerArquivo(const std::string& caminho, const char* oque) {
  if (caminho == "-") {
    std::ostringstream os;
    os << std::cin.rdbuf();
    return os.str();
  }
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0)
    throw ErroFalha{std::string(oque) + " \"" + caminho + "\" não foi encontrado."};
  if (S_ISDIR(st.st_mode)) throw ErroFalha{std::string(oque) + " \"" + caminho + "\" é um diretório."};
  std::ifstream in(caminho, std::ios::binary);
  if (!in) throw ErroFalha{std::string(oque) + " \"" + caminho + "\" não pode ser lido."};
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

bool ArquivoExiste(const std::string& caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DiretorioExiste(const std::string& caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SemBarraFinal(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The real directory of this executable (not the one --dir pretends), for
// the shipped template.
std::string DiretorioDoExecutavel() {
  const std::u16string dir = vexa::ExtractFilePath(vexa::platform::DefaultEnv()->ExecutablePath());
  return dir.empty() ? "." : SemBarraFinal(U8(dir));
}

// --- amounts and numbers ----------------------------------------------------------

// "10,50", "10.50", "10", "0,5": digits, then at most one decimal separator
// (comma or point) with one or two digits. Greater than zero, at most
// 999.999.999,99. Anything else is wrong usage.
double LerValor(const std::string& texto) {
  const std::string erro = "Valor inválido: \"" + texto +
                           "\". Use reais com vírgula ou ponto decimal e até 2 casas, maior que zero (ex.: 10,50).";
  size_t i = 0;
  std::int64_t inteiros = 0;
  size_t digitos = 0;
  while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
    if (digitos >= 9) throw ErroUso{erro};
    inteiros = inteiros * 10 + (texto[i] - '0');
    ++i;
    ++digitos;
  }
  if (digitos == 0) throw ErroUso{erro};
  std::int64_t centavos = 0;
  if (i < texto.size()) {
    if (texto[i] != ',' && texto[i] != '.') throw ErroUso{erro};
    ++i;
    size_t casas = 0;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
      if (++casas > 2) throw ErroUso{erro};
      centavos = centavos * 10 + (texto[i] - '0');
      ++i;
    }
    if (casas == 0 || i != texto.size()) throw ErroUso{erro};
    if (casas == 1) centavos *= 10;
  }
  std::int64_t total = inteiros * 100 + centavos;
  if (total <= 0) throw ErroUso{erro};
  return static_cast<double>(total) / 100.0;
}

int LerInteiro(const std::string& texto, const std::string& opcao, int minimo, int maximo) {
  bool ok = !texto.empty() && texto.size() <= 9;
  for (char c : texto) ok = ok && c >= '0' && c <= '9';
  int v = ok ? std::atoi(texto.c_str()) : 0;
  if (!ok || v < minimo || v > maximo)
    throw ErroUso{"Valor inválido para " + opcao + ": \"" + texto + "\" (use um número de " + std::to_string(minimo) +
                  " a " + std::to_string(maximo) + ")."};
  return v;
}

std::string TextoValor(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// --- the command line ------------------------------------------------------------------

struct Opcoes {
  std::optional<std::string> dir;
  std::optional<std::string> config;
  std::optional<std::string> roteiro;
  std::optional<std::string> transcricao;
  std::optional<std::string> respostas;
  bool naoInterativo = false;
  bool confirmar = false;
  std::string modoImpressao = "txt";
  bool ajuda = false;
  bool versao = false;
  // Command options.
  std::optional<std::string> parcelas;
  std::optional<TPagamento> pagamento;
  std::optional<std::string> via;
  std::optional<std::string> nome;
  std::optional<TmodoExportacao> formato;
  std::optional<std::string> espera;
  std::optional<std::string> ciente;
  std::vector<std::string> argumentos;  // the command and its positional arguments
  std::vector<std::string> opcoesDeComando;
  // pagar and multicartoes: the amounts and --parcelas, read before the
  // library is touched.
  std::vector<double> valores;
  int numeroParcelas = 1;
  // demo: --espera, read before any directory is made.
  int esperaMs = 300;
};

Opcoes LerLinhaDeComando(int argc, char** argv) {
  Opcoes o;
  bool soPosicionais = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (soPosicionais || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      if (!soPosicionais && a == "-h") {
        o.ajuda = true;
        continue;
      }
      o.argumentos.push_back(a);
      continue;
    }
    if (a == "--") {
      soPosicionais = true;
      continue;
    }
    std::string nome = a;
    std::optional<std::string> valorInline;
    if (size_t igual = a.find('='); igual != std::string::npos) {
      nome = a.substr(0, igual);
      valorInline = a.substr(igual + 1);
    }
    auto valor = [&]() -> std::string {
      if (valorInline) return *valorInline;
      if (i + 1 >= argc) throw ErroUso{"A opção " + nome + " precisa de um valor."};
      return argv[++i];
    };
    auto semValor = [&] {
      if (valorInline) throw ErroUso{"A opção " + nome + " não aceita valor."};
    };
    auto tipo = [&](TPagamento t) {
      semValor();
      if (o.pagamento && *o.pagamento != t)
        throw ErroUso{"Use só uma de --credito, --debito e --crediario."};
      o.pagamento = t;
      o.opcoesDeComando.push_back(nome);
    };
    if (nome == "--dir") o.dir = valor();
    else if (nome == "--config") o.config = valor();
    else if (nome == "--roteiro") o.roteiro = valor();
    else if (nome == "--transcricao") o.transcricao = valor();
    else if (nome == "--respostas") o.respostas = valor();
    else if (nome == "--nao-interativo") semValor(), o.naoInterativo = true;
    else if (nome == "--confirmar") semValor(), o.confirmar = true;
    else if (nome == "--modo-impressao") {
      o.modoImpressao = valor();
      if (o.modoImpressao != "imprimir" && o.modoImpressao != "txt" && o.modoImpressao != "pdf")
        throw ErroUso{"Valor inválido para --modo-impressao: \"" + o.modoImpressao + "\" (use imprimir, txt ou pdf)."};
    } else if (nome == "--ajuda" || nome == "--help") semValor(), o.ajuda = true;
    else if (nome == "--versao") semValor(), o.versao = true;
    else if (nome == "--parcelas") o.parcelas = valor(), o.opcoesDeComando.push_back(nome);
    else if (nome == "--credito") tipo(pgCredito);
    else if (nome == "--debito") tipo(pgDebito);
    else if (nome == "--crediario") tipo(pgCrediario);
    else if (nome == "--via") o.via = valor(), o.opcoesDeComando.push_back(nome);
    else if (nome == "--nome") o.nome = valor(), o.opcoesDeComando.push_back(nome);
    else if (nome == "--pdf" || nome == "--txt") {
      semValor();
      TmodoExportacao f = nome == "--pdf" ? mePDF : meTXT;
      if (o.formato && *o.formato != f) throw ErroUso{"Use só uma de --pdf e --txt."};
      o.formato = f;
      o.opcoesDeComando.push_back(nome);
    } else if (nome == "--espera") o.espera = valor(), o.opcoesDeComando.push_back(nome);
    else if (nome == "--ciente") o.ciente = valor(), o.opcoesDeComando.push_back(nome);
    else throw ErroUso{"Opção desconhecida: " + nome + "."};
  }
  return o;
}

// The command options each command accepts.
void ConferirOpcoes(const Opcoes& o, const std::string& comando, std::vector<std::string> aceitas) {
  for (const std::string& op : o.opcoesDeComando) {
    bool ok = false;
    for (const std::string& a : aceitas) ok = ok || a == op;
    if (!ok) throw ErroUso{"A opção " + op + " não se aplica ao comando " + comando + "."};
  }
}

void ConferirArgumentos(const Opcoes& o, size_t minimo, size_t maximo, const std::string& uso) {
  size_t n = o.argumentos.size() - 1;
  if (n < minimo || n > maximo) throw ErroUso{"Uso: vexa-pos " + uso};
}

// --- the operator ------------------------------------------------------------------------

const char16_t kConfirmacaoMultiCartoes[] = u"Transações Aprovadas.";

// Answers the library's questions: from the answers file first, then at the
// terminal when there is one (and --nao-interativo was not given), else with
// an empty answer. The multi-card confirmation is answered "1" at once with
// --confirmar.
class Operador {
 public:
  Operador(const Opcoes& o) : confirmar_(o.confirmar) {
    interativo_ = !o.naoInterativo && ::isatty(STDIN_FILENO) == 1;
    if (o.respostas) {
      std::string conteudo = LerArquivo(*o.respostas, "O arquivo de respostas");
      std::istringstream in(conteudo);
      std::string linha;
      while (std::getline(in, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        respostas_.push_back(linha);
      }
    }
  }

  std::u16string Perguntar(const std::u16string& pergunta) {
    if (pergunta.rfind(kConfirmacaoMultiCartoes, 0) == 0) {
      perguntouConfirmacao_ = true;
      std::u16string r;
      if (confirmar_) {
        std::fprintf(stderr, "? %s\n", ParaTerminal(pergunta).c_str());
        r = u"1";
      } else {
        r = Resposta(pergunta);
      }
      confirmou_ = vexa::Trim(r) == u"1";
      std::fprintf(stderr, "%s\n", confirmou_ ? "Resposta: 1 (confirmar)" : "Resposta: desfazer");
      return r;
    }
    return Resposta(pergunta);
  }

  bool Confirmar(const std::u16string& mensagem) {
    if (confirmar_) return true;
    return vexa::Trim(Resposta(mensagem + u"\r\n1-OK 2-Cancelar")) == u"1";
  }

  bool PerguntouConfirmacao() const { return perguntouConfirmacao_; }
  bool Confirmou() const { return confirmou_; }

 private:
  std::u16string Resposta(const std::u16string& pergunta) {
    std::fprintf(stderr, "? %s\n", ParaTerminal(pergunta).c_str());
    if (!respostas_.empty()) {
      const std::u16string r = U16(respostas_.front());
      respostas_.pop_front();
      // Card numbers and security codes are shown as the transcript shows them.
      std::fprintf(stderr, "> %s\n", vexa::sim::RespostaMascarada(pergunta, r).c_str());
      return r;
    }
    if (interativo_) {
      std::fprintf(stderr, "> ");
      std::fflush(stderr);
      std::string linha;
      if (std::getline(std::cin, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        return U16(linha);
      }
      std::fprintf(stderr, "\n");
      interativo_ = false;
    }
    std::fprintf(stderr, "> (sem resposta)\n");
    return u"";
  }

  bool interativo_ = false;
  bool confirmar_ = false;
  std::deque<std::string> respostas_;
  bool perguntouConfirmacao_ = false;
  bool confirmou_ = false;
};

// The library's events: progress to standard error, questions to the operator.
class Eventos : public IzorVexaEvents {
 public:
  explicit Eventos(Operador& operador) : operador_(operador) {}
  HResult OnProgress(const std::u16string& aMessage) override {
    std::fprintf(stderr, "%s\n", ParaTerminal(aMessage).c_str());
    std::fflush(stderr);
    return kS_OK;
  }
  HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) override {
    aParametro = operador_.Perguntar(aMensagem);
    return kS_OK;
  }

 private:
  Operador& operador_;
};

// The real Env with the host program directory placed in --dir and the
// library's own dialogs routed to the same operator.
class PosEnv : public vexa::platform::EnvWrapper {
 public:
  PosEnv(vexa::platform::Env* alvo, std::optional<std::u16string> dir, Operador& operador)
      : EnvWrapper(alvo), dir_(std::move(dir)), operador_(operador) {}
  std::u16string ExecutablePath() override {
    return dir_ ? *dir_ + u"/vexa-pos" : EnvWrapper::ExecutablePath();
  }
  bool InputBox(const std::u16string&, const std::u16string& prompt, std::u16string& value) override {
    value = operador_.Perguntar(prompt);
    return true;
  }
  bool ConfirmOkCancel(const std::u16string& message) override { return operador_.Confirmar(message); }

 private:
  std::optional<std::u16string> dir_;
  Operador& operador_;
};

// --- the session: provider, control, configuration -----------------------------------------

// Opens the transcript for appending (creating it, as its first line would)
// so that a place where it cannot be written is named before any call.
void ConferirTranscricao(const std::string& caminho) {
  const std::string erro = "Não foi possível gravar a transcrição em \"" + caminho + "\": ";
  if (DiretorioExiste(caminho)) throw ErroFalha{erro + "é um diretório."};
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const int codigo = errno;
  const size_t barra = caminho.find_last_of('/');
  const std::string diretorio = barra == std::string::npos ? "." : barra == 0 ? "/" : caminho.substr(0, barra);
  if (codigo == ENOENT && !DiretorioExiste(diretorio))
    throw ErroFalha{erro + "o diretório \"" + diretorio + "\" não existe."};
  throw ErroFalha{erro + std::strerror(codigo) + "."};
}

class Sessao {
 public:
  Sessao(const Opcoes& o, std::string dir) : opcoes_(o), dir_(std::move(dir)) {}

  void InstalarProvedor() {
    if (opcoes_.roteiro) {
      roteirizado_ = std::make_unique<vexa::sim::ScriptedProvider>();
      LerArquivo(*opcoes_.roteiro, "O roteiro");  // a clear message for a missing file
      try {
        vexa::sim::CarregarRoteiro(U16(*opcoes_.roteiro), *roteirizado_);
      } catch (const vexa::sim::ERoteiroInvalido& e) {
        throw ErroFalha{e.what()};
      }
      provedor_ = roteirizado_.get();
    } else {
      vexa::sim::ConfiguracaoSimulador cfg;
      std::string arquivo = dir_ + "/vexa-simulador.json";
      if (ArquivoExiste(arquivo)) {
        try {
          cfg = vexa::sim::LerConfiguracaoSimulador(U16(arquivo));
        } catch (const vexa::sim::ERoteiroInvalido& e) {
          throw ErroFalha{e.what()};
        }
      }
      realista_ = std::make_unique<vexa::sim::RealisticProvider>(cfg);
      provedor_ = realista_.get();
      consulta_ = std::make_unique<vexa::ScopedConsultaProvedor>(realista_.get());
    }
    if (opcoes_.transcricao) {
      ConferirTranscricao(*opcoes_.transcricao);
      transcricao_ = std::make_unique<vexa::sim::TranscriptFactory>(*provedor_, U16(*opcoes_.transcricao));
      provedor_ = transcricao_.get();
    }
    escopo_ = std::make_unique<vexa::sim::ScopedProvider>(provedor_);
  }

  void CriarControle(Operador& operador) {
    Checar(CozorVexa::Create(controle_));
    Checar(controle_->Advise(std::make_shared<Eventos>(operador)));
    Checar(controle_->get_Config(config_));
    Checar(controle_->get_Impressao(impressao_));
    Checar(controle_->get_Cartao(cartao_));
    Checar(controle_->get_MultiTef(multi_));
    Checar(CozorVexaOperacoes::Create(controle_, operacoes_));
  }

  // Turns a failed call into ErroFalha with the library's message (the
  // authentication key, should it appear, masked).
  void Checar(HResult status) {
    if (Succeeded(status)) return;
    TErrorRecord erro;
    std::u16string msg = GetErrorRecord(erro) ? erro.Description : u"falha sem descrição";
    std::u16string chave;
    if (config_ && Succeeded(config_->get_ChaveAutenticacao(chave)) && chave.size() >= 4)
      msg = vexa::ReplaceAll(msg, chave, U16(Mascarar(chave)));
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "%08X", static_cast<unsigned>(status));
    throw ErroFalha{U8(msg) + (status == kE_UNEXPECTED ? "" : std::string(" (código 0x") + codigo + ")")};
  }

  void CarregarConfiguracao() {
    Checar(controle_->LoadConfig(opcoes_.config ? U16(*opcoes_.config) : u""));
    AplicarModoImpressao();
  }

  void AplicarModoImpressao() {
    if (opcoes_.modoImpressao == "imprimir") {
      Checar(impressao_->put_ModoImpressao(miImprimir));
    } else {
      Checar(impressao_->put_ModoImpressao(miExportar));
      Checar(impressao_->put_ModoExportacao(opcoes_.modoImpressao == "pdf" ? mePDF : meTXT));
    }
  }

  // Authenticates; the provider's refusal (any answer but "Sucesso", which
  // the library reports only as a progress message) is a failure.
  void Autenticar() {
    std::fprintf(stderr, "Autenticando o terminal...\n");
    Checar(controle_->Autenticar());
    std::u16string resposta;
    Checar(controle_->get_MensagemIteracao(resposta));
    if (resposta != u"Sucesso")
      throw ErroFalha{"Autenticação recusada pelo provedor: " +
                      (resposta.empty() ? std::string("(sem mensagem)") : ParaTerminal(resposta))};
  }

  // When the template is the default one in DIR/Impressao and is missing,
  // puts the template shipped with vexa-pos there.
  void GarantirModelo() {
    std::u16string modelo;
    Checar(impressao_->get_ModeloRtm(modelo));
    std::string m = U8(vexa::ReplaceAll(modelo, u"\\", u"/"));
    std::string padrao = dir_ + "/Impressao/tef.rtm";
    if (m != padrao || ArquivoExiste(m)) return;
    std::string origem = DiretorioDoExecutavel() + "/Impressao/tef.rtm";
    if (!ArquivoExiste(origem)) return;  // the library reports the missing template itself
    std::string conteudo = LerArquivo(origem, "O modelo");
    ::mkdir((dir_ + "/Impressao").c_str(), 0755);
    std::ofstream out(padrao, std::ios::binary);
    out << conteudo;
    if (!out.flush()) throw ErroFalha{"Não foi possível copiar o modelo de comprovante para " + padrao + "."};
    std::fprintf(stderr, "Modelo de comprovante copiado para %s\n", padrao.c_str());
  }

  // Where automatic printing exported the receipt of `texto`, when it did.
  void InformarExportacaoAutomatica(const std::u16string& texto) {
    VariantBool automatica = kVariantFalse;
    Checar(impressao_->get_ImpressaoAutomatica(automatica));
    if (automatica == kVariantFalse || opcoes_.modoImpressao == "imprimir") return;
    std::string caminho = CaminhoExportado(texto, u"", opcoes_.modoImpressao == "pdf" ? mePDF : meTXT);
    if (!caminho.empty() && ArquivoExiste(caminho))
      std::fprintf(stderr, "Comprovante exportado em %s\n", caminho.c_str());
  }

  // The file Exportar writes for `texto` and `nome`: the print directory,
  // the name or the receipt's control number, the format's extension.
  std::string CaminhoExportado(const std::u16string& texto, const std::u16string& nome, TmodoExportacao formato) {
    std::u16string diretorio;
    Checar(impressao_->get_DiretorioImpressao(diretorio));
    std::u16string base = nome;
    if (base.empty()) {
      std::shared_ptr<IRetornoCliente> cliente;
      std::shared_ptr<IRetornoLojista> lojista;
      if (Succeeded(controle_->GetRetornoCliente(texto, cliente)) && cliente) cliente->get_NumeroControle(base);
      if (base.empty() && Succeeded(controle_->GetRetornoLojista(texto, lojista)) && lojista)
        lojista->get_NumeroControle(base);
      TErrorRecord descartado;
      GetErrorRecord(descartado);
      if (base.empty()) return "";
    }
    return U8(diretorio + base + (formato == mePDF ? u".pdf" : u".txt"));
  }

  IzorVexaControl& Controle() { return *controle_; }
  IzorTefConfig& Config() { return *config_; }
  IzorTefImpressao& Impressao() { return *impressao_; }
  IzorTefCartao& Cartao() { return *cartao_; }
  IzorTefMultiTef& Multi() { return *multi_; }
  IzorVexaOperacoes& Operacoes() { return *operacoes_; }
  const std::string& Dir() const { return dir_; }

 private:
  const Opcoes& opcoes_;
  std::string dir_;
  std::unique_ptr<vexa::sim::ScriptedProvider> roteirizado_;
  std::unique_ptr<vexa::sim::RealisticProvider> realista_;
  std::unique_ptr<vexa::sim::TranscriptFactory> transcricao_;
  vexa::cappta::ICapptaFactory* provedor_ = nullptr;
  std::unique_ptr<vexa::sim::ScopedProvider> escopo_;
  std::unique_ptr<vexa::ScopedConsultaProvedor> consulta_;
  std::shared_ptr<IzorVexaControl> controle_;
  std::shared_ptr<IzorTefConfig> config_;
  std::shared_ptr<IzorTefImpressao> impressao_;
  std::shared_ptr<IzorTefCartao> cartao_;
  std::shared_ptr<IzorTefMultiTef> multi_;
  std::shared_ptr<IzorVexaOperacoes> operacoes_;
};

// --- results ------------------------------------------------------------------------------

// A result text is a denial when it reads "code,reason" and holds no copy.
bool Negada(const std::u16string& texto) {
  if (vexa::ContainsText(texto, u"VIA CLIENTE") || vexa::ContainsText(texto, u"VIA LOJISTA")) return false;
  size_t i = 0;
  if (i < texto.size() && texto[i] == u'-') ++i;
  size_t inicio = i;
  while (i < texto.size() && texto[i] >= u'0' && texto[i] <= u'9') ++i;
  return i > inicio && i < texto.size() && texto[i] == u',';
}

// Prints a result text: the receipt (exit 0) or the denial (exit 1).
int MostrarResultado(const std::u16string& texto) {
  std::string s = ParaTerminal(texto);
  std::fwrite(s.data(), 1, s.size(), stdout);
  if (!s.empty() && s.back() != '\n') std::fputc('\n', stdout);
  if (Negada(texto)) {
    std::fprintf(stderr, "Operação negada.\n");
    return kSaidaNegada;
  }
  std::fprintf(stderr, "Operação aprovada.\n");
  return kSaidaOk;
}

// Bandeira, DataHora, Valor and NumeroControle of a copy, in this order.
template <class Retorno>
std::array<std::string, 4> CamposDaVia(Sessao& s, Retorno& r) {
  std::u16string campos[4];
  s.Checar(r.get_Bandeira(campos[0]));
  s.Checar(r.get_DataHora(campos[1]));
  s.Checar(r.get_Valor(campos[2]));
  s.Checar(r.get_NumeroControle(campos[3]));
  return {U8(campos[0]), U8(campos[1]), U8(campos[2]), U8(campos[3])};
}

TPagamento Pagamento(const Opcoes& o) { return o.pagamento.value_or(pgCredito); }

const char* NomePagamento(TPagamento p) {
  switch (p) {
    case pgDebito: return "débito";
    case pgCrediario: return "crediário";
    default: return "crédito";
  }
}

// --- operations left open ------------------------------------------------------------------

std::string DescreverOperacao(const TOperacaoInterrompida& op) {
  std::string oque;
  if (op.Tipo == u"pagamento")
    oque = "Pagamento de R$ " + TextoValor(op.Valor) + " no " + NomePagamento(static_cast<TPagamento>(op.Forma)) +
           " em " + std::to_string(op.Parcelas) + " parcela(s)";
  else if (op.Tipo == u"cancelamento") oque = "Cancelamento do pagamento " + U8(op.Original);
  else if (op.Tipo == u"multicartoes") oque = "Venda multicartões (aprovados: R$ " + TextoValor(op.Valor) + ")";
  else if (op.Tipo == u"reimpressao") oque = "Reimpressão de comprovante";
  else if (op.Tipo == u"pinpad") oque = "Leitura do PIN pad";
  else oque = "Operação \"" + U8(op.Tipo) + "\"";
  return oque + ", iniciada em " + U8(op.Inicio) + " (processo " + std::to_string(op.Processo) + ")";
}

// What the provider's state means and what the operator should do, with
// the exact commands.
std::string OQueFazer(const TOperacaoInterrompida& op) {
  const std::string controle = op.NumeroControle.empty() ? "CONTROLE" : U8(op.NumeroControle);
  const std::string& e = U8(op.EstadoNoProvedor);
  if (op.Tipo == u"reimpressao" || op.Tipo == u"pinpad")
    return "Nada foi cobrado por esta operação; repita-a se ainda for necessária.";
  if (op.Tipo == u"cancelamento") {
    if (e == "confirmada")
      return "O provedor fez o cancelamento (estorno " + controle + "): o valor foi devolvido. Para o comprovante: "
             "vexa-pos reimprimir " + controle;
    if (e == "nao-encontrada")
      return "O provedor não fez o cancelamento: o pagamento continua cobrado. Para cancelar: "
             "vexa-pos cancelar SENHA " + U8(op.Original);
    return "Reimprima o último comprovante (vexa-pos reimprimir) para saber se o cancelamento foi feito; se não foi: "
           "vexa-pos cancelar SENHA " + U8(op.Original);
  }
  if (e == "confirmada")
    return "O provedor confirmou: o valor FOI cobrado. Reimprima o comprovante (vexa-pos reimprimir " + controle +
           ") e mantenha a venda, ou cancele-a (vexa-pos cancelar SENHA " + controle + ").";
  if (e == "pendente")
    return "Aprovado, mas ainda não confirmado: a próxima operação com o provedor perguntará se deve confirmá-lo (1) "
           "ou desfazê-lo (2). Para manter a venda, responda 1 e reimprima o comprovante (vexa-pos reimprimir " +
           controle + "); para não cobrar, responda 2.";
  if (e == "desfeita") return "O provedor desfez o pagamento: nada foi cobrado. Refaça a venda se ainda for necessária.";
  if (e == "cancelada") return "O pagamento foi cobrado e depois cancelado: nada foi cobrado no fim.";
  if (e == "nao-encontrada")
    return "O provedor não tem este pagamento: nada foi cobrado. Refaça a venda se ainda for necessária.";
  return "O provedor não pôde ser consultado. Reimprima o último comprovante (vexa-pos reimprimir) para saber se foi "
         "aprovado; se foi, mantenha a venda ou cancele-a (vexa-pos cancelar SENHA CONTROLE).";
}

void MostrarInterrompida(std::FILE* saida, const TOperacaoInterrompida& op) {
  std::fprintf(saida, "- %s\n", DescreverOperacao(op).c_str());
  std::fprintf(saida, "  Id: %s\n", U8(op.Id).c_str());
  if (!op.Referencia.empty()) std::fprintf(saida, "  Referência: %s\n", U8(op.Referencia).c_str());
  if (!op.NumeroControle.empty()) std::fprintf(saida, "  Número de controle: %s\n", U8(op.NumeroControle).c_str());
  std::fprintf(saida, "  No provedor: %s\n", U8(op.EstadoNoProvedor).c_str());
  std::fprintf(saida, "  O que fazer: %s\n", OQueFazer(op).c_str());
  std::fprintf(saida, "  Depois: vexa-pos interrompidas --ciente %s\n", U8(op.Id).c_str());
}

// Before any other command: the operations that never returned, on
// standard error.
void AvisarInterrompidas(Sessao& s) {
  std::vector<TOperacaoInterrompida> ops;
  s.Checar(s.Operacoes().OperacoesInterrompidas(ops));
  if (ops.empty()) return;
  std::fprintf(stderr, "ATENÇÃO: %zu operação(ões) não retornaram ao PDV (o programa foi encerrado no meio):\n",
               ops.size());
  for (const auto& op : ops) MostrarInterrompida(stderr, op);
  std::fflush(stderr);
}

int CmdInterrompidas(Sessao& s, const Opcoes& o) {
  if (o.ciente) {
    s.Checar(s.Operacoes().ReconhecerOperacaoInterrompida(U16(*o.ciente)));
    std::printf("Operação %s registrada como ciente.\n", o.ciente->c_str());
    return kSaidaOk;
  }
  std::vector<TOperacaoInterrompida> ops;
  s.Checar(s.Operacoes().OperacoesInterrompidas(ops));
  if (ops.empty()) std::printf("Nenhuma operação interrompida.\n");
  for (const auto& op : ops) MostrarInterrompida(stdout, op);
  return kSaidaOk;
}

// --- commands -----------------------------------------------------------------------------

int CmdAutenticar(Sessao& s) {
  s.CarregarConfiguracao();
  s.Autenticar();
  std::u16string msg;
  s.Checar(s.Controle().get_MensagemIteracao(msg));
  std::printf("Terminal autenticado.%s%s\n", msg.empty() ? "" : " ", ParaTerminal(msg).c_str());
  return kSaidaOk;
}

int CmdPagar(Sessao& s, const Opcoes& o) {
  const double valor = o.valores[0];
  const int parcelas = o.numeroParcelas;
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Pagamento de R$ %s no %s em %d parcela(s)...\n", TextoValor(valor).c_str(),
               NomePagamento(Pagamento(o)), parcelas);
  std::u16string texto;
  s.Checar(s.Controle().Pagar(valor, parcelas, Pagamento(o), texto));
  int rc = MostrarResultado(texto);
  if (rc == kSaidaOk) {
    std::u16string controle;
    s.Checar(s.Controle().get_UltimoNumeroControle(controle));
    if (!controle.empty()) std::fprintf(stderr, "Número de controle: %s\n", U8(controle).c_str());
    s.InformarExportacaoAutomatica(texto);
  }
  return rc;
}

int CmdCancelar(Sessao& s, const Opcoes& o) {
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Cancelando o pagamento %s...\n", o.argumentos[2].c_str());
  std::u16string texto;
  s.Checar(s.Controle().Cancelar(U16(o.argumentos[1]), U16(o.argumentos[2]), texto));
  int rc = MostrarResultado(texto);
  if (rc == kSaidaOk) s.InformarExportacaoAutomatica(texto);
  return rc;
}

int CmdReimprimir(Sessao& s, const Opcoes& o) {
  TVia via = vTodasVias;
  if (o.via) {
    if (*o.via == "todas") via = vTodasVias;
    else if (*o.via == "cliente") via = vCliente;
    else if (*o.via == "loja") via = vLoja;
    else throw ErroUso{"Valor inválido para --via: \"" + *o.via + "\" (use todas, cliente ou loja)."};
  }
  std::u16string controle = o.argumentos.size() > 1 ? U16(o.argumentos[1]) : u"";
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Reimprimindo %s...\n",
               controle.empty() ? "o último comprovante" : ("o comprovante " + U8(controle)).c_str());
  std::u16string texto;
  s.Checar(s.Controle().Reimprimir(via, controle, texto));
  return MostrarResultado(texto);
}

int CmdImprimir(Sessao& s, const Opcoes& o) {
  std::u16string texto = ParaRecibo(LerArquivo(o.argumentos[1], "O arquivo do comprovante"));
  s.CarregarConfiguracao();
  s.GarantirModelo();
  std::u16string impressora;
  s.Checar(s.Impressao().get_NomeImpressora(impressora));
  if (texto.empty()) {
    std::printf("Comprovante vazio: nada a imprimir.\n");
    return kSaidaOk;
  }
  s.Checar(s.Controle().Imprimir(texto));
  std::printf("Comprovante enviado para a impressora %s.\n", impressora.empty() ? "padrão" : U8(impressora).c_str());
  return kSaidaOk;
}

int CmdExportar(Sessao& s, const Opcoes& o) {
  std::u16string texto = ParaRecibo(LerArquivo(o.argumentos[1], "O arquivo do comprovante"));
  TmodoExportacao formato = o.formato.value_or(meTXT);
  std::u16string nome = o.nome ? U16(*o.nome) : u"";
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Checar(s.Impressao().put_ModoExportacao(formato));
  s.Checar(s.Controle().Exportar(texto, nome));
  std::string caminho = s.CaminhoExportado(texto, nome, formato);
  if (!caminho.empty() && ArquivoExiste(caminho)) {
    std::printf("%s\n", caminho.c_str());
  } else {
    std::u16string dir;
    s.Checar(s.Impressao().get_DiretorioImpressao(dir));
    std::printf("Comprovante exportado para o diretório %s\n", U8(dir).c_str());
  }
  return kSaidaOk;
}

int CmdPinPad(Sessao& s, const Opcoes& o) {
  const std::string& dado = o.argumentos[1];
  TInformacaoPinPad tipo;
  if (dado == "cpf") tipo = inCPF;
  else if (dado == "telefone") tipo = inTelefone;
  else if (dado == "senha") tipo = inSenha;
  else throw ErroUso{"Dado do PIN pad inválido: \"" + dado + "\" (use cpf, telefone ou senha)."};
  s.CarregarConfiguracao();
  s.Autenticar();
  std::fprintf(stderr, "Aguardando o cliente digitar no PIN pad...\n");
  std::u16string valor;
  s.Checar(s.Controle().InformacaoPinPad(tipo, valor));
  std::printf("%s\n", U8(valor).c_str());
  return kSaidaOk;
}

int CmdRetorno(Sessao& s, const Opcoes& o) {
  const std::string& via = o.argumentos[1];
  if (via != "cliente" && via != "lojista")
    throw ErroUso{"Via inválida: \"" + via + "\" (use cliente ou lojista)."};
  std::u16string texto = ParaRecibo(LerArquivo(o.argumentos[2], "O arquivo do comprovante"));
  std::array<std::string, 4> campos;
  if (via == "cliente") {
    std::shared_ptr<IRetornoCliente> r;
    s.Checar(s.Controle().GetRetornoCliente(texto, r));
    campos = CamposDaVia(s, *r);
  } else {
    std::shared_ptr<IRetornoLojista> r;
    s.Checar(s.Controle().GetRetornoLojista(texto, r));
    campos = CamposDaVia(s, *r);
  }
  std::printf("Bandeira=%s\nDataHora=%s\nValor=%s\nNumeroControle=%s\n", campos[0].c_str(), campos[1].c_str(),
              campos[2].c_str(), campos[3].c_str());
  return kSaidaOk;
}

int CmdMultiCartoes(Sessao& s, const Opcoes& o, Operador& operador) {
  const std::vector<double>& valores = o.valores;
  const int parcelas = o.numeroParcelas;
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Venda multicartões com %zu cartões...\n", valores.size());
  s.Checar(s.Multi().Iniciar(static_cast<std::int32_t>(valores.size())));
  // Ends the session undoing what was approved, when a card did not go through.
  auto desfazer = [&] {
    std::fprintf(stderr, "Desfazendo os pagamentos aprovados da venda...\n");
    HResult st = s.Multi().CancelarPagamentos();
    if (Failed(st)) {
      TErrorRecord erro;
      GetErrorRecord(erro);
      std::fprintf(stderr, "Erro ao desfazer os pagamentos: %s\n", U8(erro.Description).c_str());
    }
  };
  for (size_t i = 0; i < valores.size(); ++i) {
    std::fprintf(stderr, "Cartão %zu de %zu: R$ %s\n", i + 1, valores.size(), TextoValor(valores[i]).c_str());
    std::u16string texto;
    HResult st = s.Controle().Pagar(valores[i], parcelas, Pagamento(o), texto);
    if (Failed(st)) {
      try {
        s.Checar(st);
      } catch (const ErroFalha&) {
        if (!operador.PerguntouConfirmacao()) desfazer();
        throw;
      }
    }
    std::printf("== Cartão %zu de %zu\n", i + 1, valores.size());
    if (MostrarResultado(texto) != kSaidaOk) {
      desfazer();
      std::printf("Venda multicartões desfeita: o cartão %zu foi negado.\n", i + 1);
      return kSaidaNegada;
    }
  }
  if (operador.Confirmou()) {
    std::printf("Pagamentos confirmados.\n");
    return kSaidaOk;
  }
  std::printf("Pagamentos desfeitos.\n");
  return kSaidaNegada;
}

// The file that SaveConfig writes for `destino`, by the library's rules. A
// name with a directory part must be that very file: a directory, or a
// directory that does not exist, is refused here, since the rules would
// then write another file (the program's own tefConfig.ini among them). A
// name without a directory goes where the rules put it (the working
// directory when the file is there, else the program directory).
std::string ArquivoParaSalvar(const std::string& destino) {
  auto* env = vexa::platform::CurrentEnv();
  if (DiretorioExiste(destino)) throw ErroFalha{"\"" + destino + "\" é um diretório; informe o nome do arquivo."};
  const std::u16string escolhido = env->FullPath(vexa::ResolverArquivoConfig(U16(destino)));
  const size_t barra = destino.find_last_of("/\\");
  if (barra != std::string::npos) {
    const std::string diretorio = barra == 0 ? destino.substr(0, 1) : destino.substr(0, barra);
    if (!DiretorioExiste(diretorio)) throw ErroFalha{"O diretório \"" + diretorio + "\" não existe."};
    if (escolhido != env->FullPath(vexa::ReplaceAll(U16(destino), u"\\", u"/")))
      throw ErroFalha{"A configuração seria gravada em \"" + U8(escolhido) + "\", não em \"" + destino + "\"."};
  }
  return U8(escolhido);
}

int CmdConfig(Sessao& s, const Opcoes& o) {
  std::string acao = o.argumentos.size() > 1 ? o.argumentos[1] : "mostrar";
  if (acao == "salvar") {
    ConferirArgumentos(o, 2, 2, "config salvar ARQ");
    const std::string arquivo = ArquivoParaSalvar(o.argumentos[2]);
    s.CarregarConfiguracao();
    s.Checar(s.Controle().SaveConfig(U16(arquivo)));
    std::printf("Configuração gravada em %s\n", arquivo.c_str());
    return kSaidaOk;
  }
  if (acao != "mostrar") throw ErroUso{"Ação de config desconhecida: \"" + acao + "\" (use mostrar ou salvar ARQ)."};
  ConferirArgumentos(o, 0, 1, "config [mostrar|salvar ARQ]");
  s.CarregarConfiguracao();
  auto& c = s.Config();
  auto& i = s.Impressao();
  auto& k = s.Cartao();
  std::u16string t;
  std::int32_t n = 0;
  VariantBool b = 0;
  auto linha = [](const char* chave, const std::string& valor) { std::printf("%s=%s\n", chave, valor.c_str()); };
  auto booleano = [](VariantBool v) { return std::string(v != kVariantFalse ? "1" : "0"); };
  s.Checar(c.get_CNPJ(t)), linha("TEF.CNPJ", U8(t));
  s.Checar(c.get_NumeroPDV(n)), linha("TEF.NumeroPDV", std::to_string(n));
  s.Checar(c.get_ChaveAutenticacao(t)), linha("TEF.ChaveAutenticacao", Mascarar(t));
  s.Checar(c.get_DiretorioLog(t)), linha("TEF.DiretorioLog", U8(t));
  s.Checar(c.get_TempoEspera(n)), linha("TEF.TempoEspera", std::to_string(n));
  s.Checar(c.get_AbrirPopUpNativo(b)), linha("TEF.AbrirPopUpNativo", booleano(b));
  s.Checar(c.get_ExibirMensagemGpplus(b)), linha("TEF.ExibirMensagemGpplus", booleano(b));
  s.Checar(i.get_ModeloRtm(t)), linha("IMPRESSAO.ModeloRtm", U8(t));
  s.Checar(i.get_NomeImpressora(t)), linha("IMPRESSAO.NomeImpressora", U8(t));
  s.Checar(i.get_DiretorioImpressao(t)), linha("IMPRESSAO.DiretorioImpressao", U8(t));
  s.Checar(i.get_ImpressaoAutomatica(b)), linha("IMPRESSAO.ImpressaoAutomatica", booleano(b));
  s.Checar(k.get_CreditoDataVencimento(t)), linha("CARTAO.CreditoDataVencimento", U8(t));
  s.Checar(k.get_NumeroCartao(t)), linha("CARTAO.NumeroCartao", Mascarar(t));
  TParcelamento p{};
  s.Checar(k.get_CreditoTipoParcelamento(p));
  linha("CARTAO.CreditoTipoParcelamento", p == pAdmin ? "Admin" : p == pLoja ? "Loja" : "");
  s.Checar(k.get_CrediarioDataVencimento(t)), linha("CARTAO.CrediarioDataVencimento", U8(t));
  s.Checar(k.get_CrediarioDiaParcela(n)), linha("CARTAO.CrediarioDiaParcela", std::to_string(n));
  s.Checar(k.get_CreditoCodigoSeguranca(t)), linha("CARTAO.CreditoCodigoSeguranca", Mascarar(t, false));
  return kSaidaOk;
}

int CmdDemo(Sessao& s, const Opcoes& o) {
  const int espera = o.esperaMs;
  std::string arquivoConfig = s.Dir() + "/tefConfig.ini";
  if (ArquivoExiste(arquivoConfig))
    throw ErroUso{"O diretório " + s.Dir() +
                  " já tem um tefConfig.ini; a demonstração precisa de um diretório novo (use --dir DIR)."};
  std::printf("== Demonstração da Vexa no simulador do provedor\n");
  std::printf("Diretório do programa: %s\n\n", s.Dir().c_str());

  // 1. A demo configuration for the simulator: any 14-digit CNPJ, a terminal
  // from 1 to 999 and a key authenticate; the card data answers the
  // provider's questions so the sale needs no operator.
  auto& c = s.Config();
  auto& k = s.Cartao();
  auto& i = s.Impressao();
  s.Checar(c.put_CNPJ(u"12345678000190"));
  s.Checar(c.put_NumeroPDV(1));
  s.Checar(c.put_ChaveAutenticacao(u"DEMO-VEXA-SIMULADOR-0001"));
  s.Checar(c.put_TempoEspera(espera));
  s.Checar(i.put_ImpressaoAutomatica(kVariantFalse));
  s.Checar(i.put_DiretorioImpressao(u"Comprovantes"));
  // The default template place; GarantirModelo puts the shipped one there.
  s.Checar(i.put_ModeloRtm(U16(s.Dir() + "/Impressao/tef.rtm")));
  s.Checar(k.put_NumeroCartao(u"4111111111111111"));
  // An expiry in December three years from now.
  const std::int64_t ano = vexa::platform::CurrentEnv()->Now().year;
  s.Checar(k.put_CreditoDataVencimento(vexa::Format(u"12%.2d", {(ano + 3) % 100})));
  s.Checar(k.put_CreditoCodigoSeguranca(u"123"));
  s.Checar(k.put_CreditoTipoParcelamento(pLoja));
  s.Checar(s.Controle().SaveConfig(U16(arquivoConfig)));
  std::printf("1. Configuração de demonstração gravada em %s\n", arquivoConfig.c_str());

  // 2. As a POS at start-up: load and authenticate.
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::u16string msg;
  s.Checar(s.Controle().get_MensagemIteracao(msg));
  std::printf("2. Terminal autenticado: %s\n", ParaTerminal(msg).c_str());

  // 3. A credit sale in 3 instalments.
  const double valor = 150.00;
  std::printf("3. Venda no crédito de R$ %s em 3 parcelas (cartão VISA de teste ************1111)\n",
              TextoValor(valor).c_str());
  std::fflush(stdout);
  std::u16string recibo;
  s.Checar(s.Controle().Pagar(valor, 3, pgCredito, recibo));
  if (Negada(recibo)) {
    std::printf("Pagamento negado: %s\n", ParaTerminal(recibo).c_str());
    return kSaidaNegada;
  }
  std::u16string controle;
  s.Checar(s.Controle().get_UltimoNumeroControle(controle));
  std::printf("   Aprovada, número de controle %s. Comprovante:\n\n%s\n\n", U8(controle).c_str(),
              ParaTerminal(recibo).c_str());

  // 4. The receipt as a PDF.
  s.Checar(i.put_ModoExportacao(mePDF));
  s.Checar(s.Controle().Exportar(recibo, u"demo-venda"));
  std::string pdf = s.CaminhoExportado(recibo, u"demo-venda", mePDF);
  std::printf("4. Comprovante exportado em PDF: %s\n", pdf.c_str());

  // 5. The receipt's fields.
  std::shared_ptr<IRetornoCliente> cliente;
  s.Checar(s.Controle().GetRetornoCliente(recibo, cliente));
  const std::array<std::string, 4> campos = CamposDaVia(s, *cliente);
  std::printf("5. Campos lidos da via do cliente:\n   Bandeira=%s\n   DataHora=%s\n   Valor=%s\n   NumeroControle=%s\n",
              campos[0].c_str(), campos[1].c_str(), campos[2].c_str(), campos[3].c_str());

  // 6. The payment cancelled with the simulator's administrator password.
  std::printf("6. Cancelamento do pagamento %s (senha do administrador do simulador: 1234)\n", U8(controle).c_str());
  std::fflush(stdout);
  std::u16string estorno;
  s.Checar(s.Controle().Cancelar(u"1234", controle, estorno));
  if (Negada(estorno)) {
    std::printf("Cancelamento negado: %s\n", ParaTerminal(estorno).c_str());
    return kSaidaNegada;
  }
  std::printf("   Cancelado. Comprovante do estorno:\n\n%s\n\n", ParaTerminal(estorno).c_str());
  std::printf("Demonstração concluída. Configuração, logs, comprovantes e o diário do simulador estão em %s\n",
              s.Dir().c_str());
  std::printf("Experimente: vexa-pos --dir %s pagar 10,50 --parcelas 2\n", s.Dir().c_str());
  return kSaidaOk;
}

// --- main ------------------------------------------------------------------------------------

// A directory this run made; removed when it is still empty at the end.
struct DiretorioDaDemo {
  std::string caminho;
  ~DiretorioDaDemo() {
    if (!caminho.empty()) ::rmdir(caminho.c_str());
  }
};

std::string DiretorioAbsoluto(const std::string& dir) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) throw ErroFalha{"O diretório \"" + dir + "\" não existe."};
  std::string r = real;
  std::free(real);
  return r;
}

int Executar(int argc, char** argv) {
  Opcoes o = LerLinhaDeComando(argc, argv);
  if (o.ajuda || (!o.argumentos.empty() && o.argumentos[0] == "ajuda")) {
    std::fputs(kAjuda, stdout);
    return kSaidaOk;
  }
  if (o.versao) {
    std::shared_ptr<IzorVexaControl> c;
    std::u16string v;
    if (Succeeded(CozorVexa::Create(c))) c->get_Versao(v);
    std::printf("vexa-pos (Vexa %s)\n", U8(v).c_str());
    return kSaidaOk;
  }
  if (o.argumentos.empty()) throw ErroUso{"Falta o comando."};
  const std::string cmd = o.argumentos[0];

  // Checks the command's arguments before anything is touched.
  if (cmd == "autenticar") ConferirOpcoes(o, cmd, {}), ConferirArgumentos(o, 0, 0, "autenticar");
  else if (cmd == "pagar")
    ConferirOpcoes(o, cmd, {"--parcelas", "--credito", "--debito", "--crediario"}),
        ConferirArgumentos(o, 1, 1, "pagar VALOR [--parcelas N] [--credito|--debito|--crediario]");
  else if (cmd == "cancelar") ConferirOpcoes(o, cmd, {}), ConferirArgumentos(o, 2, 2, "cancelar SENHA CONTROLE");
  else if (cmd == "reimprimir")
    ConferirOpcoes(o, cmd, {"--via"}), ConferirArgumentos(o, 0, 1, "reimprimir [--via todas|cliente|loja] [CONTROLE]");
  else if (cmd == "imprimir") ConferirOpcoes(o, cmd, {}), ConferirArgumentos(o, 1, 1, "imprimir ARQ|-");
  else if (cmd == "exportar")
    ConferirOpcoes(o, cmd, {"--nome", "--pdf", "--txt"}),
        ConferirArgumentos(o, 1, 1, "exportar ARQ|- [--nome NOME] [--pdf|--txt]");
  else if (cmd == "pinpad") ConferirOpcoes(o, cmd, {}), ConferirArgumentos(o, 1, 1, "pinpad cpf|telefone|senha");
  else if (cmd == "retorno") ConferirOpcoes(o, cmd, {}), ConferirArgumentos(o, 2, 2, "retorno cliente|lojista ARQ|-");
  else if (cmd == "multicartoes")
    ConferirOpcoes(o, cmd, {"--parcelas", "--credito", "--debito", "--crediario"}),
        ConferirArgumentos(o, 2, 1000, "multicartoes VALOR VALOR... [--parcelas N] [--credito|--debito|--crediario]");
  else if (cmd == "config") ConferirOpcoes(o, cmd, {}), ConferirArgumentos(o, 0, 2, "config [mostrar|salvar ARQ]");
  else if (cmd == "demo") ConferirOpcoes(o, cmd, {"--espera"}), ConferirArgumentos(o, 0, 0, "demo [--espera MS]");
  else if (cmd == "interrompidas")
    ConferirOpcoes(o, cmd, {"--ciente"}), ConferirArgumentos(o, 0, 0, "interrompidas [--ciente ID]");
  else throw ErroUso{"Comando desconhecido: \"" + cmd + "\"."};
  // Amounts are checked before the library is touched, too.
  if (cmd == "pagar" || cmd == "multicartoes") {
    for (size_t i = 1; i < o.argumentos.size(); ++i) o.valores.push_back(LerValor(o.argumentos[i]));
    if (o.parcelas) o.numeroParcelas = LerInteiro(*o.parcelas, "--parcelas", 1, 99);
  }
  if (cmd == "demo") {
    if (o.config)
      throw ErroUso{"A demonstração grava a sua própria configuração em DIR/tefConfig.ini; não use --config."};
    if (o.espera) o.esperaMs = LerInteiro(*o.espera, "--espera", 0, 5000);
  }

  // The host program directory; one made here for the demo is removed again
  // when the demo ends with nothing in it.
  std::string dir;
  DiretorioDaDemo criado;
  if (cmd == "demo" && !o.dir) {
    std::string modelo = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vexa-demo-XXXXXX";
    std::vector<char> buf(modelo.begin(), modelo.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
      throw ErroFalha{"Não foi possível criar um diretório temporário: " + std::string(std::strerror(errno))};
    dir = buf.data();
    criado.caminho = dir;
  } else if (o.dir) {
    if (cmd == "demo" && !DiretorioExiste(*o.dir)) {
      if (::mkdir(o.dir->c_str(), 0755) != 0)
        throw ErroFalha{"Não foi possível criar o diretório \"" + *o.dir + "\": " + std::strerror(errno)};
      criado.caminho = *o.dir;
    }
    if (!DiretorioExiste(*o.dir)) throw ErroFalha{"O diretório \"" + *o.dir + "\" não existe."};
    dir = DiretorioAbsoluto(*o.dir);
  } else {
    dir = DiretorioDoExecutavel();
  }
  dir = SemBarraFinal(dir);

  Operador operador(o);
  PosEnv env(vexa::platform::DefaultEnv(), o.dir || cmd == "demo" ? std::optional<std::u16string>(U16(dir)) : std::nullopt,
             operador);
  vexa::platform::ScopedEnv escopoEnv(&env);
  vexa::report::InstallReportComponent();

  Sessao s(o, dir);
  s.InstalarProvedor();
  s.CriarControle(operador);

  if (cmd == "interrompidas") return CmdInterrompidas(s, o);
  AvisarInterrompidas(s);
  if (cmd == "autenticar") return CmdAutenticar(s);
  if (cmd == "pagar") return CmdPagar(s, o);
  if (cmd == "cancelar") return CmdCancelar(s, o);
  if (cmd == "reimprimir") return CmdReimprimir(s, o);
  if (cmd == "imprimir") return CmdImprimir(s, o);
  if (cmd == "exportar") return CmdExportar(s, o);
  if (cmd == "pinpad") return CmdPinPad(s, o);
  if (cmd == "retorno") return CmdRetorno(s, o);
  if (cmd == "multicartoes") return CmdMultiCartoes(s, o, operador);
  if (cmd == "config") return CmdConfig(s, o);
  return CmdDemo(s, o);
}

}  // namespace

int main(int argc, char** argv) {
  int rc = kSaidaFalha;
  try {
    rc = Executar(argc, argv);
  } catch (const ErroUso& e) {
    std::fprintf(stderr, "vexa-pos: %s\nUse \"vexa-pos --ajuda\" para ver os comandos e opções.\n", e.mensagem.c_str());
    rc = kSaidaUso;
  } catch (const ErroFalha& e) {
    std::fprintf(stderr, "Erro: %s\n", e.mensagem.c_str());
    rc = kSaidaFalha;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    rc = kSaidaFalha;
  } catch (...) {
    std::fprintf(stderr, "Erro: falha inesperada.\n");
    rc = kSaidaFalha;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return rc;
}
