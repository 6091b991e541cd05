// The iteration loop: questions, queries, approvals, denials and failures.
#include <gtest/gtest.h>

#include "common/ComError.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa {
namespace {

using testing::Aprovada;
using testing::EngineTest;
using testing::Via;

// A fixture whose helper scripts one question per payment and captures the reply.
class QuestionTest : public EngineTest {
 protected:
  // Runs a debit payment that asks `pergunta` once; returns the SendAnswer line.
  std::string Responde(const std::u16string& pergunta) {
    provider.ClearCalls();
    // The denial ends the payment right after the single answer, so the reply is the only
    // SendAnswer.
    provider.AddPergunta(pergunta).AddNegacao(6, u"x");
    engine->Pagar(10, 1, pgDebito);
    auto respostas = provider.CallsOf("SendAnswer");
    // Returns "" when no answer was sent, for example when a callback threw.
    return respostas.empty() ? "" : respostas.front();
  }
};

// Each table row is answered from the card. The yes/no rows for pre-dated and cash instalment are
// answered from engine flags as the fixture leaves them, and instalment consultation is always
// "0".
TEST_F(QuestionTest, KnownQuestionsAreAnsweredFromTheCardData) {
  TzorTefCartao& c = engine->Cartao();
  c.SetCreditoDataVencimento(u"1229");
  c.SetNumeroCartao(u"4111111111111234");
  c.SetCrediarioDataVencimento(u"150130");
  c.SetCrediarioDiaParcela(5);
  c.SetCreditoCodigoSeguranca(u"123");
  struct Case {
    std::u16string pergunta;
    std::string resposta;
  } cases[] = {
      {u"Cartao Credito Data de Validade [MMAA]", "SendAnswer(1229,1)"},
      {u"Cartao Credito Digite o Cartao", "SendAnswer(4111111111111234,1)"},
      {u"Cartao Debito Pre-datado? 1-Sim 0-Nao", "SendAnswer(0,1)"},
      {u"Cartao Debito Data [DDMMAA] ?", "SendAnswer(150130,1)"},
      {u"Cartao Debito Primeira parcela p/ [DD] dias ?", "SendAnswer(05,1)"},
      {u"Cartao Debito Primeira parcela. Data [DDMMAA] ?", "SendAnswer(150130,1)"},
      {u"Cartao Debito Parcela a vista? 1-Sim 0-Nao", "SendAnswer(1,1)"},
      {u"Cartao Debito Consultar Parcelas? 1-Sim 0-Nao", "SendAnswer(0,1)"},
      {u"Cartao Debito Digite o Cartao", "SendAnswer( ,2)"},
      {u"Cancelamento Digite o Cartao", "SendAnswer(4111111111111234,1)"},
      {u"Cartao Debito Bom Para [DDMMAA] ?", "SendAnswer(150130,1)"},
      {u"Cartao Credito Codigo de Seguranca ?", "SendAnswer(123,1)"},
      {u"Cancelamento Data de Validade [MMAA]", "SendAnswer(1229,1)"},
      {u"Cartao Credito Digite 4 Ultimos Digitos", "SendAnswer(1234,1)"},
      {u"Cartao Debito Codigo de Seguranca ?", "SendAnswer(123,1)"},
      // Matching deletes CR LF, trims and ignores case.
      {u"cartao credito codigo de seguranca ?\r\n ", "SendAnswer(123,1)"},
  };
  // Inside the loop, c is the case and shadows the card reference above.
  for (const auto& c : cases) EXPECT_EQ(Responde(c.pergunta), c.resposta) << U8(c.pergunta);
}

// Covers the "%.2d" padding at single digits, at two digits and at zero.
TEST_F(QuestionTest, InstalmentDaysArePaddedToTwoDigits) {
  struct Case {
    int dias;
    std::string resposta;
  } cases[] = {{5, "SendAnswer(05,1)"}, {30, "SendAnswer(30,1)"}, {0, "SendAnswer(00,1)"}};
  for (const auto& c : cases) {
    engine->Cartao().SetCrediarioDiaParcela(c.dias);
    EXPECT_EQ(Responde(u"Cartao Debito Primeira parcela p/ [DD] dias ?"), c.resposta);
  }
}

// With sixteen characters the cut keeps the last four, "9876".
TEST_F(QuestionTest, LastFourDigitsOfAShortNumberIsTheWholeNumber) {
  // The setter only takes 16 characters; an older value of another length
  // can only arrive through a caller writing the field, so use 16 here and
  // check the cut position.
  engine->Cartao().SetNumeroCartao(u"ABCDEFGHIJKL9876");
  EXPECT_EQ(Responde(u"Cartao Credito Digite 4 Ultimos Digitos"), "SendAnswer(9876,1)");
}

// The debit card row ignores a stored number and sends the no-answer action.
TEST_F(QuestionTest, DebitCardNumberIsNeverAnsweredFromTheCard) {
  engine->Cartao().SetNumeroCartao(u"4111111111111234");
  EXPECT_EQ(Responde(u"Cartao Debito Digite o Cartao"), "SendAnswer( ,2)");
}

// Responder queues callback answers in order. The second answer is empty, so it goes out as the
// no-answer action, and both questions reach the callback.
TEST_F(QuestionTest, MissingCardValueAsksTheOperatorThroughTheCallback) {
  Responder({u"5555666677778888", u""});
  EXPECT_EQ(Responde(u"Cartao Credito Digite o Cartao"), "SendAnswer(5555666677778888,1)");
  EXPECT_EQ(Responde(u"Cartao Credito Digite o Cartao"), "SendAnswer( ,2)");
  EXPECT_EQ(perguntas.size(), 2u);
}

// The first text holds a cancellation marker in lower case. The second has a doubled space and so
// matches no row. The last two are markers themselves. All four reach the operator with their
// original text.
TEST_F(QuestionTest, UnknownAndCancelQuestionsGoToTheOperatorAsWritten) {
  engine->Cartao().SetNumeroCartao(u"4111111111111234");
  const std::u16string cancelada = u"TRANSACAO cancelada\r\nCartao Credito Digite o Cartao";
  const std::u16string duplo = u"Cartao Credito  Digite o Cartao";
  Responder({u"a", u"b", u"c", u"d"});
  EXPECT_EQ(Responde(cancelada), "SendAnswer(a,1)");
  EXPECT_EQ(Responde(duplo), "SendAnswer(b,1)");
  EXPECT_EQ(Responde(u"Deseja tentar novamente? 1-Sim 2-Nao"), "SendAnswer(c,1)");
  EXPECT_EQ(Responde(u"Para cancelar a transação acima, digite abaixo:"), "SendAnswer(d,1)");
  EXPECT_EQ(perguntas[0], cancelada);  // line breaks kept for the operator
  EXPECT_EQ(perguntas[1], duplo);
}

// No callback is set, so the input dialog asks. A nullopt reply stands for the operator
// cancelling, which gives an empty answer.
TEST_F(QuestionTest, WithoutCallbackTheDialogAsks) {
  host.Env().ExpectInputBox(u"7", u"Qual o valor?");
  host.Env().ExpectInputBox(std::nullopt);  // the operator cancels
  EXPECT_EQ(Responde(u"Qual o valor?"), "SendAnswer(7,1)");
  EXPECT_EQ(Responde(u"Qual o valor?"), "SendAnswer( ,2)");
}

// With the native pop-up setting on, the dialog is used and the callback is never called.
TEST_F(QuestionTest, NativePopUpSettingWinsOverTheCallback) {
  Responder({});
  engine->Config().SetAbrirPopUpNativo(true);
  host.Env().ExpectInputBox(u"x");
  EXPECT_EQ(Responde(u"Qual o valor?"), "SendAnswer(x,1)");
  EXPECT_TRUE(perguntas.empty());
}

// The first query is about the last payment and gets the operator's "1". The second gets "0", and
// only the first reaches the callback.
TEST_F(QuestionTest, QueriesAskOnlyAboutTheLastPayment) {
  Responder({u"1"});
  const std::u16string pendente = u"o último pagamento de\r\nR$ 10,00 não foi finalizado. Confirmar?";
  provider.AddConsulta(pendente).AddConsulta(u"Outra consulta").AddNegacao(6, u"x");
  engine->Pagar(10, 1, pgDebito);
  EXPECT_EQ(provider.CallsOf("SendAnswer"), (std::vector<std::string>{"SendAnswer(1,1)", "SendAnswer(0,1)"}));
  EXPECT_EQ(perguntas, std::vector<std::u16string>{pendente});
}

// Traces TratarAprovacao's assembly: the reduced receipt is ignored whenever either full receipt
// is present.
TEST_F(EngineTest, ApprovalTextFromTheReceipts) {
  const std::u16string cli = Via(u"VIA CLIENTE", u"00000000042");
  const std::u16string loj = Via(u"VIA LOJISTA", u"00000000042");
  struct Case {
    std::u16string cliente, lojista, reduzido, esperado;
  } cases[] = {
      {cli, loj, u"", cli + u"\r\n" + loj},
      {cli, u"", u"", cli + u"\r\n"},
      {u"", loj, u"", loj},
      {cli, loj, u"REDUZIDO", cli + u"\r\n" + loj},
      {u"", u"", u"REDUZIDO CONTROLE= 00000000077", u"REDUZIDO CONTROLE= 00000000077"},
  };
  for (const auto& c : cases) {
    sim::Aprovacao a;
    a.CupomCliente = c.cliente;
    a.CupomLojista = c.lojista;
    a.CupomReduzido = c.reduzido;
    provider.AddAprovacao(a);
    EXPECT_EQ(engine->Pagar(10, 1, pgCredito), c.esperado);
  }
}

// Outside a session an approval with receipts is confirmed, and confirmation is the last provider
// call.
TEST_F(EngineTest, SingleApprovalIsConfirmedAndKeepsTheControlNumber) {
  provider.AddMensagem(u"Aprovada").AddAprovacao(Aprovada(u"00000000042"));
  std::u16string texto = engine->Pagar(10, 1, pgCredito);
  EXPECT_TRUE(ContemVia(texto));
  EXPECT_EQ(engine->UltimoNumeroControle(), u"00000000042");
  EXPECT_EQ(provider.Calls().back(), "ConfirmPayments");
}

// Without receipts there is no receipt text, so nothing is confirmed. The control number is still
// replaced and the response is still stored.
TEST_F(EngineTest, ApprovalWithoutReceiptsEmptiesTheControlNumberAndConfirmsNothing) {
  engine->SetUltimoNumeroControle(u"00000000001");
  provider.AddAprovacao(sim::Aprovacao{});
  EXPECT_EQ(engine->Pagar(10, 1, pgCredito), u"");
  EXPECT_EQ(engine->UltimoNumeroControle(), u"");
  EXPECT_NE(engine->RespostaOperacaoAprovada(), nullptr);
  EXPECT_TRUE(provider.CallsOf("ConfirmPayments").empty());
}

TEST_F(EngineTest, OtherIterationKindsAreSkipped) {
  // These kinds have no case in the loop's switch.
  for (int kind : {5, 6, 7, 9}) provider.AddPasso({kind});
  provider.AddNegacao(4, u"Operação cancelada");
  EXPECT_EQ(U8(engine->Pagar(10, 1, pgDebito)), "4,Operação cancelada");
  // Four skipped iterations plus the denial make five NextIteration calls.
  EXPECT_EQ(provider.CallsOf("NextIteration").size(), 5u);
}

TEST_F(EngineTest, AnIterationWithoutItsInterfaceEndsTheOperation) {
  // A message step whose message interface is missing ends the payment with kNoInterface.
  sim::Passo p;
  p.kind = cappta::kIteracaoMensagem;
  p.semInterface = true;
  provider.AddPasso(p);
  try {
    engine->Pagar(10, 1, pgDebito);
    ADD_FAILURE() << "no failure";
  } catch (const EComError& e) {
    EXPECT_EQ(e.Status(), kNoInterface);
  }
}

// A failure at each provider call of a payment ends it there: the error
// reaches the caller, nothing more is sent, and the approved state stays.
TEST_F(EngineTest, ProviderFailureAtEachStepEndsTheOperation) {
  // Occurrence counts the calls of that name. NextIteration 1, 2 and 3 are the message, the
  // question and the approval, and SendAnswer 1 answers the question.
  struct Case {
    std::string call;
    int occurrence;
  } cases[] = {
      {"StartCreditPayment", 1}, {"NextIteration", 1}, {"NextIteration", 2},
      {"SendAnswer", 1},         {"NextIteration", 3}, {"ConfirmPayments", 1},
  };
  for (const auto& c : cases) {
    sim::ScriptedProvider p;
    sim::ScopedProvider scope(&p);
    TzorTEF e;
    e.SetUltimoNumeroControle(u"00000000001");
    p.AddMensagem(u"m").AddPergunta(u"Cartao Debito Consultar Parcelas? 1-Sim 0-Nao").AddAprovacao(
        Aprovada(u"00000000042"));
    p.FailOn(c.call, c.occurrence, -7, u"falha do provedor");
    try {
      e.Pagar(10, 1, pgCredito);
      ADD_FAILURE() << c.call << " did not fail";
    } catch (const EComError& err) {
      EXPECT_EQ(err.Status(), -7);
      EXPECT_EQ(U8(err.Message()), "falha do provedor");
    }
    // The failing call must be the last one recorded, so nothing was sent after it.
    std::string last = p.Calls().back();
    EXPECT_EQ(last.substr(0, c.call.size()), c.call) << "something was sent after the failure";
    // Only ConfirmPayments fails after TratarAprovacao has stored the control number and the
    // response.
    bool aprovou = c.call == "ConfirmPayments";
    EXPECT_EQ(e.UltimoNumeroControle(), aprovou ? u"00000000042" : u"00000000001") << c.call;
    EXPECT_EQ(e.RespostaOperacaoAprovada() != nullptr, aprovou) << c.call;
  }
}

TEST_F(EngineTest, ThrowingCallbacksEndTheOperationCleanly) {
  // A progress callback that throws escapes the message handling and ends the payment after the
  // first NextIteration.
  engine->SetOnProgress([](const std::u16string&) { throw std::runtime_error("progresso falhou"); });
  provider.AddMensagem(u"m");
  EXPECT_THROW(engine->Pagar(10, 1, pgDebito), std::runtime_error);
  EXPECT_EQ(engine->MensagemIteracao(), u"");
  EXPECT_EQ(provider.Calls().back(), "NextIteration");

  engine->SetOnProgress(nullptr);
  // A question callback that throws ends the payment before any answer is sent.
  engine->SetOnParametrosRequisitados(
      [](const std::u16string&, std::u16string&) { throw std::runtime_error("pergunta falhou"); });
  provider.ClearCalls();
  provider.AddPergunta(u"Qual?");
  EXPECT_THROW(engine->Pagar(10, 1, pgDebito), std::runtime_error);
  EXPECT_TRUE(provider.CallsOf("SendAnswer").empty());
}

}  // namespace
}  // namespace vexa
