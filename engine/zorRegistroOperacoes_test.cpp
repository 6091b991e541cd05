// The durable record of operations: what an engine writes, what a later
// process learns, and how the file survives torn lines and kills.
#include "engine/zorRegistroOperacoes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "engine/ConsultaProvedor.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa::testing {
namespace {

// The journal's name inside the host directory. Diario and Escrever read and replace exactly this
// file, and TravasDeDonos leaves out the lock with the same base name.
constexpr char16_t kArquivo[] = u"vexa-operacoes.diario";

// One complete opening line as the engine writes it. The leading newline lets lines be
// concatenated with no separator, and the final ";fim" marks it whole; the default "1234" cents is
// a value of 12.34.
std::string LinhaAberta(const std::string& id, std::int64_t processo, const std::string& tipo = "pagamento",
                        const std::string& centavos = "1234") {
  return "\nABERTA;id=" + id + ";tipo=" + tipo + ";centavos=" + centavos +
         ";parcelas=1;forma=0;inicio=2025-01-02 10:15:30;processo=" + std::to_string(processo) +
         ";referencia=;original=;fim";
}

// Keeps order, so expectations check oldest-first order as well as membership.
std::vector<std::u16string> Ids(const std::vector<TzorOperacaoRegistrada>& ops) {
  std::vector<std::u16string> out;
  for (const auto& o : ops) out.push_back(o.Id);
  return out;
}

// A strict provider view: answers what it was told, for the ids it was told.
class ConsultaFalsa : public IConsultaProvedor {
 public:
  // Id to the state to report. "erro" makes Consultar throw, and only "confirmada" also sets a
  // receipt.
  std::map<std::u16string, std::u16string> estados;
  std::vector<std::u16string> consultadas;
  // Every query is recorded, even a refused one. An id missing from estados fails the test and
  // throws, so an unexpected query cannot pass silently.
  void Consultar(TzorOperacaoRegistrada& op) override {
    consultadas.push_back(op.Id);
    auto e = estados.find(op.Id);
    if (e == estados.end()) {
      ADD_FAILURE() << "unexpected query of " << U8(op.Id);
      throw std::runtime_error("unexpected");
    }
    if (e->second == u"erro") throw std::runtime_error("provider down");
    op.EstadoNoProvedor = e->second;
    if (e->second == u"confirmada") op.Comprovante = u"VIA CLIENTE";
  }
};

// The lock files left in `dir` besides the file's own lock.
std::vector<std::string> TravasDeDonos(const std::u16string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(U8(dir))) {
    const std::string nome = e.path().filename().string();
    // Only per-owner locks such as "vexa-operacoes-1-1-1.trava" count; the file's own
    // "vexa-operacoes.trava" is excluded.
    if (nome.ends_with(".trava") && nome != "vexa-operacoes.trava") out.push_back(nome);
  }
  return out;
}

class RegistroTest : public EngineTest {
 protected:
  std::string Diario() { return host.Read(kArquivo); }
  void Escrever(const std::string& bytes) {
    // Replaces the journal atomically and unflushed, standing in for whatever an earlier process
    // left behind.
    platform::CurrentEnv()->ReplaceFileAtomically(host.Dir() + kArquivo, bytes, platform::Env::Durability::kNotFlushed);
  }
  void PagamentoAprovado(const std::u16string& controle) {
    provider.AddMensagem(u"PROCESSANDO").AddAprovacao(Aprovada(controle));
  }
};

// The reference holds ';' and '=', the journal's own separators, so it must be percent-encoded:
// "venda;42=x" becomes "venda%3B42%3Dx". Each find starts at the previous hit, so the three lines
// must appear in this order.
TEST_F(RegistroTest, APaymentIsOpenedApprovedAndClosedInThisOrderWithoutCardData) {
  engine->Cartao().SetNumeroCartao(u"4111111111111111");
  engine->Cartao().SetCreditoCodigoSeguranca(u"987");
  engine->SetReferenciaOperacao(u"venda;42=x");
  provider.AddPergunta(u"Cartao Credito Digite o Cartao")
      .AddPergunta(u"Cartao Credito Codigo de Seguranca ?")
      .AddAprovacao(Aprovada(u"00000000042"));
  engine->Pagar(12.34, 1, pgCredito);
  provider.AddAprovacao(Aprovada(u"00000000043"));
  engine->Cancelar(u"senha-do-administrador-77", u"00000000042");

  const std::string d = Diario();
  const size_t aberta = d.find("\nABERTA;");
  const size_t aprovada = d.find("\nAPROVADA;", aberta);
  const size_t fechada = d.find("\nFECHADA;", aprovada);
  ASSERT_NE(aberta, std::string::npos) << d;
  ASSERT_NE(aprovada, std::string::npos) << d;
  ASSERT_NE(fechada, std::string::npos) << d;
  EXPECT_NE(d.find("tipo=pagamento;centavos=1234;parcelas=1;forma=0;"), std::string::npos) << d;
  EXPECT_NE(d.find("controle=00000000042"), std::string::npos) << d;
  EXPECT_NE(d.find("tipo=cancelamento;"), std::string::npos) << d;
  EXPECT_NE(d.find("original=00000000042"), std::string::npos) << d;
  EXPECT_NE(d.find("referencia=venda%3B42%3Dx;"), std::string::npos) << d;
  // Neither the full card number, nor its last four digits, nor the security code, nor the
  // administrator password may reach the file.
  for (const char* segredo : {"4111111111111111", "1111", "987", "senha-do-administrador-77"})
    EXPECT_EQ(d.find(segredo), std::string::npos) << segredo << " in " << d;
  EXPECT_TRUE(engine->OperacoesInterrompidas().empty());
}

TEST_F(RegistroTest, AFailedConfirmationLeavesTheApprovedPaymentOpenForTheNextEngine) {
  PagamentoAprovado(u"00000000042");
  // Fails the confirmation step after the approval arrived, so the guard abandons the record
  // instead of closing it.
  provider.FailOn("ConfirmPayments", 1, static_cast<std::int32_t>(0x80004005), u"queda de rede");
  EXPECT_ANY_THROW(engine->Pagar(12.34, 2, pgCredito));
  const std::string d = Diario();
  EXPECT_NE(d.find("controle=00000000042"), std::string::npos) << d;
  EXPECT_EQ(d.find("\nFECHADA;"), std::string::npos) << d;

  // A fresh engine in the same process still reports it, because the record was abandoned.
  // Processo therefore equals this process's pid, and Inicio's 19 characters are the "yyyy-mm-dd
  // hh:mm:ss" shape.
  TzorTEF outro;
  auto ops = outro.OperacoesInterrompidas();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Tipo, u"pagamento");
  EXPECT_DOUBLE_EQ(ops[0].Valor, 12.34);
  EXPECT_EQ(ops[0].Parcelas, 2);
  EXPECT_EQ(ops[0].Forma, pgCredito);
  EXPECT_EQ(ops[0].NumeroControle, u"00000000042");
  EXPECT_EQ(ops[0].Processo, static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(ops[0].EstadoNoProvedor, u"desconhecido");
  EXPECT_EQ(ops[0].Inicio.size(), 19u);
}

// One failure at the very start and one denial: both close their records, so nothing is left open.
TEST_F(RegistroTest, AFailureBeforeAnyApprovalClosesTheRecord) {
  provider.FailOn("StartDebitPayment", 1, static_cast<std::int32_t>(0x80004005), u"sem pinpad");
  EXPECT_ANY_THROW(engine->Pagar(5, 1, pgDebito));
  provider.AddNegacao(5, u"Transação negada");
  engine->Pagar(6, 1, pgDebito);
  TzorTEF outro;
  EXPECT_TRUE(outro.OperacoesInterrompidas().empty()) << Diario();
}

TEST_F(RegistroTest, ARecordThatCannotBeWrittenStartsNothing) {
  // Every durable append fails, so the opening line cannot be written. Pagar must then raise a
  // message containing "registr" and leave the provider with no calls.
  struct SemDisco : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    void AppendToFileDurably(const std::u16string& p, const std::string&) override {
      throw platform::EnvError("disk full: " + U8(p));
    }
  } semDisco(&host.Env());
  platform::ScopedEnv escopo(&semDisco);
  try {
    engine->Pagar(10, 1, pgCredito);
    FAIL() << "paid without a record";
  } catch (const EzorTEFException& e) {
    EXPECT_NE(U8(e.Message()).find("registr"), std::string::npos) << U8(e.Message());
  }
  EXPECT_TRUE(provider.Calls().empty());  // the provider never heard of it
}

// Only the opening line is flushed, and before the provider hears of the
// operation; the approval and closing lines reach the file unflushed.
TEST_F(RegistroTest, OnlyTheOpeningLineIsFlushedAndBeforeTheProviderIsCalled) {
  // Keeps the first field of each appended line, up to its first ';', for the durable and plain
  // appends of the journal. At each durable append it also keeps how many provider calls were made
  // so far; {0} proves the flush came first.
  struct Anexos : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    const sim::ScriptedProvider* provider = nullptr;
    std::vector<std::string> duraveis, simples;
    std::vector<size_t> chamadasAoFlush;
    void AppendToFileDurably(const std::u16string& p, const std::string& b) override {
      duraveis.push_back(b.substr(0, b.find(';')));
      chamadasAoFlush.push_back(provider->Calls().size());
      EnvWrapper::AppendToFileDurably(p, b);
    }
    void AppendToFile(const std::u16string& p, const std::string& b) override {
      if (U8(p).ends_with("vexa-operacoes.diario")) simples.push_back(b.substr(0, b.find(';')));
      EnvWrapper::AppendToFile(p, b);
    }
  } anexos(&host.Env());
  anexos.provider = &provider;
  platform::ScopedEnv escopo(&anexos);
  PagamentoAprovado(u"00000000042");
  engine->Pagar(12.34, 1, pgCredito);
  EXPECT_EQ(anexos.duraveis, std::vector<std::string>{"\nABERTA"});
  EXPECT_EQ(anexos.chamadasAoFlush, std::vector<size_t>{0u});
  EXPECT_EQ(anexos.simples, (std::vector<std::string>{"\nAPROVADA", "\nFECHADA"}));
}

// An engine's lock file goes with it; a killed owner's goes at the first
// start after its records are closed.
TEST_F(RegistroTest, LockFilesDoNotOutliveTheirOwners) {
  // A denied payment still leaves one owner lock while its engine lives, and resetting the engine
  // removes it.
  provider.AddNegacao(5, u"Transação negada");
  engine->Pagar(1, 1, pgCredito);
  EXPECT_EQ(TravasDeDonos(host.Dir()).size(), 1u);
  engine.reset();
  EXPECT_TRUE(TravasDeDonos(host.Dir()).empty());

  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  // The child opens a record and kills itself, so no destructor runs. Its lock and its open record
  // stay behind.
  if (filho == 0) {
    TzorRegistroOperacoes r(host.Dir());
    TzorOperacaoRegistrada op;
    op.Tipo = u"pagamento";
    r.Abrir(op);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(TravasDeDonos(host.Dir()).size(), 1u);
  {
    // Acknowledging closes the killed owner's record. The next start then finds no open record of
    // that owner and removes its lock.
    TzorTEF depois;
    auto ops = depois.OperacoesInterrompidas();
    ASSERT_EQ(ops.size(), 1u);
    depois.ReconhecerOperacaoInterrompida(ops[0].Id);
  }
  TzorTEF seguinte;
  EXPECT_TRUE(seguinte.OperacoesInterrompidas().empty());
  EXPECT_TRUE(TravasDeDonos(host.Dir()).empty());
}

TEST_F(RegistroTest, TornLinesAreIgnoredAndTheFileIsCompactedAtTheNextStart) {
  // The journal mixes a closed record and an open one (1-1-1, approved). It adds a line cut before
  // ";fim", a line with no fields, a path-like id, a closing line whose id appears twice, and an
  // opening cut at 30 bytes. Only 1-1-1 survives, and the start rewrites the file to its two
  // lines.
  const std::string interrompida = LinhaAberta("1-1-1", 99999999);
  Escrever(LinhaAberta("2-2-2", 1) + "\nFECHADA;id=2-2-2;fim" + interrompida +
           "\nAPROVADA;id=1-1-1;controle=00000000007;centavos=0;fim" + "\nABERTA;id=3-3-3;tipo=pag" +
           "\nlixo sem fim" + "\nABERTA;id=../x;tipo=pagamento;fim" + "\nFECHADA;id=1-1-1;id=1-1-1;fim" +
           LinhaAberta("4-4-4", 1).substr(0, 30));
  auto ops = engine->OperacoesInterrompidas();
  EXPECT_EQ(Ids(ops), std::vector<std::u16string>{u"1-1-1"});
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].NumeroControle, u"00000000007");
  EXPECT_EQ(Diario(), interrompida + "\nAPROVADA;id=1-1-1;controle=00000000007;centavos=0;fim");
  // A line appended after a torn one stays whole.
  Escrever(Diario() + "\nABERTA;id=5-5");
  provider.AddNegacao(5, u"Transação negada");
  engine->Pagar(1, 1, pgCredito);
  EXPECT_EQ(Ids(engine->OperacoesInterrompidas()), std::vector<std::u16string>{u"1-1-1"});
}

// Records closed normally are compacted away in batches, once the file is
// larger than 64 KiB: an ordinary start rewrites (and flushes) nothing.
TEST_F(RegistroTest, RecordsClosedNormallyAreCompactedInBatches) {
  const std::string aberta = LinhaAberta("1-1-1", 99999999);
  std::string fechadas;
  // Appends closed records until the text passes 64 KiB, so the second case is over the threshold.
  for (int i = 0; fechadas.size() <= 64 * 1024; ++i) {
    const std::string id = "2-2-" + std::to_string(i);
    fechadas += LinhaAberta(id, 1) + "\nFECHADA;id=" + id + ";fim";
  }
  struct Caso {
    std::string diario;
    std::string depois;
  } casos[] = {
      {aberta + LinhaAberta("2-2-2", 1) + "\nFECHADA;id=2-2-2;fim", aberta + LinhaAberta("2-2-2", 1) + "\nFECHADA;id=2-2-2;fim"},
      {aberta + fechadas, aberta},
  };
  for (const auto& caso : casos) {
    Escrever(caso.diario);
    TzorTEF inicio;
    EXPECT_EQ(Ids(inicio.OperacoesInterrompidas()), std::vector<std::u16string>{u"1-1-1"});
    EXPECT_EQ(Diario(), caso.depois);
  }
}

TEST_F(RegistroTest, AnOperationOfALiveOwnerIsNotInterruptedEvenWithAReusedPid) {
  // This object holds the live owner's lock. The record written next names the same pid but has no
  // lock, so it reads as interrupted while the locked one does not, and acknowledging the locked
  // one throws.
  TzorRegistroOperacoes vivo(host.Dir());
  TzorOperacaoRegistrada op;
  op.Tipo = u"pagamento";
  op.Valor = 3;
  const std::u16string id = vivo.Abrir(op);
  // Another record names this very (live) process but holds no lock: its
  // process ended and the pid was reused.
  Escrever(Diario() + LinhaAberta("9-9-9", ::getpid()));
  EXPECT_EQ(Ids(engine->OperacoesInterrompidas()), std::vector<std::u16string>{u"9-9-9"});
  EXPECT_THROW(engine->ReconhecerOperacaoInterrompida(id), EzorTEFException);
  // Once abandoned, the locked record is reported too, in file order: it was opened before 9-9-9.
  vivo.Abandonar(id);
  EXPECT_EQ(Ids(engine->OperacoesInterrompidas()), (std::vector<std::u16string>{id, u"9-9-9"}));
}

TEST_F(RegistroTest, AnOperationOfAnotherLiveProcessIsReportedOnlyOnceThatProcessIsKilled) {
  int pronto[2];
  ASSERT_EQ(::pipe(pronto), 0);
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    TzorRegistroOperacoes r(host.Dir());
    TzorOperacaoRegistrada op;
    op.Tipo = u"pagamento";
    op.Valor = 12.34;
    // The byte on the pipe tells the parent the record is written. The child then waits until it
    // is killed.
    r.Abrir(op);
    (void)!::write(pronto[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(pronto[1]);
  char c;
  // Blocking here keeps the check below from running before the child's record exists.
  ASSERT_EQ(::read(pronto[0], &c, 1), 1);
  ::close(pronto[0]);
  EXPECT_TRUE(engine->OperacoesInterrompidas().empty());
  ::kill(filho, SIGKILL);
  int status = 0;
  ::waitpid(filho, &status, 0);
  auto ops = engine->OperacoesInterrompidas();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Processo, static_cast<std::int64_t>(filho));
  EXPECT_DOUBLE_EQ(ops[0].Valor, 12.34);
}

TEST_F(RegistroTest, AcknowledgingClosesTheRecordAndUnknownIdsAreRefused) {
  // Unknown ids and path-like ids are refused, and an acknowledged id cannot be acknowledged
  // twice.
  Escrever(LinhaAberta("1-1-1", 1) + LinhaAberta("2-2-2", 1));
  EXPECT_THROW(engine->ReconhecerOperacaoInterrompida(u"7-7-7"), EzorTEFException);
  EXPECT_THROW(engine->ReconhecerOperacaoInterrompida(u"../../etc/passwd"), EzorTEFException);
  engine->ReconhecerOperacaoInterrompida(u"1-1-1");
  EXPECT_EQ(Ids(engine->OperacoesInterrompidas()), std::vector<std::u16string>{u"2-2-2"});
  EXPECT_THROW(engine->ReconhecerOperacaoInterrompida(u"1-1-1"), EzorTEFException);
  // Unlike records closed normally, an acknowledged record is compacted away at the next start
  // even in a small file, and no lock named after it remains.
  TzorTEF depois;  // a new start compacts the acknowledged one away
  EXPECT_EQ(Ids(depois.OperacoesInterrompidas()), std::vector<std::u16string>{u"2-2-2"});
  EXPECT_EQ(Diario(), LinhaAberta("2-2-2", 1));
  EXPECT_FALSE(host.Exists(u"vexa-operacoes-1-1-1.trava"));
}

TEST_F(RegistroTest, TheProvidersViewIsAskedAndItsFailureReadsAsUnknown) {
  // One query per record; the "erro" one reads "desconhecido" while the other two keep their
  // states.
  Escrever(LinhaAberta("1-1-1", 1) + LinhaAberta("2-2-2", 1) + LinhaAberta("3-3-3", 1));
  ConsultaFalsa consulta;
  consulta.estados = {{u"1-1-1", u"confirmada"}, {u"2-2-2", u"erro"}, {u"3-3-3", u"desfeita"}};
  ScopedConsultaProvedor escopo(&consulta);
  auto ops = engine->OperacoesInterrompidas();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].EstadoNoProvedor, u"confirmada");
  EXPECT_EQ(ops[0].Comprovante, u"VIA CLIENTE");
  EXPECT_EQ(ops[1].EstadoNoProvedor, u"desconhecido");
  EXPECT_EQ(ops[2].EstadoNoProvedor, u"desfeita");
  EXPECT_EQ(consulta.consultadas.size(), 3u);
}

TEST_F(RegistroTest, AMultiCardSessionStaysOpenUntilConfirmedWithItsApprovals) {
  // A scripted answer of "1" for the session's confirmation question.
  Responder({u"1"});
  engine->MultiTef().Iniciar(2);
  PagamentoAprovado(u"00000000050");
  engine->Pagar(10, 1, pgCredito);
  {
    // While the session's engine lives, its open record is not interrupted; its approval line
    // already carries control number and 1000 cents.
    TzorTEF outro;  // the session's engine is alive: nothing interrupted
    EXPECT_TRUE(outro.OperacoesInterrompidas().empty());
  }
  EXPECT_NE(Diario().find("controle=00000000050;centavos=1000;fim"), std::string::npos) << Diario();
  PagamentoAprovado(u"00000000051");
  engine->Pagar(5.5, 1, pgCredito);
  // After the second payment the session was confirmed, so its record closed.
  TzorTEF outro;
  EXPECT_TRUE(outro.OperacoesInterrompidas().empty()) << Diario();
  // A session its engine drops unconfirmed reads as interrupted.
  engine->MultiTef().Iniciar(2);
  PagamentoAprovado(u"00000000052");
  engine->Pagar(7, 1, pgCredito);
  // Dropping the engine with the session unconfirmed leaves the record open. It is then read as
  // "multicartoes" with the value of its first payment.
  engine.reset();
  auto ops = outro.OperacoesInterrompidas();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Tipo, u"multicartoes");
  EXPECT_EQ(ops[0].NumeroControle, u"00000000052");
  EXPECT_DOUBLE_EQ(ops[0].Valor, 7);
}

}  // namespace
}  // namespace vexa::testing
