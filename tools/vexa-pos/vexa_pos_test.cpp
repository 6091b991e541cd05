// vexa-pos end to end: the built binary runs as a real process with --dir in
// a temporary directory, on the realistic simulator or a scenario file; the
// tests look at its exit status, standard output, standard error and the
// files it leaves (journal, exports, transcript).
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/TestHost.h"

// The environment of this test process; each spawned run inherits it, minus the variables the test
// sets itself.
extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What one run leaves behind. rc stays -1 when the process could not be started.
struct Saida {
  int rc = -1;
  std::string out;
  std::string err;
};

std::string Ler(const std::string& caminho) { return vexa::testing::ReadFileBytes(caminho); }

void Gravar(const std::string& caminho, const std::string& conteudo) {
  std::ofstream f(caminho, std::ios::binary);
  f << conteudo;
}

// F_OK only asks whether the path exists, so a file or a directory both count.
bool Existe(const std::string& caminho) { return access(caminho.c_str(), F_OK) == 0; }

// The control number on a receipt ("CONTROLE= nnnnnnnnnnn").
std::string Controle(const std::string& recibo) {
  // The 11 characters after "CONTROLE= ", or an empty string when the receipt has no such label.
  size_t p = recibo.find("CONTROLE= ");
  return p == std::string::npos ? "" : recibo.substr(p + 10, 11);
}

class VexaPos : public ::testing::Test {
 protected:
  std::string Dir() const {
    // Trailing slashes are dropped so Arq never builds "dir//name", and the paths it builds
    // compare equal to the ones the tool prints.
    std::string d = dir_.NativePath();
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  std::string Arq(const std::string& nome) const { return Dir() + "/" + nome; }

  // Runs vexa-pos --dir DIR ARGS with `entrada` on standard input (not a
  // terminal), the secrets key kept in the temporary directory.
  Saida Rodar(std::vector<std::string> args, const std::string& entrada = "", bool comDir = true,
              const std::string& terminal = "") {
    std::string base;
    const pid_t pid = Lancar(std::move(args), base, entrada, comDir, terminal);
    Saida s;
    // A failed start returns rc -1 with empty outputs.
    if (pid <= 0) return s;
    int status = 0;
    // Blocks until the run ends, so the .out and .err files are complete when they are read.
    waitpid(pid, &status, 0);
    // A signal (a crash) shows as 128 + signal, never as a valid status.
    s.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    s.out = Ler(base + ".out");
    s.err = Ler(base + ".err");
    return s;
  }

  // Starts vexa-pos as Rodar does without waiting for it; its standard
  // output and error go to `base`.out and `base`.err. 0 when it could not start.
  pid_t Lancar(std::vector<std::string> args, std::string& base, const std::string& entrada = "",
               bool comDir = true, const std::string& terminal = "") {
    // A counter shared by every test in the process gives each run its own .runN files, so the
    // outputs of earlier runs are never overwritten.
    static int n = 0;
    ++n;
    base = Dir() + "/.run" + std::to_string(n);
    // Standard input is always a regular file, even an empty one, unless a terminal is given.
    Gravar(base + ".in", entrada);
    std::vector<std::string> argv = {VEXA_POS_PATH};
    // With comDir false, a test passes its own --dir, or none, through args.
    if (comDir) argv.insert(argv.end(), {"--dir", Dir()});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // posix_spawn wants mutable char* arrays ending in a null. The strings in argv own that
    // storage and outlive the call.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // The secrets key file lives in the test's directory, and the locale and time zone are pinned.
    // TZ=UTC makes the run's local time the same UTC clock that Configurar reads with gmtime_r.
    std::vector<std::string> env = {"VEXA_SECRET_KEY_FILE=" + Dir() + "/.chave", "LANG=C.UTF-8", "TZ=UTC"};
    // Entries the test sets come after the fixed ones. definida matches by name, so an inherited
    // variable with the same name is left out.
    env.insert(env.end(), ambiente_.begin(), ambiente_.end());
    auto definida = [&](const std::string& variavel) {
      for (const std::string& d : env)
        if (variavel.compare(0, d.find('=') + 1, d, 0, d.find('=') + 1) == 0) return true;
      return false;
    };
    // Every other inherited variable is passed on, so variables such as PATH still reach the run.
    for (char** e = environ; *e != nullptr; ++e)
      if (!definida(*e)) env.push_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 0 is the input file, or the pseudo-terminal slave when `terminal` is given;
    // O_RDWR works for both.
    posix_spawn_file_actions_addopen(&fa, 0, (terminal.empty() ? base + ".in" : terminal).c_str(), O_RDWR, 0);
    // Output and error are created fresh, readable only by this user.
    posix_spawn_file_actions_addopen(&fa, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // No spawn attributes are set. rc is posix_spawn's error number, not the child's exit status.
    int rc = posix_spawn(&pid, VEXA_POS_PATH, &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    // A start failure becomes pid 0, which Rodar treats as "no process".
    return rc == 0 ? pid : 0;
  }

  // A configuration for the realistic simulator: plain values, card data
  // that answers the provider's questions, automatic printing on (so vexa-pos
  // exports a TXT of each approved receipt).
  void Configurar(const std::string& extra = "") {
    // The card expiry is December of the year after next, in UTC, written as MMYY: for a current
    // year Y the value is "12" followed by (Y + 2) mod 100 in two digits.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char validade[8];
    // validade holds 4 digits and the terminator. %02d keeps the leading zero when (Y + 2) mod 100
    // is below 10.
    std::snprintf(validade, sizeof validade, "12%02d", (tm.tm_year + 1900 + 2) % 100);
    // Waiting time 0 and automatic printing on. `extra` goes at the very end, and the tests use it
    // to give [IMPRESSAO] values again after the ones written here.
    Gravar(Arq("tefConfig.ini"),
           "[TEF]\nCNPJ=12345678000190\nNumeroPDV=7\nChaveAutenticacao=CHAVE-SECRETA-XYZ-9876\nTempoEspera=0\n"
           "[IMPRESSAO]\nImpressaoAutomatica=1\n"
           "[CARTAO]\nNumeroCartao=4111111111111111\nCreditoDataVencimento=" +
               std::string(validade) + "\nCreditoCodigoSeguranca=321\nCreditoTipoParcelamento=Loja\n" + extra);
  }

  // Pays and returns the control number of the approved receipt.
  std::string Pagar(const std::string& valor) {
    Saida s = Rodar({"pagar", valor});
    EXPECT_EQ(s.rc, 0) << s.err;
    // An empty string when the output holds no "CONTROLE= ".
    return Controle(s.out);
  }

  // DIR for every run of the test; Dir() strips its trailing slashes.
  vexa::testing::TempDir dir_;
  // NAME=VALUE entries the runs get on top of (and instead of) the inherited ones.
  std::vector<std::string> ambiente_;
};

// --- bad input ----------------------------------------------------------------------

TEST_F(VexaPos, BadInputGivesAClearMessageAndUsageOrFailureStatus) {
  // A valid configuration, so each case fails on its own input rather than on a missing
  // tefConfig.ini.
  Configurar();
  // Truncated JSON, for the invalid-scenario case.
  Gravar(Arq("ruim.json"), "{\"operacoes\": [");
  // Well-formed JSON whose failure names "Pagar", a call the scenario reader refuses.
  Gravar(Arq("chamada.json"), R"({"falhas": [{"chamada": "Pagar", "ocorrencia": 1}]})");
  struct Caso {
    std::vector<std::string> args;
    int rc;
    std::string erro;
  } casos[] = {
      {{"pagar", "-1"}, 64, "Valor inválido: \"-1\""},
      {{"pagar", "0"}, 64, "Valor inválido: \"0\""},
      {{"pagar", "0,00"}, 64, "Valor inválido"},
      {{"pagar", "abc"}, 64, "Valor inválido: \"abc\""},
      {{"pagar", "1e400"}, 64, "Valor inválido: \"1e400\""},
      {{"pagar", "10,5,0"}, 64, "Valor inválido: \"10,5,0\""},
      {{"pagar", "10,505"}, 64, "Valor inválido"},
      {{"pagar", ""}, 64, "Valor inválido"},
      {{"pagar", "99999999999"}, 64, "Valor inválido"},
      {{"pagar"}, 64, "Uso: vexa-pos pagar VALOR"},
      {{"pagar", "10", "20"}, 64, "Uso: vexa-pos pagar"},
      {{"pagar", "10", "--parcelas", "0"}, 64, "Valor inválido para --parcelas"},
      {{"pagar", "10", "--parcelas", "x"}, 64, "Valor inválido para --parcelas"},
      {{"pagar", "10", "--parcelas"}, 64, "A opção --parcelas precisa de um valor"},
      {{"pagar", "10", "--credito", "--debito"}, 64, "Use só uma de --credito"},
      {{"pagar", "10", "--via", "loja"}, 64, "A opção --via não se aplica ao comando pagar"},
      {{"pagar", "10", "--fiado"}, 64, "Opção desconhecida: --fiado"},
      {{"vender", "10"}, 64, "Comando desconhecido: \"vender\""},
      {{}, 64, "Falta o comando"},
      {{"reimprimir", "--via", "gerente"}, 64, "Valor inválido para --via"},
      {{"pinpad", "rg"}, 64, "Dado do PIN pad inválido"},
      {{"retorno", "gerente", "-"}, 64, "Via inválida"},
      {{"config", "apagar"}, 64, "Ação de config desconhecida"},
      {{"config", "salvar"}, 64, "Uso: vexa-pos config salvar ARQ"},
      {{"cancelar", "1234"}, 64, "Uso: vexa-pos cancelar SENHA CONTROLE"},
      {{"multicartoes", "10"}, 64, "Uso: vexa-pos multicartoes"},
      {{"multicartoes", "10", "abc"}, 64, "Valor inválido: \"abc\""},
      {{"pagar", "0,9999999999999999999"}, 64, "Valor inválido"},
      {{"pagar", "1.99999999999999999999999"}, 64, "Valor inválido"},
      {{"multicartoes", "10", "0,99999999999999999999"}, 64, "Valor inválido"},
      {{"--modo-impressao", "fax", "autenticar"}, 64, "Valor inválido para --modo-impressao"},
      {{"--config", Arq("nada.ini"), "autenticar"}, 2, "não foi encontrado"},
      {{"--roteiro", Arq("nada.json"), "autenticar"}, 2, "O roteiro \"" + Arq("nada.json") + "\" não foi encontrado"},
      {{"--roteiro", Arq("ruim.json"), "autenticar"}, 2, "inválido"},
      {{"--roteiro", Arq("chamada.json"), "autenticar"}, 2, "chamada desconhecida \"Pagar\""},
      {{"--respostas", Arq("nada.txt"), "autenticar"}, 2, "O arquivo de respostas"},
      {{"imprimir", Arq("nada.txt")}, 2, "O arquivo do comprovante"},
      {{"exportar", Dir()}, 2, "é um diretório"},
      {{"retorno", "cliente", Arq("nada.txt")}, 2, "não foi encontrado"},
  };
  // Usage errors must exit 64 and failures 2, and no case may write anything to standard output.
  for (const Caso& c : casos) {
    std::string nome;
    for (const auto& a : c.args) nome += a + " ";
    SCOPED_TRACE(nome);
    Saida s = Rodar(c.args);
    EXPECT_EQ(s.rc, c.rc) << s.err;
    EXPECT_THAT(s.err, HasSubstr(c.erro));
    EXPECT_EQ(s.out, "");
  }
  // Nothing was paid by any of them.
  EXPECT_THAT(Ler(Arq("vexa-simulador.diario")), Not(HasSubstr("PAGAMENTO")));
}

// comDir false: the --dir in args names a missing directory, which is a failure, because
// autenticar does not make its own directory.
TEST_F(VexaPos, MissingHostDirectoryAndMissingConfigurationFail) {
  Saida s = Rodar({"--dir", Arq("nao-existe"), "autenticar"}, "", false);
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("não existe"));
  s = Rodar({"autenticar"});  // no tefConfig.ini in DIR
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("tefConfig.ini não foi encontrado"));
}

TEST_F(VexaPos, HelpIsPortugueseOnStandardOutput) {
  // All three ways of asking for help print the same text with status 0.
  for (const char* a : {"--ajuda", "-h", "ajuda"}) {
    Saida s = Rodar({a});
    EXPECT_EQ(s.rc, 0);
    EXPECT_THAT(s.out, HasSubstr("Uso: vexa-pos"));
    EXPECT_THAT(s.out, HasSubstr("multicartoes VALOR VALOR..."));
    EXPECT_THAT(s.out, HasSubstr("--nao-interativo"));
  }
}

// --- the realistic simulator: every command --------------------------------------------------

TEST_F(VexaPos, AmountsWithCommaOrPointArePaid) {
  Configurar();
  // Both decimal separators read as the same amount, and the receipt shows it with a comma.
  for (const char* valor : {"10,50", "10.50"}) {
    Saida s = Rodar({"pagar", valor});
    EXPECT_EQ(s.rc, 0) << s.err;
    EXPECT_THAT(s.out, HasSubstr("VALOR= 10,50"));
  }
}

TEST_F(VexaPos, PaymentKindsProgressOnStandardErrorReceiptOnStandardOutput) {
  Configurar();
  struct Caso {
    std::vector<std::string> args;
    std::string tipo;
    std::string progresso;
  } casos[] = {
      {{"pagar", "25,00"}, "CREDITO A VISTA", "CREDITO R$ 25,00"},
      {{"pagar", "30,00", "--parcelas", "3", "--credito"}, "CREDITO PARCELADO LOJA 3X", "CREDITO R$ 30,00 EM 3X"},
      {{"pagar", "12,00", "--debito"}, "DEBITO A VISTA", "DIGITE A SENHA NO PINPAD"},
      {{"pagar", "90,00", "--crediario", "--parcelas", "3"}, "CREDIARIO 3X",
       "CREDIARIO R$ 90,00 EM 3X"},
  };
  // Each payment kind runs as a separate process in the same DIR.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tipo);
    Saida s = Rodar(c.args);
    ASSERT_EQ(s.rc, 0) << s.err << s.out;
    EXPECT_THAT(s.out, HasSubstr("VIA CLIENTE\n"));
    EXPECT_THAT(s.out, HasSubstr("VIA LOJISTA\n"));
    EXPECT_THAT(s.out, HasSubstr(c.tipo));
    // No CR reaches standard output: receipt line ends come out as LF.
    EXPECT_THAT(s.out, Not(HasSubstr("\r")));
    // Progress messages go only to standard error, never into the receipt text.
    EXPECT_THAT(s.out, Not(HasSubstr(c.progresso)));
    EXPECT_THAT(s.err, HasSubstr(c.progresso));
    EXPECT_THAT(s.err, HasSubstr("TRANSACAO APROVADA"));
    // Automatic printing exported the receipt as TXT, named by its control number.
    std::string controle = Controle(s.out);
    // 11 characters, or Controle found no "CONTROLE= " label.
    ASSERT_EQ(controle.size(), 11u);
    EXPECT_THAT(Ler(Arq(controle + ".txt")), HasSubstr("CONTROLE= " + controle));
    EXPECT_THAT(s.err, HasSubstr("Comprovante exportado em " + Arq(controle + ".txt")));
  }
  // The template was put in DIR/Impressao for the exports.
  EXPECT_TRUE(Existe(Arq("Impressao/tef.rtm")));
}

// The cases rely on the realistic simulator denying the amount 10,51, the administrator password
// 9999 and an unknown control number.
TEST_F(VexaPos, DenialsGoToStandardOutputWithStatusOne) {
  Configurar();
  // A real approved payment, so the wrong-password cancel is refused for its password and not for
  // its control number.
  std::string pago = Pagar("40,00");
  struct Caso {
    std::vector<std::string> args;
    std::string texto;
  } casos[] = {
      {{"pagar", "10,51"}, "6,Transação negada pela rede adquirente\n"},
      {{"cancelar", "9999", pago}, "1,Senha do administrador inválida\n"},
      {{"cancelar", "1234", "00000099999"}, "5,Transação não encontrada ou não autorizada\n"},
      {{"reimprimir", "00000099999"}, "5,Transação não encontrada ou não autorizada\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    Saida s = Rodar(c.args);
    EXPECT_EQ(s.rc, 1) << s.err;
    // A denial prints exactly "code,reason" and a newline; the explanation goes to standard error.
    EXPECT_EQ(s.out, c.texto);
    EXPECT_THAT(s.err, HasSubstr("Operação negada."));
  }
}

TEST_F(VexaPos, JournalCarriesPaymentsAcrossRuns) {
  Configurar();
  // Every Rodar is a separate process, so whatever a later run finds was left in DIR by an earlier
  // one.
  std::string controle = Pagar("55,00");
  ASSERT_EQ(controle.size(), 11u);

  // A later run reprints it, each copy on demand, and the last receipt.
  struct Via {
    std::vector<std::string> args;
    bool cliente, lojista;
  } vias[] = {
      {{"reimprimir", controle}, true, true},
      {{"reimprimir", "--via", "todas", controle}, true, true},
      {{"reimprimir", "--via", "cliente", controle}, true, false},
      {{"reimprimir", "--via", "loja", controle}, false, true},
      {{"reimprimir"}, true, true},
  };
  // Without --via, or with todas, both copies come back; with no control number, the last receipt
  // is reprinted.
  for (const Via& v : vias) {
    Saida s = Rodar(v.args);
    ASSERT_EQ(s.rc, 0) << s.err;
    EXPECT_THAT(s.out, HasSubstr("REIMPRESSAO"));
    EXPECT_THAT(s.out, HasSubstr("CONTROLE= " + controle));
    EXPECT_EQ(s.out.find("VIA CLIENTE") != std::string::npos, v.cliente);
    EXPECT_EQ(s.out.find("VIA LOJISTA") != std::string::npos, v.lojista);
  }

  // Another run cancels it; a third cannot cancel it again.
  Saida s = Rodar({"cancelar", "1234", controle});
  ASSERT_EQ(s.rc, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("ESTORNO"));
  EXPECT_THAT(s.out, HasSubstr("CONTR. ORIGINAL " + controle));
  // Cancelling again in yet another run is a denial (status 1), not a failure.
  s = Rodar({"cancelar", "1234", controle});
  EXPECT_EQ(s.rc, 1);
  EXPECT_EQ(s.out, "6,Transação já cancelada\n");

  // A torn or garbage line does not stop the journal loading.
  std::ofstream(Arq("vexa-simulador.diario"), std::ios::app) << "lixo sem fim\nPAGAMENTO;controle=000";
  // Both numbers are 11-digit strings, so comparing them as strings compares them as numbers. The
  // journal still gave a higher number after the garbage line.
  std::string novo = Pagar("7,00");
  EXPECT_GT(novo, controle);
  // The payment made after the garbage line was recorded and can be reprinted.
  EXPECT_EQ(Rodar({"reimprimir", novo}).rc, 0);
}

TEST_F(VexaPos, PinPadReturnsWhatTheCustomerTyped) {
  Configurar();
  struct Caso {
    const char* dado;
    const char* valor;
  } casos[] = {{"cpf", "12345678909\n"}, {"telefone", "11987654321\n"}, {"senha", "1234\n"}};
  // The values the realistic simulator returns for each kind of data; only the value and a newline
  // reach standard output.
  for (const Caso& c : casos) {
    Saida s = Rodar({"pinpad", c.dado});
    EXPECT_EQ(s.rc, 0) << s.err;
    EXPECT_EQ(s.out, c.valor);
  }
}

TEST_F(VexaPos, AutenticarAndItsFailure) {
  Configurar();
  Saida s = Rodar({"autenticar"});
  EXPECT_EQ(s.rc, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("Terminal autenticado."));
  // A CNPJ of 3 characters: the library's message, exit 2.
  Gravar(Arq("curto.ini"), "[TEF]\nCNPJ=123\nNumeroPDV=1\nChaveAutenticacao=K\n");
  // --config replaces DIR/tefConfig.ini for this run only.
  s = Rodar({"--config", Arq("curto.ini"), "autenticar"});
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("O CNPJ não possui 14 digitos. 123"));
  EXPECT_EQ(s.out, "");
}

TEST_F(VexaPos, ReceiptFilesAreExportedPrintedAndRead) {
  Configurar();
  Saida pago = Rodar({"pagar", "33,30"});
  ASSERT_EQ(pago.rc, 0);
  std::string controle = Controle(pago.out);
  // The receipt as the tool printed it, with LF line ends, becomes the input for retorno, exportar
  // and imprimir below.
  Gravar(Arq("recibo.txt"), pago.out);

  // Fields of each copy, from a file and from standard input.
  for (const char* via : {"cliente", "lojista"}) {
    for (bool entrada : {false, true}) {
      // The same fields must come out whether the receipt is read from a file or from standard
      // input ("-").
      Saida s = entrada ? Rodar({"retorno", via, "-"}, pago.out) : Rodar({"retorno", via, Arq("recibo.txt")});
      EXPECT_EQ(s.rc, 0) << s.err;
      EXPECT_THAT(s.out, ::testing::MatchesRegex("Bandeira=VISA\nDataHora=[0-9/]+ [0-9:]+\nValor=33,30\n"
                                                 "NumeroControle=" + controle + "\n"));
    }
  }
  // Input with no receipt in it is a failure (2), not a denial.
  Saida s = Rodar({"retorno", "cliente", "-"}, "nada aqui");
  EXPECT_EQ(s.rc, 2);

  // Export: TXT by default and named by the control number, PDF on demand.
  s = Rodar({"exportar", Arq("recibo.txt")});
  ASSERT_EQ(s.rc, 0) << s.err;
  // Without --nome, the file is named after the receipt's control number and placed in DIR, and
  // its path is the only output.
  EXPECT_EQ(s.out, Arq(controle + ".txt") + "\n");
  s = Rodar({"exportar", "-", "--pdf", "--nome", "venda"}, pago.out);
  ASSERT_EQ(s.rc, 0) << s.err;
  EXPECT_EQ(s.out, Arq("venda.pdf") + "\n");
  // A PDF file begins with "%PDF-"; rfind at position 0 checks only the start.
  EXPECT_EQ(Ler(Arq("venda.pdf")).rfind("%PDF-", 0), 0u);
  s = Rodar({"exportar", "-", "--txt", "--nome", "venda.txt"}, pago.out);
  // The name must come without an extension, because the format option supplies it.
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("Não é permitido extensão no nome do arquivo."));

  // Printing an empty receipt does nothing; to an unknown queue it fails.
  s = Rodar({"imprimir", "-"}, "");
  EXPECT_EQ(s.rc, 0) << s.err;
  // Rewrites tefConfig.ini with a printer name added after the usual sections.
  Configurar("[IMPRESSAO]\nNomeImpressora=fila-que-nao-existe-vexa\n");
  s = Rodar({"imprimir", Arq("recibo.txt")});
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("Erro: "));
  EXPECT_EQ(s.out, "");
}

TEST_F(VexaPos, ConfigShowsEverySettingWithSecretsMaskedAndSaves) {
  Configurar();
  Saida s = Rodar({"config"});
  ASSERT_EQ(s.rc, 0) << s.err;
  // The authentication key keeps only its last 4 characters behind 18 asterisks (22 characters in
  // all). The card number keeps its last 4 behind 12 asterisks. The security code is masked
  // entirely.
  for (const char* linha :
       {"TEF.CNPJ=12345678000190\n", "TEF.NumeroPDV=7\n", "TEF.ChaveAutenticacao=******************9876\n",
        "TEF.TempoEspera=0\n", "TEF.AbrirPopUpNativo=0\n", "TEF.ExibirMensagemGpplus=0\n", "IMPRESSAO.ModeloRtm=",
        "IMPRESSAO.NomeImpressora=\n", "IMPRESSAO.DiretorioImpressao=", "IMPRESSAO.ImpressaoAutomatica=1\n",
        "CARTAO.NumeroCartao=************1111\n", "CARTAO.CreditoCodigoSeguranca=***\n",
        "CARTAO.CreditoTipoParcelamento=Loja\n", "CARTAO.CrediarioDiaParcela=1\n", "TEF.DiretorioLog="})
    EXPECT_THAT(s.out, HasSubstr(linha));
  // "=321" rather than "321", so other values that happen to contain those digits do not match.
  for (const char* segredo : {"CHAVE-SECRETA", "4111111111111111", "=321"}) EXPECT_THAT(s.out, Not(HasSubstr(segredo)));
  // mostrar is the action taken when none is given.
  EXPECT_EQ(Rodar({"config", "mostrar"}).out, s.out);

  s = Rodar({"config", "salvar", Arq("copia.ini")});
  ASSERT_EQ(s.rc, 0) << s.err;
  std::string copia = Ler(Arq("copia.ini"));
  EXPECT_THAT(copia, HasSubstr("CNPJ=12345678000190"));
  EXPECT_THAT(copia, Not(HasSubstr("CHAVE-SECRETA")));  // kept encrypted
  // A saved copy read back through --config shows the same settings as the original.
  EXPECT_EQ(Rodar({"--config", Arq("copia.ini"), "config"}).out, Rodar({"config"}).out);
}

TEST_F(VexaPos, ConfigSaveWritesTheNamedFileOrNothingAndSaysWhere) {
  Configurar();
  const std::string original = Ler(Arq("tefConfig.ini"));
  // A real directory, for the cases where the destination is a directory.
  ASSERT_EQ(mkdir(Arq("outro").c_str(), 0700), 0);
  struct Recusa {
    std::string destino;
    std::string erro;
  } recusas[] = {
      {Arq("nao/existe.ini"), "O diretório \"" + Arq("nao") + "\" não existe"},
      {Arq("outro"), "\"" + Arq("outro") + "\" é um diretório"},
      {Arq("outro/"), "é um diretório"},
  };
  // Each refused destination must fail before anything is written: neither the program's own file
  // nor the named place may change.
  for (const Recusa& r : recusas) {
    SCOPED_TRACE(r.destino);
    Saida s = Rodar({"config", "salvar", r.destino});
    EXPECT_EQ(s.rc, 2);
    EXPECT_THAT(s.err, HasSubstr(r.erro));
    EXPECT_EQ(s.out, "");
    // The program's own file was left as it was, and nothing was made elsewhere.
    EXPECT_EQ(Ler(Arq("tefConfig.ini")), original);
    EXPECT_FALSE(Existe(Arq("outro/tefConfig.ini")));
    EXPECT_FALSE(Existe(Arq("nao")));
  }
  // A name without a directory goes to the program directory, and the tool says so.
  Saida s = Rodar({"config", "salvar", "so-nome-vexa.ini"});
  ASSERT_EQ(s.rc, 0) << s.err;
  EXPECT_EQ(s.out, "Configuração gravada em " + Arq("so-nome-vexa.ini") + "\n");
  EXPECT_THAT(Ler(Arq("so-nome-vexa.ini")), HasSubstr("CNPJ=12345678000190"));
  EXPECT_EQ(Ler(Arq("tefConfig.ini")), original);
}

TEST_F(VexaPos, ControlCharactersFromAReceiptNeverNameAnExport) {
  Configurar();
  // Each control number carries a control character right after "42": CR LF, an escape character,
  // or a NUL. The NUL case needs the explicit length of 11.
  for (const std::string& controle : {std::string("42\r\nCAPPTA "), std::string("42\x1b[2J12345"),
                                     std::string("42\0abcdefgh", 11)}) {
    SCOPED_TRACE(controle);
    Saida s = Rodar({"exportar", "-"}, "VIA CLIENTE\nCONTROLE= " + controle + "\nCAPPTA CARTOES\n");
    EXPECT_EQ(s.rc, 2);
    EXPECT_THAT(s.err, HasSubstr("Não é permitido caractere de controle no nome do arquivo."));
    EXPECT_EQ(s.out, "");
  }
  std::error_code ec;
  // No file in DIR may start with "42", so nothing was written under a tainted name.
  for (const auto& e : std::filesystem::directory_iterator(Dir(), ec))
    EXPECT_NE(e.path().filename().string().rfind("42", 0), 0u) << e.path();
}

TEST_F(VexaPos, FailuresBeforeTheWorkLeaveNothingBehind) {
  // A demo with a bad option makes no directory, neither a temporary one nor --dir.
  ASSERT_EQ(mkdir(Arq("tmp").c_str(), 0700), 0);
  // TMPDIR points at an empty directory, so any temporary directory demo made would show up there.
  ambiente_ = {"TMPDIR=" + Arq("tmp")};
  // PrepararDemo reads --espera before any directory is made, so the bad value must leave tmp
  // empty.
  Saida s = Rodar({"demo", "--espera", "abc"}, "", false);
  EXPECT_EQ(s.rc, 64);
  EXPECT_THAT(s.err, HasSubstr("Valor inválido para --espera: \"abc\""));
  EXPECT_TRUE(std::filesystem::is_empty(Arq("tmp")));
  // A negative wait is outside 0 to 5000, and the --dir it names must not be created.
  s = Rodar({"--dir", Arq("nova"), "demo", "--espera", "-1"}, "", false);
  EXPECT_EQ(s.rc, 64);
  EXPECT_FALSE(Existe(Arq("nova")));

  // A transcript that cannot be written is named as such, before any call.
  Configurar();
  // The transcript's directory is missing; the error names both the file and the directory.
  s = Rodar({"--transcricao", Arq("nao/t.jsonl"), "autenticar"});
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("Erro: Não foi possível gravar a transcrição em \"" + Arq("nao/t.jsonl") +
                                   "\": o diretório \"" + Arq("nao") + "\" não existe."));
  // The message concerns the transcript itself and must not speak of anything being installed.
  EXPECT_THAT(s.err, Not(HasSubstr("instalad")));
  s = Rodar({"--transcricao", Dir(), "autenticar"});
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("é um diretório"));
  EXPECT_EQ(s.out, "");
}

TEST_F(VexaPos, StartsWithoutTheCupsClientAndSaysSoWhenPrinting) {
  // What the dynamic linker loads at start-up (as ldd lists it): neither
  // CUPS, libcrypto nor ICU, which are loaded when first needed.
  ambiente_ = {"LD_TRACE_LOADED_OBJECTS=1"};
  // Only the linker's list reaches standard output, since the program itself does not run.
  Saida s = Rodar({"--versao"}, "", false);
  EXPECT_EQ(s.rc, 0);
  EXPECT_THAT(s.out, HasSubstr("libc.so.6"));
  EXPECT_THAT(s.out, Not(HasSubstr("libcups")));
  EXPECT_THAT(s.out, Not(HasSubstr("libcrypto")));
  EXPECT_THAT(s.out, Not(HasSubstr("libicu")));

  // Where the CUPS client cannot be loaded, a sale still runs and printing
  // fails with a message that says why.
  ambiente_ = {"VEXA_CUPS_LIBRARY=libcups-ausente-vexa.so.2"};
  Configurar();
  // A sale must still succeed without the printing library.
  s = Rodar({"pagar", "10,00"});
  ASSERT_EQ(s.rc, 0) << s.err;
  Gravar(Arq("recibo.txt"), s.out);
  s = Rodar({"imprimir", Arq("recibo.txt")});
  EXPECT_EQ(s.rc, 2);
  EXPECT_THAT(s.err, HasSubstr("Erro: Não foi possível imprimir na impressora padrão (o cliente de impressão CUPS "
                               "não está instalado: não foi possível carregar libcups-ausente-vexa.so.2)."));
  EXPECT_EQ(s.out, "");
}

TEST_F(VexaPos, MultiCardSaleConfirmedOrUndone) {
  Configurar();
  // Answer files: "1" confirms the sale and "2" undoes it.
  Gravar(Arq("sim.txt"), "1\n");
  Gravar(Arq("nao.txt"), "2\n");
  struct Caso {
    std::vector<std::string> opcoes;
    int rc;
    std::string fim;
    // Whether the payments stay, and so can be cancelled later.
    bool final;
  } casos[] = {
      {{"--confirmar"}, 0, "Pagamentos confirmados.\n", true},
      {{"--respostas", Arq("sim.txt")}, 0, "Pagamentos confirmados.\n", true},
      {{"--nao-interativo"}, 1, "Pagamentos desfeitos.\n", false},
      {{"--respostas", Arq("nao.txt")}, 1, "Pagamentos desfeitos.\n", false},
  };
  for (const Caso& c : casos) {
    // c.opcoes[0] tells apart the two cases that share an outcome.
    SCOPED_TRACE(c.fim + c.opcoes[0]);
    std::vector<std::string> args = c.opcoes;
    args.insert(args.end(), {"multicartoes", "10,00", "20,00"});
    Saida s = Rodar(args);
    EXPECT_EQ(s.rc, c.rc) << s.err;
    EXPECT_THAT(s.out, HasSubstr("== Cartão 1 de 2\n"));
    EXPECT_THAT(s.out, HasSubstr("== Cartão 2 de 2\n"));
    ASSERT_GE(s.out.size(), c.fim.size());
    // The outcome is the last line of standard output.
    EXPECT_EQ(s.out.substr(s.out.size() - c.fim.size()), c.fim);
    EXPECT_THAT(s.err, HasSubstr("Transações Aprovadas."));
    // Confirmed payments can be cancelled afterwards; undone ones are unknown.
    std::string primeiro = Controle(s.out);
    // The second control number is searched for only after the second card's heading.
    std::string segundo = Controle(s.out.substr(s.out.find("== Cartão 2")));
    for (const std::string& controle : {primeiro, segundo}) {
      Saida cancel = Rodar({"cancelar", "1234", controle});
      // An undone payment is unknown to the simulator, so cancelling it is a denial.
      EXPECT_EQ(cancel.rc, c.final ? 0 : 1) << cancel.out;
    }
  }
  // A denied card ends the sale and undoes the approved one.
  Saida s = Rodar({"--confirmar", "multicartoes", "10,00", "20,51"});
  EXPECT_EQ(s.rc, 1);
  EXPECT_THAT(s.out, HasSubstr("6,Transação negada pela rede adquirente\n"));
  EXPECT_THAT(s.out, HasSubstr("Venda multicartões desfeita: o cartão 2 foi negado."));
  // The first card's payment was undone, so it can no longer be cancelled.
  EXPECT_EQ(Rodar({"cancelar", "1234", Controle(s.out)}).rc, 1);
}

TEST_F(VexaPos, DemoRunsAWholeSaleInAFreshDirectory) {
  std::string dir = Arq("demo");
  // --dir names a directory that does not exist yet, which demo creates. --espera 0 sets its
  // pauses to 0 ms.
  Saida s = Rodar({"--dir", dir, "demo", "--espera", "0"}, "", false);
  ASSERT_EQ(s.rc, 0) << s.err << s.out;
  for (const char* parte : {"1. Configuração de demonstração gravada em", "2. Terminal autenticado",
                            "3. Venda no crédito de R$ 150,00 em 3 parcelas", "CREDITO PARCELADO LOJA 3X",
                            "4. Comprovante exportado em PDF: ", "Bandeira=VISA", "Valor=150,00", "ESTORNO",
                            "Demonstração concluída."})
    EXPECT_THAT(s.out, HasSubstr(parte));
  // The PDF path is the rest of the line after "PDF: ", whose length is 5.
  std::string pdf = s.out.substr(s.out.find("PDF: ") + 5);
  pdf = pdf.substr(0, pdf.find('\n'));
  EXPECT_EQ(Ler(pdf).rfind("%PDF-", 0), 0u) << pdf;
  EXPECT_THAT(s.err, HasSubstr("CANCELAMENTO APROVADO"));
  // Its configuration works for the other commands; a second demo there is refused.
  EXPECT_EQ(Rodar({"--dir", dir, "pagar", "5"}, "", false).rc, 0);
  // A second demo in the same directory is refused as a usage error, because the directory already
  // has a configuration.
  s = Rodar({"--dir", dir, "demo"}, "", false);
  EXPECT_EQ(s.rc, 64);
  EXPECT_THAT(s.err, HasSubstr("já tem um tefConfig.ini"));
}

// --- the scripted mode --------------------------------------------------------------------------

const char* const kVias =
    R"("CupomCliente": ["VIA CLIENTE", "LOJA ROTEIRO", "ELO", "CREDITO A VISTA", "************4321",
                        "01/02/2025 10:00", "AUTORIZACAO 1", "VALOR= 12,34", "CONTROLE= 00000000077", "CAPPTA CARTOES"],
       "CupomLojista": ["VIA LOJISTA", "LOJA ROTEIRO", "ELO", "CREDITO A VISTA", "************4321",
                        "01/02/2025 10:00", "AUTORIZACAO 1", "VALOR= 12,34", "CONTROLE= 00000000077", "CAPPTA CARTOES"],
       "NumeroControle": "00000000077", "NomeBandeiraCartao": "ELO")";

TEST_F(VexaPos, ScriptedModeRunsEveryCommandAndWritesTheTranscript) {
  // Automatic printing off, so scripted runs export nothing.
  Configurar("[IMPRESSAO]\nImpressaoAutomatica=0\n");
  // One answer per line, taken in order as the questions arrive.
  Gravar(Arq("respostas.txt"), "VENDEDOR 42\n1\n");
  // An approval step carrying both copies and the control number 00000000077.
  const std::string aprova = std::string(R"({"aprovacao": {)") + kVias + "}}";
  struct Caso {
    std::string nome;
    std::string roteiro;
    std::vector<std::string> args;
    int rc;
    std::string saida;        // in standard output
    std::string erro;         // in standard error
    std::string transcricao;  // in the transcript
  } casos[] = {
      {"pagar com pergunta ao operador",
       R"({"operacoes": [{"passos": [{"mensagem": "AGUARDE ROTEIRO"}, {"pergunta": "Codigo do vendedor"}, )" + aprova +
           "]}]}",
       {"--respostas", Arq("respostas.txt"), "pagar", "12,34"}, 0, "CONTROLE= 00000000077", "AGUARDE ROTEIRO",
       R"({"chamada":"SendAnswer","resposta":"VENDEDOR 42","acao":1})"},
      {"pagar sem resposta", R"({"operacoes": [{"passos": [{"pergunta": "Codigo do vendedor"}, )" + aprova + "]}]}",
       {"--nao-interativo", "pagar", "12,34"}, 0, "VIA LOJISTA", "> (sem resposta)", R"("chamada":"ConfirmPayments")"},
      {"pagar negado",
       R"({"operacoes": [{"passos": [{"negacao": {"codigo": 9, "motivo": "Negada pelo roteiro"}}]}]})",
       {"pagar", "12,34", "--debito"}, 1, "9,Negada pelo roteiro\n", "Operação negada.",
       R"({"chamada":"StartDebitPayment","valor":12.34})"},
      {"falha injetada",
       R"({"operacoes": [{"passos": [{"mensagem": "X"}]}], "falhas": [{"chamada": "NextIteration", "status": "0x80004005", "descricao": "Falha simulada do roteiro"}]})",
       {"pagar", "1"}, 2, "", "Erro: Falha simulada do roteiro", R"("falha":{)"},
      {"autenticacao recusada", R"({"autenticacao": 1})", {"autenticar"}, 2, "",
       "Erro: Autenticação recusada pelo provedor: Não autenticado", R"("resultado":1)"},
      {"pagar sem autenticacao", R"({"autenticacao": 1})", {"pagar", "5"}, 2, "", "Autenticação recusada", ""},
      {"autenticar", R"({"autenticacao": 0})", {"autenticar"}, 0, "Terminal autenticado.", "",
       R"({"chamada":"Authenticate","cnpj":"12345678000190","terminal":7,"chave":"******************9876","resultado":0})"},
      {"cancelar", R"({"operacoes": [{"passos": [)" + aprova + "]}]}", {"cancelar", "4321", "00000000077"}, 0,
       "VIA CLIENTE", "", R"({"chamada":"StartCancellation","senha":"****","controle":"00000000077"})"},
      {"reimprimir", R"({"operacoes": [{"passos": [)" + aprova + "]}]}", {"reimprimir", "--via", "loja", "00000000077"},
       0, "VIA LOJISTA", "", R"({"chamada":"StartReprint","controle":"00000000077","via":3})"},
      {"pinpad", R"({"pinpad": {"telefone": "21999990000"}})", {"pinpad", "telefone"}, 0, "21999990000\n", "",
       R"({"chamada":"ReadPinPad","tipoDado":2)"},
      {"multicartoes confirmado", R"({"operacoes": [{"passos": [)" + aprova + "]}, {\"passos\": [" + aprova + "]}]}",
       {"--confirmar", "multicartoes", "5", "7,34"}, 0, "Pagamentos confirmados.", "Transações Aprovadas.",
       R"({"chamada":"StartMultiCardSession","cartoes":2})"},
      {"multicartoes desfeito", R"({"operacoes": [{"passos": [)" + aprova + "]}, {\"passos\": [" + aprova + "]}]}",
       {"--nao-interativo", "multicartoes", "5", "7,34"}, 1, "Pagamentos desfeitos.", "Resposta: desfazer",
       R"({"chamada":"UndoPayments"})"},
      {"passo a mais", R"({"operacoes": []})", {"pagar", "3"}, 2, "", "Chamada inesperada ao provedor", ""},
  };
  // Each case gets its own numbered scenario and transcript file, so a transcript holds only that
  // run's calls.
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::string roteiro = Arq("roteiro" + std::to_string(++n) + ".json");
    std::string transcricao = Arq("transcricao" + std::to_string(n) + ".jsonl");
    Gravar(roteiro, c.roteiro);
    std::vector<std::string> args = {"--roteiro", roteiro, "--transcricao", transcricao};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Saida s = Rodar(args);
    EXPECT_EQ(s.rc, c.rc) << s.err << s.out;
    EXPECT_THAT(s.out, HasSubstr(c.saida));
    // A case with no expected output must print nothing at all.
    if (c.saida.empty()) {
      EXPECT_EQ(s.out, "");
    }
    EXPECT_THAT(s.err, HasSubstr(c.erro));
    std::string t = Ler(transcricao);
    EXPECT_THAT(t, HasSubstr(c.transcricao));
    // The authentication key never appears in clear in any transcript.
    EXPECT_THAT(t, Not(HasSubstr("CHAVE-SECRETA")));
  }
  // The realistic journal was never touched in the scripted mode.
  EXPECT_FALSE(Existe(Arq("vexa-simulador.diario")));
}

TEST_F(VexaPos, OnATerminalQuestionsAreAskedAtThePrompt) {
  Configurar("[IMPRESSAO]\nImpressaoAutomatica=0\n");
  Gravar(Arq("r.json"), std::string(R"({"operacoes": [{"passos": [{"pergunta": "Codigo do vendedor"}, {"aprovacao": {)") +
                            kVias + "}}]}]}");
  // A pseudo-terminal pair: the run gets the slave side as standard input, and what the test
  // writes to the master arrives there as typed input.
  int mestre = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(mestre, 0);
  ASSERT_EQ(grantpt(mestre), 0);
  ASSERT_EQ(unlockpt(mestre), 0);
  std::string escravo = ptsname(mestre);
  // The operator's answer, waiting in the terminal's input.
  ASSERT_EQ(write(mestre, "VENDEDOR 7\n", 11), 11);
  Saida s = Rodar({"--roteiro", Arq("r.json"), "--transcricao", Arq("t.jsonl"), "pagar", "12,34"}, "", true, escravo);
  // Closed only after the run has ended.
  close(mestre);
  EXPECT_EQ(s.rc, 0) << s.err;
  // On a terminal, the question and a "> " prompt appear on standard error.
  EXPECT_THAT(s.err, HasSubstr("? Codigo do vendedor\n> "));
  EXPECT_THAT(Ler(Arq("t.jsonl")), HasSubstr(R"({"chamada":"SendAnswer","resposta":"VENDEDOR 7","acao":1})"));
}

TEST_F(VexaPos, TranscriptOfAWholeScriptedSaleInOrder) {
  Configurar("[IMPRESSAO]\nImpressaoAutomatica=0\n");
  Gravar(Arq("r.json"), std::string(R"({"operacoes": [{"passos": [{"mensagem": "M"}, {"aprovacao": {)") + kVias +
                            "}}]}]}");
  Saida s = Rodar({"--roteiro", Arq("r.json"), "--transcricao", Arq("t.jsonl"), "pagar", "12,34", "--parcelas", "2"});
  ASSERT_EQ(s.rc, 0) << s.err;
  std::string t = Ler(Arq("t.jsonl"));
  std::vector<std::string> chamadas;
  // Collects each call's name in transcript order: the text between the 12-character prefix
  // {"chamada":" and the next quote.
  for (size_t p = 0; (p = t.find("{\"chamada\":\"", p)) != std::string::npos; ++p)
    chamadas.push_back(t.substr(p + 12, t.find('"', p + 12) - p - 12));
  // Authentication and settings come before the payment, then one NextIteration for each of the
  // scenario's two steps, then the confirmation.
  EXPECT_EQ(chamadas, (std::vector<std::string>{"Authenticate", "ApplySettings", "StartCreditPayment", "NextIteration",
                                                "NextIteration", "ConfirmPayments"}));
  EXPECT_THAT(t, HasSubstr(R"("valor":12.34,"parcelas":2)"));
}

// The lines of `texto` from byte `desde` on.
std::vector<std::string> LinhasDesde(const std::string& texto, size_t desde) {
  std::vector<std::string> out;
  // A text ending in '\n' yields no empty last line, since p then equals the size. A last line
  // without '\n' is still returned.
  for (size_t p = desde, q; p < texto.size(); p = q + 1) {
    q = texto.find('\n', p);
    if (q == std::string::npos) q = texto.size();
    out.push_back(texto.substr(p, q - p));
  }
  return out;
}

TEST_F(VexaPos, HomologationPowerLossEndsTheRunAndTheNextRunFindsThePayment) {
  Configurar();
  const std::string caso = Arq("vexa-homologacao-caso.json"), diario = Arq("vexa-simulador.diario"),
                    transcricao = Arq("vexa-simulador-transcricao.jsonl");
  // The marker line: a time stamp, the process id (group 1), and whether the loss came before or
  // after ConfirmPayments (group 2).
  const std::regex marcador(R"re(^\{"ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}","pid":(\d+),"chamada":"ConfirmPayments","queda":"(antes|depois)"\}$)re");
  // The payment record for 10 reais (1000 cents), capturing its 11-digit control number.
  const std::regex pagamento(R"re(PAGAMENTO;controle=(\d{11});tipo=credito;centavos=1000;)re");
  struct Caso {
    std::string momento;
    bool confirmado;  // by the run that lost its power
  } casos[] = {{"antes", false}, {"depois", true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.momento);
    // The case file in DIR puts the run in homologation mode. Its failure entry makes
    // ConfirmPayments end the process at the chosen moment.
    Gravar(caso, R"({"caso": "H14", "tentativa": 1, "simulador": {"falhas": [
                      {"chamada": "ConfirmPayments", "efeito": "queda", "momento": ")" + c.momento + R"("}]}})");
    // Sizes taken before the run, so only what this run appends is examined.
    const size_t diarioAntes = Ler(diario).size(), transcricaoAntes = Ler(transcricao).size();
    Saida s = Rodar({"pagar", "10"});
    ASSERT_EQ(s.rc, 86) << s.err << s.out;
    EXPECT_EQ(s.out, "");  // the run ended before any receipt came back

    // The journal is whole: the payment, confirmed only after the call.
    const std::string novo = Ler(diario).substr(diarioAntes);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(novo, m, pagamento)) << novo;
    const std::string x = m[1];
    // The confirmation record appears only when the loss came after the call.
    EXPECT_EQ(novo.find("CONFIRMACAO;controle=" + x + ";fim\n") != std::string::npos, c.confirmado) << novo;
    // Every new journal line ends in ";fim", so no record was cut short by the loss.
    for (const std::string& linha : LinhasDesde(novo, 0)) EXPECT_EQ(linha.substr(linha.size() - 4), ";fim");

    // The transcript: the case, the calls, the marker last; the power-loss record.
    const std::vector<std::string> linhas = LinhasDesde(Ler(transcricao), transcricaoAntes);
    ASSERT_GE(linhas.size(), 3u);
    // The first new transcript line is the case record, with the case name and the attempt number.
    EXPECT_NE(linhas.front().find("\"chamada\":\"Caso\",\"caso\":\"H14\",\"tentativa\":1}"), std::string::npos);
    std::smatch mm;
    ASSERT_TRUE(std::regex_match(linhas.back(), mm, marcador)) << linhas.back();
    EXPECT_EQ(mm[2], c.momento);
    // The process id of the run that lost power, used to tell its lines from the next run's.
    const std::string pidQueda = mm[1];
    const std::string registro = Ler(Arq("vexa-homologacao-queda.json"));
    EXPECT_EQ(registro.rfind(R"({"caso":"H14","tentativa":1,"chamada":"ConfirmPayments","ocorrencia":1,"momento":")" +
                                 c.momento + "\"",
                             0),
              0u)
        << registro;
    // The power-loss record in DIR names that same process.
    EXPECT_NE(registro.find("\"pid\":" + pidQueda + "}"), std::string::npos);

    // A new run (the next case, no failures): a pending payment is asked
    // about at its first operation and the operator's "2" undoes it.
    Gravar(caso, R"({"caso": "H14", "tentativa": 2})");
    Gravar(Arq("respostas.txt"), "2\n");
    const size_t depoisDaQueda = Ler(transcricao).size();
    std::vector<std::string> args = {"pagar", "11"};
    // Only an unconfirmed payment is asked about in the next run, so only then is an answer file
    // given.
    if (!c.confirmado) args.insert(args.begin(), {"--respostas", Arq("respostas.txt")});
    Saida n = Rodar(args);
    ASSERT_EQ(n.rc, 0) << n.err;
    const std::string t = Ler(transcricao).substr(depoisDaQueda);
    // The question about the pending payment, with its amount and control number.
    const size_t consulta = t.find("\"tipo\":8,\"texto\":\"O ÚLTIMO PAGAMENTO DE R$ 10,00 (CONTROLE " + x + ")");
    EXPECT_EQ(consulta != std::string::npos, !c.confirmado) << t;
    if (!c.confirmado) {
      EXPECT_NE(t.find(R"("chamada":"SendAnswer","resposta":"2","acao":1})", consulta), std::string::npos);
      EXPECT_NE(Ler(diario).find("DESFAZIMENTO;controle=" + x + ";fim\n"), std::string::npos);
    }
    // The new run writes no line carrying the old process id.
    EXPECT_EQ(t.find("\"pid\":" + pidQueda + ","), std::string::npos);  // another process
    // Receipts made in homologation mode carry this marking.
    EXPECT_NE(n.out.find("HOMOLOGACAO - SEM VALOR"), std::string::npos);
  }
}

TEST_F(VexaPos, OperatorAnswersAreMaskedLikeTheTranscript) {
  Gravar(Arq("tefConfig.ini"),
         "[TEF]\nCNPJ=12345678000190\nNumeroPDV=7\nChaveAutenticacao=CHAVE-SECRETA-XYZ-9876\nTempoEspera=0\n"
         "[IMPRESSAO]\nImpressaoAutomatica=0\n");
  // Three questions: card number, security code and vendor code. The first two are masked when
  // echoed.
  Gravar(Arq("r.json"), std::string(R"({"operacoes": [{"passos": [{"pergunta": "Cartao Credito Digite o Cartao"},
                                       {"pergunta": "Cartao Credito Codigo de Seguranca ?"},
                                       {"pergunta": "Codigo do vendedor"}, {"aprovacao": {)") +
                            kVias + "}}]}]}");
  Gravar(Arq("respostas.txt"), "4916338506082832\n739\nVENDEDOR 42\n");
  Saida s = Rodar({"--roteiro", Arq("r.json"), "--transcricao", Arq("t.jsonl"), "--respostas", Arq("respostas.txt"),
                   "pagar", "12,34"});
  ASSERT_EQ(s.rc, 0) << s.err;
  // The card number keeps its last 4 digits, the code keeps none, and the vendor answer is echoed
  // as typed.
  EXPECT_THAT(s.err, HasSubstr("> ************2832\n"));
  EXPECT_THAT(s.err, HasSubstr("Seguranca ?\n> ***\n"));
  EXPECT_THAT(s.err, HasSubstr("> VENDEDOR 42\n"));
  EXPECT_THAT(s.err, Not(HasSubstr("4916338506082832")));
  EXPECT_THAT(s.err, Not(HasSubstr("739")));
  // The transcript shows the same.
  const std::string t = Ler(Arq("t.jsonl"));
  EXPECT_THAT(t, HasSubstr(R"("resposta":"************2832")"));
  EXPECT_THAT(t, HasSubstr(R"("resposta":"***")"));
}

}  // namespace

// --- operations killed mid-way -----------------------------------------------------------

namespace {

// Waits until `condicao` holds, checking again and again; false only after
// a very long time (a hung run), so that CPU load never fails the test.
bool Aguardar(const std::function<bool()>& condicao) {
  // Three minutes bound a hung run, and a 5 ms pause between checks keeps the polling cheap.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A pseudo-terminal whose slave side a run gets as standard input: the run
// asks its questions there and waits for the line the test writes.
struct Terminal {
  int mestre = -1;
  std::string escravo;
  Terminal() {
    mestre = posix_openpt(O_RDWR | O_NOCTTY);
    // escravo stays empty when any step fails; the tests check it before use.
    if (mestre >= 0 && grantpt(mestre) == 0 && unlockpt(mestre) == 0) escravo = ptsname(mestre);
  }
  ~Terminal() {
    if (mestre >= 0) close(mestre);
  }
  bool Escrever(const std::string& linha) {
    // One write of the whole line; a short write counts as a failure.
    return write(mestre, linha.data(), linha.size()) == static_cast<ssize_t>(linha.size());
  }
};

// Holds the lock that every write to DIR/vexa-operacoes.diario takes (byte
// 0 of DIR/vexa-operacoes.trava): a run that needs to write its record
// waits for it.
struct TravaDoRegistro {
  int fd = -1;
  explicit TravaDoRegistro(const std::string& dir) {
    // The lock file the tool uses. O_CLOEXEC keeps the descriptor out of the runs this process
    // spawns.
    fd = open((dir + "/vexa-operacoes.trava").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock byte0 {};
    byte0.l_type = F_WRLCK;
    byte0.l_whence = SEEK_SET;
    byte0.l_len = 1;
    // F_OFD_SETLKW waits until the lock is granted. An open-file-description lock belongs to this
    // descriptor rather than to the process, and closing it releases the lock. On failure, fd is
    // -1, which the tests assert against.
    if (fd >= 0 && fcntl(fd, F_OFD_SETLKW, &byte0) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~TravaDoRegistro() {
    if (fd >= 0) close(fd);
  }
};

void Matar(pid_t pid) {
  // SIGKILL cannot be caught, so the run gets no chance to finish its records; waitpid then reaps
  // it.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

// The configuration of Configurar without a card number: the provider's
// card question then goes to the operator.
class VexaPosMorto : public VexaPos {
 protected:
  void ConfigurarSemCartao() {
    Configurar();
    std::string ini = Ler(Arq("tefConfig.ini"));
    // 29 is the length of "NumeroCartao=4111111111111111": the number is cut and the key is kept.
    ini.replace(ini.find("NumeroCartao=4111111111111111"), 29, "NumeroCartao=");
    Gravar(Arq("tefConfig.ini"), ini);
  }
  std::string Registro() { return Ler(Arq("vexa-operacoes.diario")); }
  std::string DiarioSimulador() { return Ler(Arq("vexa-simulador.diario")); }
};

// Killed after the record was written, while the provider works on the
// payment and has recorded nothing.
TEST_F(VexaPosMorto, KilledBeforeTheProviderHasThePaymentIsReportedAsNotFound) {
  Configurar();
  // A latency of 600000 ms keeps the provider busy, so the run can be killed in the middle of the
  // payment.
  Gravar(Arq("vexa-simulador.json"), R"({"latenciaMs": 600000})");
  std::string base;
  const pid_t pid = Lancar({"pagar", "12,34"}, base);
  ASSERT_GT(pid, 0);
  // Waits until the tool has recorded the operation as open.
  ASSERT_TRUE(Aguardar([&] { return Registro().find("\nABERTA;") != std::string::npos; }));
  Matar(pid);
  // The simulator recorded no payment, so the next run finds nothing at the provider.
  ASSERT_EQ(DiarioSimulador().find("PAGAMENTO;"), std::string::npos);
  // Without the latency file, the next run is not slowed.
  std::remove(Arq("vexa-simulador.json").c_str());

  Saida s = Rodar({"pagar", "1,00"});
  EXPECT_EQ(s.rc, 0) << s.err;
  EXPECT_THAT(s.err, HasSubstr("Pagamento de R$ 12,34 no crédito em 1 parcela(s)"));
  EXPECT_THAT(s.err, HasSubstr("No provedor: nao-encontrada"));
  EXPECT_THAT(s.err, HasSubstr("nada foi cobrado"));
  // The report names the process that was killed.
  EXPECT_THAT(s.err, HasSubstr("(processo " + std::to_string(pid) + ")"));
}

// Killed once the provider approved the payment, before the engine could
// confirm it (it waits to write the approval into its record).
TEST_F(VexaPosMorto, KilledAfterTheApprovalIsReportedAsPendingWithItsControlNumber) {
  ConfigurarSemCartao();
  Terminal t;
  ASSERT_FALSE(t.escravo.empty());
  std::string base;
  const pid_t pid = Lancar({"pagar", "12,34"}, base, "", true, t.escravo);
  ASSERT_GT(pid, 0);
  // The run blocks on this question, so its operation is open while its process is still alive.
  ASSERT_TRUE(Aguardar([&] { return Ler(base + ".err").find("? Cartao Credito Digite o Cartao") != std::string::npos; }));
  // A live run's operation is not interrupted.
  Saida vivo = Rodar({"interrompidas"});
  EXPECT_EQ(vivo.rc, 0) << vivo.err;
  EXPECT_THAT(vivo.out, HasSubstr("Nenhuma operação interrompida."));
  {
    // While the lock is held the run cannot record the approval, so it is killed with the payment
    // approved but not confirmed.
    TravaDoRegistro trava(Dir());
    ASSERT_GE(trava.fd, 0);
    // The card number typed at the terminal lets the provider go on to approve.
    ASSERT_TRUE(t.Escrever("4111111111111111\n"));
    ASSERT_TRUE(Aguardar([&] { return DiarioSimulador().find("PAGAMENTO;") != std::string::npos; }));
    Matar(pid);
  }
  // The control number the simulator assigned, taken from its journal.
  const std::string controle = DiarioSimulador().substr(DiarioSimulador().find("controle=") + 9, 11);
  EXPECT_EQ(DiarioSimulador().find("CONFIRMACAO;"), std::string::npos);
  // The record holds neither the card number nor its last digits.
  EXPECT_EQ(Registro().find("4111111111111111"), std::string::npos);
  EXPECT_EQ(Registro().find("1111"), std::string::npos);

  Configurar();  // the card data back, for the runs that follow
  Saida s = Rodar({"pagar", "1,00"});
  EXPECT_EQ(s.rc, 0) << s.err;
  EXPECT_THAT(s.err, HasSubstr("Pagamento de R$ 12,34 no crédito"));
  EXPECT_THAT(s.err, HasSubstr("No provedor: pendente"));
  EXPECT_THAT(s.err, HasSubstr("Número de controle: " + controle));
  EXPECT_THAT(s.err, HasSubstr("vexa-pos reimprimir " + controle));
  // The report comes before the new payment starts.
  EXPECT_LT(s.err.find("R$ 12,34"), s.err.find("Pagamento de R$ 1,00"));

  // Listed until acknowledged; then gone for good.
  Saida lista = Rodar({"interrompidas"});
  EXPECT_THAT(lista.out, HasSubstr("R$ 12,34"));
  const size_t p = lista.out.find("Id: ");
  ASSERT_NE(p, std::string::npos);
  // The id is the rest of the "Id: " line.
  const std::string id = lista.out.substr(p + 4, lista.out.find('\n', p) - p - 4);
  // An unknown id is a failure.
  EXPECT_EQ(Rodar({"interrompidas", "--ciente", "nao-existe"}).rc, 2);
  Saida ciente = Rodar({"interrompidas", "--ciente", id});
  EXPECT_EQ(ciente.rc, 0) << ciente.err;
  EXPECT_THAT(Rodar({"interrompidas"}).out, HasSubstr("Nenhuma operação interrompida."));
  // Once acknowledged, the operation no longer triggers a warning in a new payment run.
  EXPECT_THAT(Rodar({"pagar", "2,00"}).err, Not(HasSubstr("12,34")));
}

// Killed after the provider confirmed a multi-card sale, before the result
// was handed back.
TEST_F(VexaPosMorto, KilledAfterTheConfirmationIsReportedAsConfirmedWithTheReceipt) {
  Configurar();
  Terminal t;
  ASSERT_FALSE(t.escravo.empty());
  std::string base;
  const pid_t pid = Lancar({"multicartoes", "12,34", "5,00"}, base, "", true, t.escravo);
  ASSERT_GT(pid, 0);
  // Waits for the confirmation question that follows the approval of both cards.
  ASSERT_TRUE(Aguardar([&] { return Ler(base + ".err").find("? Transações Aprovadas.") != std::string::npos; }));
  {
    TravaDoRegistro trava(Dir());
    ASSERT_GE(trava.fd, 0);
    ASSERT_TRUE(t.Escrever("1\n"));
    // The provider has confirmed, but the run cannot record that while the lock is held.
    ASSERT_TRUE(Aguardar([&] { return DiarioSimulador().find("CONFIRMACAO;") != std::string::npos; }));
    Matar(pid);
  }
  Saida s = Rodar({"pagar", "1,00"});
  EXPECT_EQ(s.rc, 0) << s.err;
  // 17,34 is the two cards together: 12,34 plus 5,00.
  EXPECT_THAT(s.err, HasSubstr("Venda multicartões (aprovados: R$ 17,34)"));
  EXPECT_THAT(s.err, HasSubstr("No provedor: confirmada"));
  EXPECT_THAT(s.err, HasSubstr("o valor FOI cobrado"));
  EXPECT_THAT(s.err, HasSubstr("vexa-pos cancelar SENHA"));
}
