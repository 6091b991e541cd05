// The engine object: construction, authentication, payments, progress log.
#include "engine/zorTEF.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/ComError.h"
#include "common/zorTEFException.h"
#include "common/zorTEFSingletons.h"
#include "engine/CapptaApi.h"
#include "engine/MensagemRetorno.h"
#include "simulator/ScriptedProvider.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa {
namespace {

using testing::Aprovada;
using testing::EngineTest;

// Sets the three values Autenticar validates. The Authenticate call recorded in
// AutenticarReportsTheCodeAndAppliesSettings shows them passed in this order: CNPJ, PDV number,
// key. AutenticarChecksTheConfigurationFirst leaves them unset and expects a throw.
void ConfigurarValido(TzorTEF& e) {
  e.Config().SetCNPJ(u"12345678000199");
  e.Config().SetNumeroPDV(7);
  e.Config().SetChaveAutenticacao(u"chave-secreta");
}

// A new engine holds only defaults. Versao returns its fixed string even after SetVersao. The
// texts are empty, there is no approved response, MultiTef is off, no provider client exists and
// no Log directory exists, so construction alone contacts nobody.
TEST_F(EngineTest, FreshEngineReadsNothingAndTalksToNobody) {
  EXPECT_EQ(engine->Versao(), u"2.0.6.70171");
  engine->SetVersao(u"9");
  EXPECT_EQ(engine->Versao(), u"2.0.6.70171");
  EXPECT_EQ(engine->MensagemIteracao(), u"");
  EXPECT_EQ(engine->UltimoNumeroControle(), u"");
  EXPECT_EQ(engine->RespostaOperacaoAprovada(), nullptr);
  EXPECT_FALSE(engine->MultiTef().Ativado());
  EXPECT_EQ(provider.ClientesCriados(), 0);
  EXPECT_FALSE(host.Exists(u"Log"));
}

// MensagemRetorno maps a return code to its text, and code 11 maps to an empty string. A code
// outside the table, such as -3, throws EzorTEFAutenticaException with the code appended.
// ADD_FAILURE catches the case where nothing was thrown.
TEST_F(EngineTest, MensagemRetornoTable) {
  EXPECT_EQ(MensagemRetorno(0), u"Sucesso");
  EXPECT_EQ(MensagemRetorno(11), u"");
  EXPECT_EQ(U8(MensagemRetorno(14)), "Valor digitado no pinpad é inválido");
  try {
    MensagemRetorno(-3);
    ADD_FAILURE();
  } catch (const EzorTEFAutenticaException& e) {
    EXPECT_EQ(U8(e.Message()),
              "Retorno não esperado pelo componente, favor entrar em contado com o Suporte. Retorno: -3");
  }
}

// A known nonzero code (1) becomes MensagemIteracao without throwing. Settings are still applied
// after Authenticate, and ExibirMensagemGpplus=true reaches the provider as showOwnMessages=1.
TEST_F(EngineTest, AutenticarReportsTheCodeAndAppliesSettings) {
  ConfigurarValido(*engine);
  engine->Config().SetExibirMensagemGpplus(true);
  provider.SetAuthenticateResult(1);
  engine->Autenticar();
  EXPECT_EQ(U8(engine->MensagemIteracao()),
            "Não autenticado/Alguma das informações fornecidas para autenticação não é válida");
  EXPECT_EQ(provider.Calls(), (std::vector<std::string>{"Authenticate(12345678000199,7,chave-secreta)",
                                                        "ApplySettings(showOwnMessages=1)"}));
}

// Code 11 replaces the earlier text "antes" with the empty string. Progress receives exactly one
// report, also empty, so even an empty message is reported.
TEST_F(EngineTest, AutenticarWithCodeElevenReportsEmptyMessage) {
  ConfigurarValido(*engine);
  GravarProgresso();
  provider.SetAuthenticateResult(11);
  engine->SetMensagemIteracao(u"antes");
  engine->Autenticar();
  EXPECT_EQ(engine->MensagemIteracao(), u"");
  EXPECT_EQ(progresso, std::vector<std::u16string>{u""});
}

// Code 15 is not in the table, so the table's exception is wrapped under the installation prefix.
// ApplySettings never runs, and TEF_exception.log gains exactly two lines, counted by newline
// characters.
TEST_F(EngineTest, AutenticarWithUnknownCodeWrapsAndLogsTwiceApplyingNothing) {
  ConfigurarValido(*engine);
  provider.SetAuthenticateResult(15);
  try {
    engine->Autenticar();
    ADD_FAILURE() << "no failure";
  } catch (const EzorTEFAutenticaException& e) {
    EXPECT_EQ(U8(e.Message()),
              "O TEF cappta não foi inicializado corretamente ou não está instalado. Por favor, entre em contato "
              "com o Suporte: Retorno não esperado pelo componente, favor entrar em contado com o Suporte. "
              "Retorno: 15");
  }
  EXPECT_TRUE(provider.CallsOf("ApplySettings").empty());
  std::string log = host.Read(u"TEF_exception.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// With no provider installed, client creation fails. Its error text appears after "Suporte: " in
// the wrapped message.
TEST_F(EngineTest, AutenticarWithoutProviderWrapsTheCreationError) {
  ConfigurarValido(*engine);
  provider.SetInstalado(false);
  try {
    engine->Autenticar();
    ADD_FAILURE() << "no failure";
  } catch (const EzorTEFAutenticaException& e) {
    EXPECT_NE(U8(e.Message()).find("Suporte: Classe não registrada"), std::string::npos) << U8(e.Message());
  }
}

// With the default configuration, Autenticar throws before any provider call or client creation,
// so validation comes first.
TEST_F(EngineTest, AutenticarChecksTheConfigurationFirst) {
  EXPECT_THROW(engine->Autenticar(), EzorTEFException);
  EXPECT_TRUE(provider.Calls().empty());
  EXPECT_EQ(provider.ClientesCriados(), 0);
}

// Each queued denial answers the first NextIteration, so Pagar returns "code,text", here
// "6,negado". Credit sends enabled=0 only for exactly 1 installment; 3 and 0 both give enabled=1.
// Debit passes only the amount, and store credit passes the amount and the count.
TEST_F(EngineTest, PagarBuildsTheProviderRequestForEachKind) {
  struct Case {
    double valor;
    int parcelas;
    TPagamento tipo;
    std::string start;
  } cases[] = {
      {10.0, 1, pgCredito, "StartCreditPayment(10,enabled=0,financing=0,count=1,order=CEF)"},
      {10.0, 3, pgCredito, "StartCreditPayment(10,enabled=1,financing=0,count=3,order=CEF)"},
      {10.0, 0, pgCredito, "StartCreditPayment(10,enabled=1,financing=0,count=0,order=CEF)"},
      {25.5, 1, pgDebito, "StartDebitPayment(25.5)"},
      {99.99, 4, pgCrediario, "StartStoreCreditPayment(99.99,count=4)"},
  };
  for (const auto& c : cases) {
    // Cleared on each pass so that every case's expected list holds just its own start call and
    // NextIteration.
    provider.ClearCalls();
    provider.AddNegacao(6, u"negado");
    EXPECT_EQ(engine->Pagar(c.valor, c.parcelas, c.tipo), u"6,negado");
    EXPECT_EQ(provider.Calls(), (std::vector<std::string>{c.start, "NextIteration"}));
  }
}

TEST_F(EngineTest, PagarPassesTheCardFinancingType) {
  // The card's installment type reaches the provider as financing=2. With 2 installments, enabled
  // is 1.
  engine->Cartao().SetCreditoTipoParcelamento(pLoja);
  provider.AddNegacao(6, u"x");
  engine->Pagar(50, 2, pgCredito);
  EXPECT_EQ(provider.Calls().front(), "StartCreditPayment(50,enabled=1,financing=2,count=2,order=CEF)");
}

// Kind 7 matches none of the payment kinds. It throws EzorTEFCheckParams naming 7, and nothing
// reaches the provider.
TEST_F(EngineTest, PagarWithUnknownKindStartsNothing) {
  try {
    engine->Pagar(10, 1, static_cast<TPagamento>(7));
    ADD_FAILURE() << "no failure";
  } catch (const EzorTEFCheckParams& e) {
    EXPECT_NE(U8(e.Message()).find("7"), std::string::npos);
  }
  EXPECT_TRUE(provider.Calls().empty());
}

// The answer's first value follows a flag that only store credit and debit change. After store
// credit it is 1, credit keeps the 1, and debit sets 0.
TEST_F(EngineTest, PredatadoFlagFollowsTheLastStoreCreditOrDebit) {
  const std::u16string pergunta = u"Cartao Debito Pre-datado? 1-Sim 0-Nao";
  auto pagar = [&](TPagamento tipo) {
    provider.ClearCalls();
    provider.AddPergunta(pergunta).AddNegacao(6, u"x");
    engine->Pagar(10, 1, tipo);
    return provider.CallsOf("SendAnswer").at(0);
  };
  EXPECT_EQ(pagar(pgCrediario), "SendAnswer(1,1)");
  EXPECT_EQ(pagar(pgCredito), "SendAnswer(1,1)");  // credit leaves the flag alone
  EXPECT_EQ(pagar(pgDebito), "SendAnswer(0,1)");
}

// A denial after an approval leaves the same approved response object and keeps control number
// 00000000042.
TEST_F(EngineTest, ApprovalThenDenialKeepsTheApprovedState) {
  provider.AddAprovacao(Aprovada(u"00000000042"));
  engine->Pagar(10, 1, pgCredito);
  auto resposta = engine->RespostaOperacaoAprovada();
  ASSERT_NE(resposta, nullptr);
  provider.AddNegacao(5, u"Transação não encontrada ou não autorizada");
  EXPECT_EQ(U8(engine->Pagar(10, 1, pgCredito)), "5,Transação não encontrada ou não autorizada");
  EXPECT_EQ(engine->RespostaOperacaoAprovada(), resposta);
  EXPECT_EQ(engine->UltimoNumeroControle(), u"00000000042");
}

// With a callback, each message goes to the callback in order, and MensagemIteracao keeps the last
// one. Each message is also appended as "[yyyy-mm-dd - hh:mm:ss]: text" plus CRLF to
// Log/<today>.log.
TEST_F(EngineTest, ProgressGoesToCallbackLogAndMensagemIteracao) {
  GravarProgresso();
  provider.AddMensagem(u"Insira o cartão").AddMensagem(u"Aguarde, transação em andamento").AddNegacao(6, u"x");
  engine->Pagar(10, 1, pgDebito);
  EXPECT_EQ(progresso, (std::vector<std::u16string>{u"Insira o cartão", u"Aguarde, transação em andamento"}));
  EXPECT_EQ(engine->MensagemIteracao(), u"Aguarde, transação em andamento");
  platform::LocalDateTime t = platform::CurrentEnv()->Now();
  // "Log/" plus a 10-character date plus ".log" is 18 characters, which fits in 32 with the
  // terminator.
  char nome[32];
  std::snprintf(nome, sizeof nome, "Log/%04d-%02d-%02d.log", t.year, t.month, t.day);
  std::string log = host.Read(U16(nome));
  std::regex linhas(
      R"(^\[\d{4}-\d\d-\d\d - \d\d:\d\d:\d\d\]: Insira o cartão\r\n\[\d{4}-\d\d-\d\d - \d\d:\d\d:\d\d\]: Aguarde, transação em andamento\r\n$)");
  EXPECT_TRUE(std::regex_match(log, linhas)) << log;
}

// Without a callback the message is still stored, but no Log directory appears, so file logging
// goes with the callback.
TEST_F(EngineTest, WithoutProgressCallbackNothingIsLogged) {
  provider.AddMensagem(u"Insira o cartão").AddNegacao(6, u"x");
  engine->Pagar(10, 1, pgDebito);
  EXPECT_EQ(engine->MensagemIteracao(), u"Insira o cartão");
  EXPECT_FALSE(host.Exists(u"Log"));
}

// A relative DiretorioLog is created under the host, and the default Log directory is not.
TEST_F(EngineTest, RelativeLogDirectoryIsUnderTheHost) {
  GravarProgresso();
  engine->Config().SetDiretorioLog(u"logs/tef");
  provider.AddMensagem(u"m").AddNegacao(6, u"x");
  engine->Pagar(10, 1, pgDebito);
  EXPECT_TRUE(host.Exists(u"logs/tef"));
  EXPECT_FALSE(host.Exists(u"Log"));
}

// The engine pauses for TempoEspera after each message only when the value is positive. Two
// messages at 250 give 500, while 0 and -5 give none.
TEST_F(EngineTest, PauseAfterEveryMessageOnlyWhenPositive) {
  struct Case {
    int tempo;
    long long esperado;
  } cases[] = {{0, 0}, {-5, 0}, {250, 500}};
  for (const auto& c : cases) {
    // Slept accumulates across the cases, so each case measures its difference from this value.
    long long antes = host.Env().Slept();
    engine->Config().SetTempoEspera(c.tempo);
    provider.AddMensagem(u"a").AddMensagem(u"b").AddNegacao(6, u"x");
    engine->Pagar(10, 1, pgDebito);
    EXPECT_EQ(host.Env().Slept() - antes, c.esperado) << c.tempo;
  }
}

// The holder as the engine makes it: the provider client comes from the
// provider's creator, which fails while no provider is installed and keeps
// nothing, so a later read finds the provider once it is there.
TEST(SingletonHolderTest, MissingProviderFailsEachReadUntilInstalled) {
  // With no factory, reading Tef fails with kClassNotRegistered. After ScopedProvider installs a
  // provider, the same holder succeeds, so the failure was not cached.
  cappta::SetCapptaFactory(nullptr);
  TzorSingletonHolder holder(&cappta::CoClienteCappta::Create);
  try {
    holder.Tef();
    ADD_FAILURE() << "no failure";
  } catch (const EComError& e) {
    EXPECT_EQ(e.Status(), kClassNotRegistered);
  }
  sim::ScriptedProvider provider;
  sim::ScopedProvider scoped(&provider);
  EXPECT_NE(holder.Tef(), nullptr);
}

}  // namespace
}  // namespace vexa
