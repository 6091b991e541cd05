// The engine driving the realistic simulator: the conversation that a POS
// program has with it, end to end, through real files.
#include <gtest/gtest.h>

#include <deque>

#include "common/Components.h"
#include "common/TextUtils.h"
#include "engine/zorTEF.h"
#include "simulator/RealisticProvider.h"
#include "simulator/ReciboDeHomologacao.h"
#include "testsupport/TestHost.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa::sim {
namespace {

using vexa::testing::TestHost;

// Each test starts with one configured, authenticated engine over a fresh host directory.
// respostas feeds the operator's answers in order, and perguntas records every question asked, so
// a test can check what was asked as well as the outcome.
class SimulatorEngineTest : public ::testing::Test {
 protected:
  // Construction already runs Novo, so every test body starts with an authenticated engine whose
  // Autenticar result has been checked.
  SimulatorEngineTest() { Novo(); }
  ~SimulatorEngineTest() override {
    // The engine is released before ResetFactories clears the component factories, so it is gone
    // before the factories it was built with are reset.
    engine.reset();
    components::ResetFactories();
  }
  // Answers still queued at the end mean the engine asked fewer questions than the test expected,
  // and that fails the test here.
  void TearDown() override { EXPECT_TRUE(respostas.empty()) << "answers never asked for"; }

  // A new engine and provider over the same host directory: another run of
  // the POS program. Configured, with card data, authenticated.
  void Novo(ConfiguracaoSimulador cfg = {}) {
    // Order matters: the old engine goes first, then the ScopedProvider it used, and only then is
    // the provider replaced, so nothing outlives what it points to.
    engine.reset();
    scoped.reset();
    // The new provider works in the same host directory, so payments recorded by the previous run
    // are still found through its journal.
    provider = std::make_unique<RealisticProvider>(std::move(cfg));
    scoped = std::make_unique<ScopedProvider>(provider.get());
    engine = std::make_unique<TzorTEF>();
    engine->Config().SetCNPJ(u"12345678000199");
    engine->Config().SetNumeroPDV(7);
    engine->Config().SetChaveAutenticacao(u"chave-secreta");
    engine->Cartao().SetNumeroCartao(u"4111111111111111");
    engine->Cartao().SetCreditoDataVencimento(u"1249");
    engine->Cartao().SetCreditoCodigoSeguranca(u"123");
    engine->Cartao().SetCreditoTipoParcelamento(pLoja);
    // Each question is recorded first. The next queued answer is then written into p. A question
    // with no queued answer fails the test and leaves p as the engine passed it.
    engine->SetOnParametrosRequisitados([this](const std::u16string& m, std::u16string& p) {
      perguntas.push_back(m);
      if (respostas.empty()) {
        ADD_FAILURE() << "unexpected question: " << U8(m);
        return;
      }
      p = respostas.front();
      respostas.pop_front();
    });
    engine->Autenticar();
    EXPECT_EQ(engine->MensagemIteracao(), u"Sucesso");
  }

  // Looks the control number up in the provider's journal. A missing entry fails the check and
  // returns kDesfeita, so the caller's own comparison still runs without dereferencing an empty
  // result.
  EstadoTransacao Estado(const std::u16string& controle) {
    const auto t = provider->Journal().Buscar(controle);
    EXPECT_TRUE(t) << U8(controle);
    return t ? t->estado : EstadoTransacao::kDesfeita;
  }

  TestHost host;
  std::shared_ptr<testing::FakeReportComponent> report = testing::InstalarRelatorio();
  std::unique_ptr<RealisticProvider> provider;
  std::unique_ptr<ScopedProvider> scoped;
  std::unique_ptr<TzorTEF> engine;
  std::deque<std::u16string> respostas;
  std::vector<std::u16string> perguntas;
};

// Three runs over one journal: the second run reprints and cancels a payment approved in the
// first, and the third finds no such control number.
TEST_F(SimulatorEngineTest, PayInOneRunReprintAndCancelInTheNext) {
  const std::u16string recibo = engine->Pagar(150.0, 3, pgCredito);
  const auto campos = engine->GetRetornoCliente(recibo);
  EXPECT_EQ(campos.Bandeira, u"VISA");
  EXPECT_EQ(campos.Valor, u"150,00");
  const std::u16string controle = campos.NumeroControle;
  EXPECT_EQ(engine->UltimoNumeroControle(), controle);
  EXPECT_EQ(engine->GetRetornoLojista(recibo).NumeroControle, controle);
  EXPECT_NE(recibo.find(u"CREDITO PARCELADO LOJA 3X"), std::u16string::npos);
  EXPECT_EQ(engine->RespostaOperacaoAprovada()->NumeroControle(), controle);
  EXPECT_TRUE(perguntas.empty());  // every question answered from the card data
  EXPECT_EQ(Estado(controle), EstadoTransacao::kConfirmada);

  Novo();
  const std::u16string reimpresso = engine->Reimprimir(vTodasVias, controle);
  EXPECT_NE(reimpresso.find(u"REIMPRESSAO"), std::u16string::npos);
  EXPECT_EQ(engine->GetRetornoCliente(reimpresso).NumeroControle, controle);
  EXPECT_EQ(engine->GetRetornoLojista(reimpresso).DataHora, campos.DataHora);
  EXPECT_EQ(report->Outputs().size(), 1u);  // a reprint is always printed

  // A wrong administrator password is refused with code 1 and no reversal, so the cancel that
  // follows still finds the payment confirmed.
  EXPECT_EQ(engine->Cancelar(u"errada", controle), u"1,Senha do administrador inválida");
  const std::u16string estorno = engine->Cancelar(u"1234", controle);
  const auto e = engine->GetRetornoCliente(estorno);
  EXPECT_NE(estorno.find(u"ESTORNO"), std::u16string::npos);
  EXPECT_EQ(e.Valor, u"150,00");
  // Control numbers have a fixed width of 11 zero-padded digits, so comparing the strings compares
  // the numbers: the reversal gets a newer one than the payment.
  EXPECT_GT(e.NumeroControle, controle);
  EXPECT_EQ(Estado(controle), EstadoTransacao::kCancelada);
  EXPECT_EQ(engine->Cancelar(u"1234", controle), u"6,Transação já cancelada");

  Novo();
  // An unknown control number fails with code 5, and MensagemIteracao keeps the same text as the
  // returned value.
  EXPECT_EQ(engine->Reimprimir(vCliente, u"99999999999"), u"5,Transação não encontrada ou não autorizada");
  EXPECT_EQ(engine->MensagemIteracao(), u"5,Transação não encontrada ou não autorizada");
}

TEST_F(SimulatorEngineTest, DebitAndStoreCreditAndDenial) {
  std::u16string r = engine->Pagar(20.0, 1, pgDebito);
  EXPECT_EQ(engine->GetRetornoCliente(r).Bandeira, u"MASTERCARD");  // read by the PIN pad
  engine->Cartao().SetCrediarioDiaParcela(30);
  r = engine->Pagar(90.0, 3, pgCrediario);
  EXPECT_NE(r.find(u"CREDIARIO 3X"), std::u16string::npos);
  EXPECT_EQ(Estado(engine->UltimoNumeroControle()), EstadoTransacao::kConfirmada);
  const std::u16string ultimo = engine->UltimoNumeroControle();
  // A denial returns a "6,..." message instead of a receipt, and, as the next check shows, leaves
  // UltimoNumeroControle at the last approved payment.
  EXPECT_EQ(engine->Pagar(10.51, 1, pgCredito), u"6,Transação negada pela rede adquirente");
  EXPECT_EQ(engine->UltimoNumeroControle(), ultimo);
  EXPECT_TRUE(perguntas.empty());
  EXPECT_EQ(engine->InformacaoPinPad(inCPF), u"12345678909");
  EXPECT_EQ(engine->InformacaoPinPad(inTelefone), u"11987654321");
}

TEST_F(SimulatorEngineTest, OperatorAnswersWhatTheCardDataLacks) {
  engine->Cartao().SetNumeroCartao(u"");
  respostas = {u"", u"8884"};  // no card typed: the PIN pad reads it; then its last four digits
  const std::u16string r = engine->Pagar(10.0, 1, pgCredito);
  EXPECT_EQ(engine->GetRetornoCliente(r).Bandeira, u"MASTERCARD");
  // Exactly these two questions are asked, in this order, and each is answered from respostas.
  EXPECT_EQ(perguntas, (std::vector<std::u16string>{u"Cartao Credito Digite o Cartao",
                                                    u"Cartao Credito Digite 4 Ultimos Digitos"}));
}

TEST_F(SimulatorEngineTest, PaymentLeftUnconfirmedIsSettledByTheOperator) {
  // Answer "1" must leave the earlier payment confirmed and answer "2" must leave it undone; each
  // pass restarts the engine.
  for (const std::u16string resposta : {u"1", u"2"}) {
    SCOPED_TRACE(U8(resposta));
    // A run that stopped between the approval and the confirmation.
    engine->MultiTef().Iniciar(2);
    // A session of two cards was started but only one payment is made, so that payment stays
    // pending when the run ends.
    const std::u16string r = engine->Pagar(33.0, 1, pgCredito);
    const std::u16string controle = engine->GetRetornoCliente(r).NumeroControle;
    EXPECT_EQ(Estado(controle), EstadoTransacao::kPendente);
    Novo();
    perguntas.clear();
    respostas = {resposta};
    // The first payment of the new run asks exactly one question, about the pending R$ 33,00
    // payment, and the answer settles it before this payment goes on.
    engine->Pagar(1.0, 1, pgCredito);
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_NE(perguntas[0].find(u"O ÚLTIMO PAGAMENTO DE R$ 33,00"), std::u16string::npos);
    EXPECT_EQ(Estado(controle), resposta == u"1" ? EstadoTransacao::kConfirmada : EstadoTransacao::kDesfeita);
  }
}

// The answer " 1 " with surrounding spaces must still count as confirmation.
TEST_F(SimulatorEngineTest, MultiCardSessionConfirmedOrUndone) {
  struct Caso {
    std::u16string resposta;
    EstadoTransacao estado;
  } casos[] = {{u" 1 ", EstadoTransacao::kConfirmada}, {u"2", EstadoTransacao::kDesfeita}};
  for (const auto& c : casos) {
    SCOPED_TRACE(U8(c.resposta));
    perguntas.clear();
    engine->MultiTef().Iniciar(2);
    engine->Pagar(10.0, 1, pgCredito);
    const std::u16string c1 = engine->UltimoNumeroControle();
    EXPECT_EQ(Estado(c1), EstadoTransacao::kPendente);
    EXPECT_EQ(engine->Pagar(20.51, 1, pgCredito), u"6,Transação negada pela rede adquirente");  // not counted
    respostas = {c.resposta};
    // The second approved card completes the session of two. The one question asked then settles
    // both payments with the same answer and ends the session.
    engine->Pagar(20.0, 1, pgDebito);
    const std::u16string c2 = engine->UltimoNumeroControle();
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_FALSE(engine->MultiTef().Ativado());
    EXPECT_EQ(Estado(c1), c.estado);
    EXPECT_EQ(Estado(c2), c.estado);
    EXPECT_NE(c1, c2);
  }
}

// The receipt with every homologation line taken out.
std::u16string SemMarca(std::u16string recibo) {
  // Each mark is removed together with the CR LF before it, so the cleaned receipt keeps its other
  // lines exactly as they were.
  return ReplaceAll(recibo, std::u16string(u"\r\n") + kLinhaDeHomologacao, u"");
}

TEST_F(SimulatorEngineTest, HomologationMarkLeavesTheReceiptFieldsAsTheyWere) {
  ConfiguracaoSimulador cfg;
  cfg.reciboDeHomologacao = true;
  Novo(cfg);
  const std::u16string pago = engine->Pagar(150.0, 3, pgCredito);
  const std::u16string controle = engine->GetRetornoCliente(pago).NumeroControle;
  const std::u16string reimpresso = engine->Reimprimir(vTodasVias, controle);
  const std::u16string estorno = engine->Cancelar(u"1234", controle);
  struct Caso {
    const char* nome;
    std::u16string recibo;
    const char16_t* tipo;  // a line the receipt must have
  } casos[] = {{"payment", pago, u"CREDITO PARCELADO LOJA 3X"},
               {"reprint", reimpresso, u"REIMPRESSAO"},
               {"reversal", estorno, u"ESTORNO"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_NE(c.recibo.find(c.tipo), std::u16string::npos);
    // Each copy has the mark right after its control number's line.
    size_t marcas = 0;
    // p moves one past each mark found, so the next search starts after it and each mark is
    // counted once.
    for (size_t p = 0; (p = c.recibo.find(kLinhaDeHomologacao, p)) != std::u16string::npos; ++p) {
      ++marcas;
      // Searching backwards from the mark finds the nearest control line before it, which is the
      // control line of the same copy.
      const size_t inicio = c.recibo.rfind(u"CONTROLE= ", p);
      ASSERT_NE(inicio, std::u16string::npos);
      EXPECT_EQ(p, inicio + 23);  // "CONTROLE= " + 11 digits + CR LF
      // Worked: "CONTROLE= " is 10 characters, and 11 digits end at inicio+21, so CR LF sits at
      // inicio+21 and inicio+22 and the mark starts at inicio+23.
      EXPECT_EQ(c.recibo.substr(inicio + 21, 2), u"\r\n");
    }
    EXPECT_EQ(marcas, 2u);
    const std::u16string limpo = SemMarca(c.recibo);
    ASSERT_NE(limpo, c.recibo);
    const auto cm = engine->GetRetornoCliente(c.recibo), cl = engine->GetRetornoCliente(limpo);
    const auto lm = engine->GetRetornoLojista(c.recibo), ll = engine->GetRetornoLojista(limpo);
    // Every field parsed from the marked receipt, on both the customer and merchant copies, must
    // equal the one parsed without the mark and must not be empty.
    for (const auto& [marcado, sem] : {std::pair{cm.Bandeira, cl.Bandeira}, {cm.DataHora, cl.DataHora},
                                       {cm.Valor, cl.Valor}, {cm.NumeroControle, cl.NumeroControle},
                                       {lm.Bandeira, ll.Bandeira}, {lm.DataHora, ll.DataHora},
                                       {lm.Valor, ll.Valor}, {lm.NumeroControle, ll.NumeroControle}}) {
      // Compared as UTF-8 so that a failure message shows readable text.
      EXPECT_EQ(U8(marcado), U8(sem));
      EXPECT_FALSE(marcado.empty());
    }
    EXPECT_EQ(cm.Valor, u"150,00");
  }
  EXPECT_EQ(engine->GetRetornoCliente(pago).Bandeira, u"VISA");
  EXPECT_EQ(engine->GetRetornoLojista(reimpresso).NumeroControle, controle);

  // Outside homologation mode no receipt carries the mark.
  Novo();
  // Novo() without a configuration turns homologation mode off again, even for a payment that was
  // made while it was on.
  EXPECT_EQ(engine->Reimprimir(vTodasVias, controle).find(kLinhaDeHomologacao), std::u16string::npos);
}

}  // namespace
}  // namespace vexa::sim
