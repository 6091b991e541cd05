// Multi-card sessions.
#include "engine/zorTEFMultiTef.h"

#include <gtest/gtest.h>

#include "common/ComError.h"
#include "common/zorTEFException.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa {
namespace {

using testing::Aprovada;
using testing::EngineTest;

// The prompt passed to the callback when the last approval of a session arrives.
constexpr char16_t kPergunta[] = u"Transações Aprovadas.\r\n1-para confirmar as transações ou 2-para desfazê-las.";

TEST_F(EngineTest, IniciarNeedsTwoCards) {
  // Each count below 2 is refused with the same message.
  for (int n : {1, 0, -1}) {
    try {
      engine->MultiTef().Iniciar(n);
      ADD_FAILURE() << n;
    } catch (const EzorTEFException& e) {
      EXPECT_EQ(U8(e.Message()), "Quantidade de cartões inválida para operação MultiTEF. Mínimo de 2 cartões");
    }
  }
  EXPECT_FALSE(engine->MultiTef().Ativado());
  // The refused calls leave the initial count 0 and make no provider call.
  EXPECT_EQ(engine->MultiTef().QuantidadeCartoes(), 0);
  EXPECT_TRUE(provider.Calls().empty());
  engine->MultiTef().Iniciar(2);
  EXPECT_TRUE(engine->MultiTef().Ativado());
  EXPECT_EQ(provider.Calls(), std::vector<std::string>{"StartMultiCardSession(2)"});
}

class SessionTest : public EngineTest {
 protected:
  // A session of two approved cards whose prompt gets `resposta`.
  void DuasAprovacoes(const std::u16string& resposta) {
    Responder({resposta});
    engine->MultiTef().Iniciar(2);
    provider.AddAprovacao(Aprovada(u"00000000001"));
    std::u16string primeiro = engine->Pagar(10, 1, pgCredito);
    EXPECT_TRUE(ContemVia(primeiro));
    EXPECT_TRUE(perguntas.empty());
    EXPECT_EQ(engine->QtdePagAutorizadosMultiTEF(), 1);
    provider.AddAprovacao(Aprovada(u"00000000002"));
    engine->Pagar(20, 1, pgCredito);
    EXPECT_EQ(perguntas, std::vector<std::u16string>{kPergunta});
    EXPECT_FALSE(engine->MultiTef().Ativado());
    EXPECT_EQ(engine->MultiTef().QuantidadeCartoes(), 1);
    EXPECT_EQ(engine->QtdePagAutorizadosMultiTEF(), 0);
  }
};

TEST_F(SessionTest, AnswerOneConfirmsBothAtOnce) {
  // A reply of "1" with surrounding spaces also confirms.
  for (const char16_t* sim : {u"1", u" 1 "}) {
    provider.ClearCalls();
    DuasAprovacoes(sim);
    EXPECT_EQ(provider.CallsOf("ConfirmPayments").size(), 1u);
    EXPECT_TRUE(provider.CallsOf("UndoPayments").empty());
    EXPECT_EQ(provider.Calls().back(), "ConfirmPayments");
    perguntas.clear();
  }
}

TEST_F(SessionTest, AnyOtherAnswerUndoes) {
  // Any other reply, including an empty one, undoes the payments.
  for (const char16_t* nao : {u"2", u"0", u""}) {
    provider.ClearCalls();
    DuasAprovacoes(nao);
    EXPECT_TRUE(provider.CallsOf("ConfirmPayments").empty());
    EXPECT_EQ(provider.Calls().back(), "UndoPayments");
    perguntas.clear();
  }
}

// A denial adds nothing to the count, so the prompt comes only with the second approval.
TEST_F(EngineTest, DenialDoesNotCountInTheSession) {
  Responder({u"1"});
  engine->MultiTef().Iniciar(2);
  provider.AddAprovacao(Aprovada(u"00000000001"));
  engine->Pagar(10, 1, pgCredito);
  provider.AddNegacao(6, u"negada");
  engine->Pagar(10, 1, pgCredito);
  EXPECT_TRUE(perguntas.empty());
  provider.AddAprovacao(Aprovada(u"00000000003"));
  engine->Pagar(10, 1, pgCredito);
  EXPECT_EQ(perguntas.size(), 1u);
  // Reprints are accepted again once the session is over.
  provider.AddNegacao(5, u"Transação não encontrada ou não autorizada");
  // A reprint is accepted here because the session ended with the prompt.
  engine->Reimprimir(vTodasVias, u"");
}

// Without a callback a confirmation dialog decides, and false undoes the payments. The native
// pop-up setting does not apply to this prompt.
TEST_F(EngineTest, WithoutCallbackTheConfirmationDialogDecides) {
  engine->Config().SetAbrirPopUpNativo(true);  // plays no part here
  host.Env().ExpectConfirm(false, u"Transações Aprovadas.\r\nClique em \"OK\" para confirmar as transações ou "
                                  u"\"Cancelar\" para desfazê-las.");
  engine->MultiTef().Iniciar(2);
  provider.AddAprovacao(Aprovada(u"00000000001")).AddAprovacao(Aprovada(u"00000000002"));
  engine->Pagar(10, 1, pgCredito);
  engine->Pagar(10, 1, pgCredito);
  EXPECT_EQ(provider.Calls().back(), "UndoPayments");
}

// The callback answers the prompt even with the native pop-up setting on.
TEST_F(EngineTest, CallbackIsUsedEvenWithNativePopUp) {
  engine->Config().SetAbrirPopUpNativo(true);
  Responder({u"1"});
  engine->MultiTef().Iniciar(2);
  provider.AddAprovacao(Aprovada(u"00000000001")).AddAprovacao(Aprovada(u"00000000002"));
  engine->Pagar(10, 1, pgCredito);
  engine->Pagar(10, 1, pgCredito);
  EXPECT_EQ(provider.Calls().back(), "ConfirmPayments");
}

TEST_F(EngineTest, FailingEndOperationInThePromptReachesThePaymentCaller) {
  Responder({u"1"});
  engine->MultiTef().Iniciar(2);
  // The confirmation fails inside the prompt, so the second Pagar throws and the session stays
  // running with a count of 2.
  provider.FailOn("ConfirmPayments", 1, -9, u"sem conexão");
  provider.AddAprovacao(Aprovada(u"00000000001")).AddAprovacao(Aprovada(u"00000000002"));
  engine->Pagar(10, 1, pgCredito);
  EXPECT_THROW(engine->Pagar(10, 1, pgCredito), EComError);
  EXPECT_TRUE(engine->MultiTef().Ativado());
  EXPECT_EQ(engine->QtdePagAutorizadosMultiTEF(), 2);
}

// Cancelling part way resets the count, so a new two-card session needs two fresh approvals.
TEST_F(EngineTest, SessionEndedOrRestartedEarlyStartsCountingAfresh) {
  Responder({u"1"});
  engine->MultiTef().Iniciar(3);
  provider.AddAprovacao(Aprovada(u"00000000001"));
  engine->Pagar(10, 1, pgCredito);
  EXPECT_EQ(engine->QtdePagAutorizadosMultiTEF(), 1);
  engine->MultiTef().CancelarPagamentos();  // the POS program gives up
  EXPECT_EQ(engine->QtdePagAutorizadosMultiTEF(), 0);
  engine->MultiTef().Iniciar(2);
  provider.AddAprovacao(Aprovada(u"00000000002"));
  engine->Pagar(10, 1, pgCredito);
  EXPECT_TRUE(perguntas.empty());  // one approval of two, not two
  provider.AddAprovacao(Aprovada(u"00000000003"));
  engine->Pagar(10, 1, pgCredito);
  EXPECT_EQ(perguntas.size(), 1u);
}

// Iniciar marks the session running before calling the provider, so it stays running after the
// provider fails. A failed undo also leaves it running; a successful confirmation ends it.
TEST_F(EngineTest, IniciarFailingAtTheProviderLeavesTheSessionRunning) {
  provider.FailOn("StartMultiCardSession", 1, -1, u"x");
  EXPECT_THROW(engine->MultiTef().Iniciar(2), EComError);
  EXPECT_TRUE(engine->MultiTef().Ativado());
  provider.FailOn("UndoPayments", 1, -1, u"x");
  EXPECT_THROW(engine->MultiTef().CancelarPagamentos(), EComError);
  EXPECT_TRUE(engine->MultiTef().Ativado());
  engine->MultiTef().ConfirmarPagamentos();
  EXPECT_FALSE(engine->MultiTef().Ativado());
}

}  // namespace
}  // namespace vexa
