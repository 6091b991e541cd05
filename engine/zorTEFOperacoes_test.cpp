// Cancellation, reprint and PIN-pad queries.
#include <gtest/gtest.h>

#include "common/ComError.h"
#include "common/zorTEFException.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa {
namespace {

using testing::Aprovada;
using testing::EngineTest;
using testing::InstalarRelatorio;

// Runs f and returns the message of an E it throws, or "(no failure)" when nothing is thrown.
// Exceptions of other types propagate.
template <class E>
std::string Falha(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return U8(e.Message());
  }
  return "(no failure)";
}

// The guards run in order: password, then control number, then no running session. Each refusal is
// raised before any provider call.
TEST_F(EngineTest, CancelarGuardsInOrderAndSendNothing) {
  EXPECT_EQ(Falha<EzorTEFCheckParams>([&] { engine->Cancelar(u"", u""); }), "A senha não foi informada");
  EXPECT_EQ(Falha<EzorTEFCheckParams>([&] { engine->Cancelar(u"s", u""); }),
            "O número de controle não foi informado");
  engine->MultiTef().Iniciar(2);
  provider.ClearCalls();
  EXPECT_EQ(Falha<EzorTEFException>([&] { engine->Cancelar(u"s", u"00000000042"); }),
            "Não é possível Cancelar um cupom com uma sessão multitef em andamento.");
  EXPECT_EQ(Falha<EzorTEFException>([&] { engine->Reimprimir(vTodasVias, u""); }),
            "Não é possível reimprimir um cupom com uma sessão multitef em andamento.");
  EXPECT_TRUE(provider.Calls().empty());
  // The guards log in the configured log directory.
  EXPECT_TRUE(host.Exists(u"Log/TEF_exception.log"));
}

TEST_F(EngineTest, CancelarAnswersFromTheCardAndConfirmsWithoutAutomaticPrinting) {
  engine->Cartao().SetNumeroCartao(u"4111111111111111");
  provider.AddPergunta(u"Cancelamento Digite o Cartao").AddAprovacao(Aprovada(u"00000000099"));
  // A password made of spaces is accepted, and the question is answered from the card.
  std::u16string texto = engine->Cancelar(u"   ", u"00000000042");  // spaces pass the guard
  EXPECT_TRUE(ContemVia(texto));
  EXPECT_EQ(provider.Calls(),
            (std::vector<std::string>{"StartCancellation(   ,00000000042)", "NextIteration",
                                      "SendAnswer(4111111111111111,1)", "NextIteration", "ConfirmPayments"}));
  EXPECT_EQ(engine->UltimoNumeroControle(), u"00000000099");
}

// A cancellation with automatic printing prints its receipt and is not confirmed.
TEST_F(EngineTest, CancelarWithAutomaticPrintingPrintsAndDoesNotConfirm) {
  auto report = InstalarRelatorio();
  engine->Impressao().SetImpressaoAutomatica(true);
  provider.AddAprovacao(Aprovada(u"00000000099"));
  engine->Cancelar(u"senha", u"00000000042");
  EXPECT_TRUE(provider.CallsOf("ConfirmPayments").empty());
  ASSERT_EQ(report->Outputs().size(), 1u);
  EXPECT_EQ(report->Outputs()[0].rfind("PrintReport", 0), 0u);
}

// An explicit control number wins; otherwise the last one is used; when both are empty the reprint
// starts from the last transaction. The via codes seen are 1 for vTodasVias, 2 for vCliente and 3
// for vLoja.
TEST_F(EngineTest, ReimprimirChoosesTheControlNumber) {
  auto report = InstalarRelatorio();
  struct Case {
    std::u16string ultimo, argumento;
    TVia via;
    std::string start;
  } cases[] = {
      {u"", u"", vCliente, "StartReprintLast(2)"},
      {u"00000000042", u"", vTodasVias, "StartReprint(00000000042,1)"},
      {u"00000000042", u"00000000007", vLoja, "StartReprint(00000000007,3)"},
  };
  for (const auto& c : cases) {
    provider.ClearCalls();
    engine->SetUltimoNumeroControle(c.ultimo);
    provider.AddNegacao(5, u"Transação não encontrada ou não autorizada");
    engine->Reimprimir(c.via, c.argumento);
    EXPECT_EQ(provider.Calls().front(), c.start);
  }
  // Denial 5 prints nothing in any case.
  EXPECT_TRUE(report->Outputs().empty());
}

// A reprint prints even with automatic printing off, and it is never confirmed.
TEST_F(EngineTest, ReimprimirAfterAPaymentUsesItsControlNumberAndPrintsRegardlessOfSetting) {
  auto report = InstalarRelatorio();
  provider.AddAprovacao(Aprovada(u"00000000042"));
  engine->Pagar(10, 1, pgCredito);
  provider.ClearCalls();
  provider.AddAprovacao(Aprovada(u"00000000042"));
  ASSERT_FALSE(engine->Impressao().ImpressaoAutomatica());
  engine->Reimprimir(vTodasVias, u"");
  EXPECT_EQ(provider.Calls(), (std::vector<std::string>{"StartReprint(00000000042,1)", "NextIteration"}));
  ASSERT_EQ(report->Outputs().size(), 1u);  // printed, never confirmed
}

// Denials 5 and 7 come back as text and progress and are not printed.
TEST_F(EngineTest, ReimprimirFailureTextsAreReportedNotPrinted) {
  InstalarRelatorio();
  GravarProgresso();
  provider.AddNegacao(5, u"Transação não encontrada ou não autorizada");
  EXPECT_EQ(U8(engine->Reimprimir(vTodasVias, u"1")), "5,Transação não encontrada ou não autorizada");
  EXPECT_EQ(U8(engine->MensagemIteracao()), "5,Transação não encontrada ou não autorizada");
  provider.AddNegacao(7, u"Ocorreu um problema inesperado");
  engine->Reimprimir(vTodasVias, u"1");
  EXPECT_EQ(progresso.size(), 2u);
}

// Any other denial reaches printing and fails there as invalid content.
TEST_F(EngineTest, ReimprimirOtherDenialFailsInPrinting) {
  InstalarRelatorio();
  provider.AddNegacao(4, u"Operação cancelada pelo operador");
  EXPECT_EQ(Falha<EzorTEFConteudoImpressaoInvalidoException>([&] { engine->Reimprimir(vTodasVias, u"1"); }),
            "O conteúdo da impressão é inválido");
}

// PIN-pad reads return the provider's text untouched, work during a session, and report no
// progress.
TEST_F(EngineTest, InformacaoPinPadReturnsTheTextAndWorksInASession) {
  struct Case {
    TInformacaoPinPad dado;
    std::string call;
  } cases[] = {{inCPF, "ReadPinPad(1)"}, {inTelefone, "ReadPinPad(2)"}, {inSenha, "ReadPinPad(3)"}};
  engine->MultiTef().Iniciar(2);
  GravarProgresso();
  provider.SetPinPadResult(u" 123.456.789-00 ");
  for (const auto& c : cases) {
    provider.ClearCalls();
    EXPECT_EQ(engine->InformacaoPinPad(c.dado), u" 123.456.789-00 ");
    EXPECT_EQ(provider.Calls(), std::vector<std::string>{c.call});
  }
  EXPECT_TRUE(progresso.empty());
  EXPECT_EQ(engine->MensagemIteracao(), u"");
  EXPECT_FALSE(host.Exists(u"Log/TEF_exception.log"));
}

TEST_F(EngineTest, InformacaoPinPadRejectsUnknownKinds) {
  // Kind 3 is refused with a message that names it, and nothing is sent.
  EXPECT_NE(Falha<EzorTEFCheckParams>([&] { engine->InformacaoPinPad(static_cast<TInformacaoPinPad>(3)); })
                .find("3"),
            std::string::npos);
  EXPECT_TRUE(provider.Calls().empty());
}

// A receipt is never lost to a printer: an approved operation whose
// automatic print fails still returns its receipt, and the failure is
// reported as progress.
TEST_F(EngineTest, AutomaticPrintFailureKeepsTheReceipt) {
  auto report = InstalarRelatorio();
  report->FailOutputs(u"Impressora sem papel");
  GravarProgresso();
  engine->Impressao().SetImpressaoAutomatica(true);

  // The payment is confirmed and returns its receipt even though printing fails.
  provider.AddAprovacao(Aprovada(u"00000000042"));
  std::u16string pago = engine->Pagar(10, 1, pgCredito);
  EXPECT_TRUE(ContemVia(pago));
  EXPECT_EQ(provider.CallsOf("ConfirmPayments").size(), 1u);
  EXPECT_EQ(engine->MensagemIteracao(), u"Impressora sem papel");

  provider.AddAprovacao(Aprovada(u"00000000043"));
  EXPECT_TRUE(ContemVia(engine->Cancelar(u"senha", u"00000000042")));

  // Both approvals of the session are counted despite the print failures.
  Responder({u"1"});
  engine->MultiTef().Iniciar(2);
  provider.AddAprovacao(Aprovada(u"00000000044")).AddAprovacao(Aprovada(u"00000000045"));
  EXPECT_TRUE(ContemVia(engine->Pagar(10, 1, pgCredito)));
  EXPECT_EQ(engine->QtdePagAutorizadosMultiTEF(), 1);  // still counted
  engine->Pagar(10, 1, pgCredito);
  EXPECT_EQ(perguntas.size(), 1u);
  // Four failed prints: the payment, the cancellation and the two session approvals.
  EXPECT_EQ(std::count(progresso.begin(), progresso.end(), u"Impressora sem papel"), 4);

  // A reprint's job is printing: there the failure reaches the caller.
  provider.AddAprovacao(Aprovada(u"00000000042"));
  // A reprint has no progress fallback, so its print failure reaches the caller.
  EXPECT_THROW(engine->Reimprimir(vTodasVias, u"00000000042"), EComError);
}

// The state of the last operation's printing: set by a failed print or
// export (the progress message stays as it was), cleared when the next
// operation starts, whether it then prints fine or does not print at all.
TEST_F(EngineTest, UltimoErroTellsTheLastOperationsPrintFailure) {
  auto report = InstalarRelatorio();
  GravarProgresso();
  engine->Impressao().SetImpressaoAutomatica(true);
  std::u16string texto;
  // Each step sets the report component's failure, runs one operation and checks UltimoErro
  // afterwards.
  struct Passo {
    const char* nome;
    std::u16string falha;  // the report component's failure; empty: prints fine
    std::function<void()> operacao;
    std::u16string esperado;
  } passos[] = {
      {"failed automatic print", u"Impressora sem papel",
       [&] {
         provider.AddAprovacao(Aprovada(u"00000000042"));
         EXPECT_TRUE(ContemVia(engine->Pagar(10, 1, pgCredito)));
       },
       u"Impressora sem papel"},
      {"denial prints nothing", u"Impressora sem papel",
       [&] {
         provider.AddNegacao(6, u"Transação negada");
         engine->Pagar(10.51, 1, pgCredito);
       },
       u""},
      {"failed automatic export", u"Disco cheio",
       [&] {
         engine->Impressao().SetModoImpressao(miExportar);
         provider.AddAprovacao(Aprovada(u"00000000043"));
         EXPECT_TRUE(ContemVia(engine->Cancelar(u"senha", u"00000000042")));
         engine->Impressao().SetModoImpressao(miImprimir);
       },
       u"Disco cheio"},
      {"automatic print fine", u"",
       [&] {
         provider.AddAprovacao(Aprovada(u"00000000044"));
         engine->Pagar(10, 1, pgCredito);
       },
       u""},
      {"failed reprint", u"Impressora desligada",
       [&] {
         provider.AddAprovacao(Aprovada(u"00000000044"));
         EXPECT_THROW(engine->Reimprimir(vTodasVias, u"00000000044"), EComError);
       },
       u"Impressora desligada"},
      {"PIN pad reads print nothing", u"Impressora desligada",
       [&] {
         provider.SetPinPadResult(u"123");
         engine->InformacaoPinPad(inCPF);
       },
       u""},
      {"failed Imprimir", u"Impressora desligada",
       [&] {
         provider.AddAprovacao(Aprovada(u"00000000045"));
         // With automatic printing off, Pagar prints nothing, so UltimoErro is cleared before the
         // explicit Imprimir fails.
         engine->Impressao().SetImpressaoAutomatica(false);
         texto = engine->Pagar(10, 1, pgCredito);
         EXPECT_EQ(engine->Impressao().UltimoErro(), u"");
         EXPECT_THROW(engine->Imprimir(texto), EComError);
       },
       u"Impressora desligada"},
      {"Imprimir fine", u"", [&] { engine->Imprimir(texto); }, u""},
      {"failed Exportar", u"Disco cheio",
       [&] { EXPECT_THROW(engine->Exportar(texto, u"recibo"), std::exception); }, u"Disco cheio"},
  };
  for (auto& p : passos) {
    SCOPED_TRACE(p.nome);
    // An empty failure lets output succeed.
    report->FailOutputs(p.falha);
    p.operacao();
    EXPECT_EQ(engine->Impressao().UltimoErro(), p.esperado);
  }
  // The progress message of the failed automatic print is unchanged.
  EXPECT_EQ(std::count(progresso.begin(), progresso.end(), u"Impressora sem papel"), 1);
  // Automatic failures each add one progress notice; the explicit Exportar failure adds none.
  EXPECT_EQ(std::count(progresso.begin(), progresso.end(), u"Disco cheio"), 1);
}

}  // namespace
}  // namespace vexa
