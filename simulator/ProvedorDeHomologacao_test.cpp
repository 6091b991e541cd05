/*
 * Tests the homologation provider against a temporary host directory. A fixture writes case files
 * atomically, splits the transcript into lines and drives credit payments to their end. The tests
 * cover case switches between modes with one journal, a power loss named after the case, the
 * absence of a case file, and the somenteComCaso host whose mode follows the file.
 */
#include "simulator/ProvedorDeHomologacao.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "simulator/ReciboDeHomologacao.h"
#include "testsupport/TestHost.h"

namespace vexa::sim {
namespace {

using namespace cappta;
using vexa::testing::TestHost;

// Each test gets a fresh TestHost whose directory serves as the host directory and holds the case
// file, transcript and journal.
class HomologacaoTest : public ::testing::Test {
 protected:
  void Caso(const std::string& json) {
    // Replaced atomically, so a check never reads a half-written case file.
    platform::CurrentEnv()->ReplaceFileAtomically(host.Dir() + kArquivoCasoHomologacao, json);
  }
  std::vector<std::string> Transcricao() const {
    std::vector<std::string> linhas;
    const std::string t = host.Read(kArquivoTranscricaoHomologacao);
    // Splits at line feeds; each stamped line ends with one, so the loop stops at the end of the
    // text.
    for (size_t p = 0, q; p < t.size(); p = q + 1) {
      q = t.find('\n', p);
      linhas.push_back(t.substr(p, q - p));
    }
    return linhas;
  }
  // The "chamada" of each transcript line from `desde` on.
  std::vector<std::string> Chamadas(size_t desde = 0) const {
    std::vector<std::string> out;
    const auto linhas = Transcricao();
    for (size_t i = desde; i < linhas.size(); ++i) {
      const size_t p = linhas[i].find("\"chamada\":\"");
      // 11 is the length of the "chamada":" prefix; a line without it yields an empty name.
      out.push_back(p == std::string::npos ? "" : linhas[i].substr(p + 11, linhas[i].find('"', p + 11) - p - 11));
    }
    return out;
  }

  // Runs a credit payment of `valor` to its end: a blank card answer (the
  // PIN pad reads), "8884" at the last digits, `consulta` at a pending
  // payment's query. The last step.
  std::shared_ptr<IProviderIteration> Pagar(IClienteCappta& c, ICapptaFactory& f, double valor,
                                            const std::u16string& consulta = u"2") {
    auto d = f.CreateDetalhesCredito();
    d->SetInstallmentCount(1);
    c.StartCreditPayment(valor, d);
    // At most 50 steps, so a payment that never ends fails the test instead of hanging it.
    for (int i = 0; i < 50; ++i) {
      auto it = c.NextIteration();
      const std::int32_t k = it->Kind();
      if (k == kIteracaoAprovada || k == kIteracaoNegada) return it;
      if (k == kIteracaoConsulta) c.SendAnswer(consulta, kAcaoRespondida);
      if (k == kIteracaoPergunta) {
        const std::u16string q = it->AsQuestion()->Text();
        if (q == u"Cartao Credito Digite o Cartao") c.SendAnswer(u" ", kAcaoSemResposta);
        else c.SendAnswer(u"8884", kAcaoRespondida);
      }
    }
    ADD_FAILURE() << "the payment never ended";
    return nullptr;
  }

  TestHost host;
};

TEST_F(HomologacaoTest, CasesSwitchWithoutANewProviderAndTheJournalStays) {
  // The provider does not read "impressora", so the key is accepted and ignored.
  Caso(R"({"caso": "H04", "tentativa": 1, "impressora": {"falharTrabalho": 1}})");
  ProvedorDeHomologacao p(host.Dir());
  EXPECT_EQ(p.Caso(), "H04");
  auto c = p.CreateClienteCappta();
  ASSERT_EQ(c->Authenticate(u"12345678000190", 1, u"chave"), 0);
  // Passing p as the factory sends CreateDetalhesCredito through the same case check.
  auto a = Pagar(*c, p, 10.0);
  ASSERT_EQ(a->Kind(), kIteracaoAprovada);
  const std::u16string x = a->AsRespostaOperacaoAprovada()->NumeroControle();
  const std::u16string recibo = a->AsRespostaOperacaoAprovada()->CupomCliente();
  // The homologation line follows the CONTROLE line of the customer receipt.
  EXPECT_NE(recibo.find(u"CONTROLE= " + x + u"\r\n" + kLinhaDeHomologacao + u"\r\n"), std::u16string::npos);
  // X left pending, as a POS that died before confirming.

  // The next case (other bytes): read at the next Start, the journal kept.
  Caso(R"({"caso": "H12", "tentativa": 2, "modo": "realista",
           "simulador": {"regrasPorCentavos": [{"centavos": 77, "codigo": 5, "motivo": "Sem conexão"}]}})");
  // The line count before the switch, so Chamadas(antes) sees only what the second case wrote.
  const size_t antes = Transcricao().size();
  // 20.77 ends in 77 cents, which the new case's rule turns into a denial with code 5.
  auto n = Pagar(*c, p, 20.77);
  EXPECT_EQ(p.Caso(), "H12");
  EXPECT_EQ(p.Tentativa(), 2);
  ASSERT_EQ(n->Kind(), kIteracaoNegada);
  EXPECT_EQ(n->AsDenial()->Code(), 5);
  const auto chamadas = Chamadas(antes);
  ASSERT_GE(chamadas.size(), 3u);
  // The reload happens at the first check inside Pagar, so the Caso line comes before the
  // payment's lines.
  EXPECT_EQ(chamadas[0], "Caso");
  EXPECT_EQ(chamadas[1], "StartCreditPayment");
  EXPECT_NE(Transcricao()[antes].find(",\"chamada\":\"Caso\",\"caso\":\"H12\",\"tentativa\":2}"), std::string::npos);
  // The payment of the first case was still pending: asked about and undone.
  const std::string t = host.Read(kArquivoTranscricaoHomologacao);
  // After Pagar's default answer "2" to the query, the journal records the undo of x.
  EXPECT_NE(t.find("\"tipo\":8,\"texto\":\"O ÚLTIMO PAGAMENTO DE R$ 10,00 (CONTROLE " + U8(x)), std::string::npos);
  EXPECT_NE(host.Read(u"vexa-simulador.diario").find("DESFAZIMENTO;controle=" + U8(x) + ";fim"), std::string::npos);

  // The same bytes written again: nothing is read again.
  Caso(R"({"caso": "H12", "tentativa": 2, "modo": "realista",
           "simulador": {"regrasPorCentavos": [{"centavos": 77, "codigo": 5, "motivo": "Sem conexão"}]}})");
  // Identical bytes: no Caso line, only the call itself.
  const size_t semCaso = Transcricao().size();
  c->StartReprintLast(1);
  EXPECT_EQ(Chamadas(semCaso), std::vector<std::string>{"StartReprintLast"});
  while (c->NextIteration()->Kind() == kIteracaoMensagem) {
  }

  // A scripted case: the scenario plays, its receipts marked, the journal untouched.
  Caso(R"({"caso": "H26", "modo": "roteirizado", "roteiro": {"operacoes": [{"passos": [
           {"pergunta": "Informe o codigo do vendedor"},
           {"aprovacao": {"CupomCliente": ["VIA CLIENTE", "CONTROLE= 00000000777", "CAPPTA CARTOES"],
                          "NumeroControle": "00000000777"}}]}]}})");
  // Journal snapshot: the scripted case must leave it unchanged.
  const std::string diario = host.Read(u"vexa-simulador.diario");
  // Authenticate is a check point, so the scripted case is loaded here.
  EXPECT_EQ(c->Authenticate(u"12345678000190", 1, u"chave"), 0);
  EXPECT_TRUE(p.Roteirizado());
  auto d = p.CreateDetalhesCredito();
  c->StartCreditPayment(5.0, d);
  EXPECT_EQ(c->NextIteration()->AsQuestion()->Text(), u"Informe o codigo do vendedor");
  c->SendAnswer(u"4321", kAcaoRespondida);
  auto r = c->NextIteration()->AsRespostaOperacaoAprovada();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->CupomCliente(), std::u16string(u"VIA CLIENTE\r\nCONTROLE= 00000000777\r\n") + kLinhaDeHomologacao +
                                   u"\r\nCAPPTA CARTOES");
  c->ConfirmPayments();
  EXPECT_EQ(host.Read(u"vexa-simulador.diario"), diario);
  EXPECT_THROW(c->NextIteration(), EComError);  // strict: nothing more in the scenario

  // An invalid case fails the call with the reason; the case loaded stays.
  Caso(R"({"tentativa": 3})");
  try {
    c->StartDebitPayment(1.0);
    ADD_FAILURE() << "accepted";
  } catch (const EComError& e) {
    EXPECT_NE(e.Message().find(u"inválido: falta \"caso\""), std::u16string::npos) << U8(e.Message());
  }
  // Still the scripted case: the failed read changed nothing.
  EXPECT_EQ(p.Caso(), "H26");

  // Back to the realistic mode: the same journal, control numbers go on.
  Caso(R"({"caso": "H04", "tentativa": 2})");
  // Back to the realistic provider built for H04, which was only reconfigured along the way.
  EXPECT_EQ(c->Authenticate(u"12345678000190", 1, u"chave"), 0);
  auto b = Pagar(*c, p, 10.0);
  ASSERT_EQ(b->Kind(), kIteracaoAprovada);
  // Control numbers are compared as text; the same realistic provider kept counting, so the new
  // one sorts after x.
  EXPECT_GT(b->AsRespostaOperacaoAprovada()->NumeroControle(), x);
  c->ConfirmPayments();

  // Every line starts with the time and the process, then the call.
  const std::regex inicio("^\\{\"ts\":\"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\",\"pid\":" +
                          std::to_string(getpid()) + ",\"chamada\":\"[A-Za-z]+\"");
  for (const std::string& linha : Transcricao()) EXPECT_TRUE(std::regex_search(linha, inicio)) << linha;
  // The file existed at construction, so the first line is the Caso line of H04.
  EXPECT_EQ(Chamadas().front(), "Caso");
}

TEST_F(HomologacaoTest, PowerLossOfTheCaseNamesTheCase) {
  // There is no "ocorrencia", yet the failure fires at the first ConfirmPayments, as the record
  // checked below shows.
  Caso(R"({"caso": "H14", "tentativa": 3,
           "simulador": {"falhas": [{"chamada": "ConfirmPayments", "efeito": "queda"}]}})");
  ProvedorDeHomologacao p(host.Dir());
  auto c = p.CreateClienteCappta();
  ASSERT_EQ(c->Authenticate(u"12345678000190", 1, u"chave"), 0);
  ASSERT_EQ(Pagar(*c, p, 10.0)->Kind(), kIteracaoAprovada);
  struct Encerrado {};
  // Intercepts EndProcessNow and throws instead of ending the process, so the test can check what
  // was written before it.
  class EnvQueCai : public platform::EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    [[noreturn]] void EndProcessNow(int codigo) override {
      EXPECT_EQ(codigo, 86);
      throw Encerrado{};
    }
  } env(&host.Env());
  // Installed after the payment, so only ConfirmPayments runs over the wrapper.
  platform::ScopedEnv escopo(&env);
  EXPECT_THROW(c->ConfirmPayments(), Encerrado);
  EXPECT_EQ(Chamadas().back(), "ConfirmPayments");
  // The call's transcript line records that the loss came before the call took effect.
  EXPECT_NE(Transcricao().back().find("\"queda\":\"antes\"}"), std::string::npos);
  EXPECT_EQ(host.Read(kArquivoQueda).rfind(
                "{\"caso\":\"H14\",\"tentativa\":3,\"chamada\":\"ConfirmPayments\",\"ocorrencia\":1,"
                "\"momento\":\"antes\"",
                0),
            0u);
}

TEST_F(HomologacaoTest, WithoutACaseFileTheBaseSettingsApplyAndNothingIsMarked) {
  OpcoesDeHomologacao o;
  o.base.senhaAdministrador = u"9999";
  // The transcript has a path of its own, so the default file must never appear.
  o.transcricao = host.Dir() + u"outra.jsonl";
  EXPECT_FALSE(ProvedorDeHomologacao::EmHomologacao(host.Dir()));
  ProvedorDeHomologacao p(host.Dir(), o);
  // No file: empty case name, realistic mode, base settings.
  EXPECT_EQ(p.Caso(), "");
  auto c = p.CreateClienteCappta();
  ASSERT_EQ(c->Authenticate(u"12345678000190", 1, u"chave"), 0);
  auto a = Pagar(*c, p, 10.0);
  ASSERT_EQ(a->Kind(), kIteracaoAprovada);
  // No case file means no homologation mark on receipts.
  EXPECT_EQ(a->AsRespostaOperacaoAprovada()->CupomCliente().find(kLinhaDeHomologacao), std::u16string::npos);
  // somenteComCaso is off, so calls are written even without a case file.
  EXPECT_NE(host.Read(u"outra.jsonl").find("\"chamada\":\"Authenticate\""), std::string::npos);
  EXPECT_FALSE(host.Exists(kArquivoTranscricaoHomologacao));
  // An invalid case file at the start is refused with its reason.
  Caso("{");
  EXPECT_TRUE(ProvedorDeHomologacao::EmHomologacao(host.Dir()));
  try {
    // The constructor throws ERoteiroInvalido itself, unlike the calls, which turn it into
    // EComError.
    ProvedorDeHomologacao q(host.Dir());
    ADD_FAILURE() << "accepted";
  } catch (const ERoteiroInvalido& e) {
    EXPECT_NE(e.Message().find(u"não é JSON válido"), std::u16string::npos) << e.what();
  }
}

// A host that runs the simulator with or without a kit: the plain simulator
// until the case file appears, homologation mode while it is there, the plain
// simulator again once it is removed; one authentication and one journal.
TEST_F(HomologacaoTest, OnlyWithTheCaseFileTheModeIsOnAndItFollowsTheFile) {
  OpcoesDeHomologacao o;
  // While no file exists, the transcript predicate is false and nothing is written.
  o.somenteComCaso = true;
  ProvedorDeHomologacao p(host.Dir(), o);
  auto c = p.CreateClienteCappta();
  ASSERT_EQ(c->Authenticate(u"12345678000190", 1, u"chave"), 0);
  const auto marcado = [](const std::shared_ptr<IProviderIteration>& it) {
    return it->AsRespostaOperacaoAprovada()->CupomCliente().find(kLinhaDeHomologacao) != std::u16string::npos;
  };

  auto antes = Pagar(*c, p, 10.0);
  ASSERT_EQ(antes->Kind(), kIteracaoAprovada);
  EXPECT_FALSE(marcado(antes));
  c->ConfirmPayments();
  // Nothing is written at all, not even a Caso line, since Verificar writes one only when a file
  // exists.
  EXPECT_FALSE(host.Exists(kArquivoTranscricaoHomologacao));

  // The case file appears between payments; the checks inside the next Pagar load it.
  Caso(R"({"caso": "H08", "tentativa": 4})");
  auto durante = Pagar(*c, p, 11.0);
  ASSERT_EQ(durante->Kind(), kIteracaoAprovada);
  EXPECT_TRUE(marcado(durante));
  c->ConfirmPayments();
  const std::vector<std::string> chamadas = Chamadas();
  ASSERT_FALSE(chamadas.empty());
  EXPECT_EQ(chamadas.front(), "Caso");
  // The first line ever written is this Caso line.
  EXPECT_NE(Transcricao().front().find("\"caso\":\"H08\",\"tentativa\":4"), std::string::npos);
  EXPECT_NE(std::find(chamadas.begin(), chamadas.end(), "StartCreditPayment"), chamadas.end());
  EXPECT_EQ(chamadas.back(), "ConfirmPayments");
  const std::string transcrito = host.Read(kArquivoTranscricaoHomologacao);

  // Removal: the next check sees no file, loads the base settings and stops the writing.
  ASSERT_TRUE(platform::CurrentEnv()->RemoveFile(host.Dir() + kArquivoCasoHomologacao));
  auto depois = Pagar(*c, p, 12.0);
  ASSERT_EQ(depois->Kind(), kIteracaoAprovada);
  EXPECT_FALSE(marcado(depois));
  c->ConfirmPayments();
  EXPECT_EQ(host.Read(kArquivoTranscricaoHomologacao), transcrito);
  // The three payments are in the one journal.
  const std::string diario = host.Read(u"vexa-simulador.diario");
  // The cent amounts of the three payments, 10.00, 11.00 and 12.00, all in one journal.
  for (const char* centavos : {"centavos=1000;", "centavos=1100;", "centavos=1200;"})
    EXPECT_NE(diario.find(centavos), std::string::npos) << centavos;
}

}  // namespace
}  // namespace vexa::sim
