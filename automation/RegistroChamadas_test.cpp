// The record of the POS's calls, through the control zorVexa on a scripted
// provider in a temporary host directory: the lines a table of calls
// writes, that no card data or password reaches the file, that it is off
// with the provider's own client unless the settings ask for it, and that a
// record that cannot be written changes no call.
#include "automation/RegistroChamadas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/zorTefImpl.h"
#include "common/Components.h"
#include "common/TextUtils.h"
#include "testsupport/automation/AutomationTestSupport.h"
#include "testsupport/engine/ClienteDoProvedor.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa::automation {
namespace {

using nlohmann::json;
using vexa::testing::Aprovada;
using vexa::testing::ClienteDoProvedor;

// Secrets of known length, used to show the file never holds them in the clear. The 16-digit
// number should appear with only its last 4 digits, the 3-digit code as asterisks only, and the
// 16-character password as 16 asterisks.
constexpr char16_t kCartao[] = u"4111111111111111";
constexpr char16_t kCodigo[] = u"739";
constexpr char16_t kSenha[] = u"S3nh4-Sup3rv1s0r";

// Answers each question from a script; a question beyond it fails the test.
class Sink : public IzorVexaEvents {
 public:
  HResult OnProgress(const std::u16string&) override { return kS_OK; }
  // A question beyond the script fails the test but still returns kS_OK with aParametro untouched,
  // so the call goes on and the later checks still run.
  HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) override {
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << U8(aMensagem);
      return kS_OK;
    }
    aParametro = answers.front();
    answers.pop_front();
    return kS_OK;
  }
  std::deque<std::u16string> answers;
};


// Member order matters: provider is built before cliente, which wraps it, and both before scoped
// installs one of them as the engine's factory, which happens before control exists. With the
// provider passed directly, the record is on without any setting, as the table test relies on.
class RegistroChamadasTest : public ::testing::Test {
 protected:
  // With `clienteDoProvedor` the engine reaches the script through a
  // factory that is not the simulator's.
  explicit RegistroChamadasTest(bool clienteDoProvedor = false)
      : cliente(provider),
        scoped(clienteDoProvedor ? static_cast<cappta::ICapptaFactory*>(&cliente) : &provider),
        control(std::make_shared<TzorVexa>()) {}
  void SetUp() override { LimparRegistro(); }
  // control is released before the factories are reset. Then the script must have met no
  // unexpected request and must have had every scripted step used.
  void TearDown() override {
    control.reset();
    components::ResetFactories();
    // The streamed message is evaluated only when the expectation fails, that is, when the list
    // has an element, so front() is read only then.
    EXPECT_TRUE(provider.Unexpected().empty()) << provider.Unexpected().front();
    EXPECT_EQ(provider.PassosRestantes(), 0u) << "scripted steps never asked for";
  }
  std::string Arquivo() { return host.Read(u"Log/vexa-chamadas.jsonl"); }
  // Parses each newline-ended line with exceptions off, so a malformed line becomes a discarded
  // value and a failed expectation instead of a throw. The final check catches a last line that
  // has no newline.
  std::vector<json> Linhas() {
    std::vector<json> out;
    const std::string texto = Arquivo();
    size_t inicio = 0;
    for (size_t fim; (fim = texto.find('\n', inicio)) != std::string::npos; inicio = fim + 1) {
      out.push_back(json::parse(texto.substr(inicio, fim - inicio), nullptr, false));
      EXPECT_FALSE(out.back().is_discarded()) << texto.substr(inicio, fim - inicio);
    }
    EXPECT_EQ(inicio, texto.size()) << "the last line is whole";
    return out;
  }

  vexa::testing::TestHost host;
  sim::ScriptedProvider provider;
  ClienteDoProvedor cliente;
  sim::ScopedProvider scoped;
  std::shared_ptr<TzorVexa> control;
};

// True when every member of the object `parte` is in `j` with the same
// value (objects compared the same way).
bool Contem(const json& j, const json& parte) {
  // A partial match: only objects are compared member by member, so {"desfecho":{"tipo":"ok"}}
  // matches a line whose desfecho has more members. Arrays and scalars must be equal.
  if (!parte.is_object()) return j == parte;
  if (!j.is_object()) return false;
  for (const auto& [chave, valor] : parte.items())
    if (!j.contains(chave) || !Contem(j[chave], valor)) return false;
  return true;
}

// Every JSON string in `j`, recursively.
void Textos(const json& j, std::vector<std::string>& out) {
  // Iterating an object yields its values, so keys are not collected; only strings at any depth
  // are.
  if (j.is_string()) out.push_back(j.get<std::string>());
  if (j.is_structured())
    for (const auto& item : j) Textos(item, out);
}

// The cases run in order on one control and share state: the sink advised in one case answers in
// the later ones, and texto keeps the last payment's result, which the receipt cases read. After
// each case the whole file is read again, and only the lines past antes are checked.
TEST_F(RegistroChamadasTest, ATableOfCallsWritesOneLineEachWithItsOutcome) {
  auto sink = std::make_shared<Sink>();
  std::shared_ptr<IzorTefCartao> cartao;
  // Accessors that hand out companions write no line, so this adds nothing before the first case.
  ASSERT_EQ(control->get_Cartao(cartao), kS_OK);
  std::u16string texto;
  struct Caso {
    const char* nome;
    std::function<void()> chamar;
    // The lines the call adds: the call's name or the event's, and what
    // each must hold.
    std::vector<json> esperadas;
  } casos[] = {
      {"approved payment",
       [&] {
         provider.AddAprovacao(Aprovada(u"00000000042"));
         // The payment kind is written as its number, pgCredito as 0, and the amount 10.5 as it
         // reads back.
         EXPECT_EQ(control->Pagar(10.5, 1, pgCredito, texto), kS_OK);
       },
       {{{"chamada", "Pagar"},
         {"argumentos", {{"aValor", 10.5}, {"aParcelas", 1}, {"aPagamento", 0}}},
         {"desfecho", {{"tipo", "aprovada"}, {"numeroControle", "00000000042"}}}}}},
      {"denied payment",
       [&] {
         // Only the denial's code 6 reaches the line; its reason text does not.
         provider.AddNegacao(6, u"Transação negada pela rede adquirente");
         EXPECT_EQ(control->Pagar(10.51, 1, pgDebito, texto), kS_OK);
       },
       {{{"chamada", "Pagar"}, {"desfecho", {{"tipo", "negada"}, {"codigo", 6}}}}}},
      {"exception",
       [&] { EXPECT_EQ(control->Cancelar(kSenha, u"", texto), kE_UNEXPECTED); },
       {{{"chamada", "Cancelar"},
         {"argumentos", {{"aSenha", "****************"}, {"aNumeroControle", ""}}},
         {"desfecho",
          {{"tipo", "excecao"}, {"classe", "EzorTEFCheckParams"}, {"mensagem", "O número de controle não foi informado"}}}}}},
      {"question with no handler",
       [&] {
         // No sink is advised yet, so the question line shows tratador and respondida as false. It
         // comes before the Pagar line because a question is written at once and the call's line
         // only when the call ends.
         provider.AddPergunta(u"Informe o codigo do vendedor").AddAprovacao(Aprovada(u"00000000043"));
         EXPECT_EQ(control->Pagar(20, 1, pgCredito, texto), kS_OK);
       },
       {{{"evento", "OnParametrosRequisitados"},
         {"texto", "Informe o codigo do vendedor"},
         {"tratador", false},
         {"respondida", false}},
        {{"chamada", "Pagar"}, {"desfecho", {{"tipo", "aprovada"}, {"numeroControle", "00000000043"}}}}}},
      {"question answered by the handler",
       [&] {
         // Connecting the sink writes no line; the sink stays connected for the later cases.
         ASSERT_EQ(control->Advise(sink), kS_OK);
         sink->answers = {u"4321"};
         provider.AddPergunta(u"Informe o codigo do vendedor").AddAprovacao(Aprovada(u"00000000044"));
         EXPECT_EQ(control->Pagar(30, 1, pgCredito, texto), kS_OK);
       },
       {{{"evento", "OnParametrosRequisitados"}, {"tratador", true}, {"respondida", true}},
        {{"chamada", "Pagar"}, {"desfecho", {{"tipo", "aprovada"}, {"numeroControle", "00000000044"}}}}}},
      {"card field questions",
       [&] {
         // The two answers fill in the card number and the security code. The answers themselves
         // are never written, which is checked after the table.
         sink->answers = {kCartao, kCodigo};
         provider.AddPergunta(u"Cartao Credito Digite o Cartao")
             .AddPergunta(u"Cartao Credito Codigo de Seguranca ?")
             .AddAprovacao(Aprovada(u"00000000045"));
         EXPECT_EQ(control->Pagar(40, 1, pgCredito, texto), kS_OK);
       },
       {{{"evento", "OnParametrosRequisitados"}, {"texto", "Cartao Credito Digite o Cartao"}, {"respondida", true}},
        {{"evento", "OnParametrosRequisitados"}, {"respondida", true}},
        {{"chamada", "Pagar"}}}},
      {"card data given in advance",
       [&] {
         // Given through the card companion instead, each setter writes a line with its argument
         // masked: the last four digits are kept for the number, none for the code.
         EXPECT_EQ(cartao->put_NumeroCartao(kCartao), kS_OK);
         EXPECT_EQ(cartao->put_CreditoCodigoSeguranca(kCodigo), kS_OK);
       },
       {{{"chamada", "Cartao.put_NumeroCartao"},
         {"argumentos", {{"Value", "************1111"}}},
         {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "Cartao.put_CreditoCodigoSeguranca"}, {"argumentos", {{"Value", "***"}}}}}},
      {"receipt read",
       [&] {
         std::shared_ptr<IRetornoCliente> retorno;
         // The receipt argument shows the control number of the last approved payment, which texto
         // still holds.
         EXPECT_EQ(control->GetRetornoCliente(texto, retorno), kS_OK);
       },
       {{{"chamada", "GetRetornoCliente"}, {"argumentos", {{"aRetornoTxt", {{"numeroControle", "00000000045"}}}}}}}},
      {"record of operations",
       [&] {
         std::shared_ptr<IzorVexaOperacoes> operacoes;
         ASSERT_EQ(CozorVexaOperacoes::Create(control, operacoes), kS_OK);
         EXPECT_EQ(operacoes->put_ReferenciaOperacao(u"venda-7"), kS_OK);
         std::u16string referencia;
         EXPECT_EQ(operacoes->get_ReferenciaOperacao(referencia), kS_OK);
         std::vector<TOperacaoInterrompida> interrompidas;
         EXPECT_EQ(operacoes->OperacoesInterrompidas(interrompidas), kS_OK);
         // Its status is not checked; the call is recorded with its argument either way.
         operacoes->ReconhecerOperacaoInterrompida(u"nao-existe");
       },
       {{{"chamada", "Operacoes.put_ReferenciaOperacao"},
         {"argumentos", {{"Value", "venda-7"}}},
         {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "Operacoes.get_ReferenciaOperacao"}, {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "Operacoes.OperacoesInterrompidas"}, {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "Operacoes.ReconhecerOperacaoInterrompida"},
         {"argumentos", {{"aId", "nao-existe"}}}}}},
      {"receipt copies, read and written by the POS",
       [&] {
         std::shared_ptr<IRetornoLojista> lojista;
         ASSERT_EQ(control->GetRetornoLojista(texto, lojista), kS_OK);
         std::u16string valor;
         // A getter takes no argument, so its line carries an empty object.
         EXPECT_EQ(lojista->get_NumeroControle(valor), kS_OK);
         EXPECT_EQ(valor, u"00000000045");
         EXPECT_EQ(lojista->put_Valor(u"40,00"), kS_OK);
         std::shared_ptr<IRetornoCliente> cliente;
         ASSERT_EQ(control->GetRetornoCliente(texto, cliente), kS_OK);
         EXPECT_EQ(cliente->get_Bandeira(valor), kS_OK);
         EXPECT_EQ(cliente->put_DataHora(u"01/02/2026 10:00"), kS_OK);
       },
       {{{"chamada", "GetRetornoLojista"}},
        {{"chamada", "RetornoLojista.get_NumeroControle"}, {"argumentos", json::object()}, {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "RetornoLojista.put_Valor"}, {"argumentos", {{"Value", "40,00"}}}, {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "GetRetornoCliente"}},
        {{"chamada", "RetornoCliente.get_Bandeira"}},
        {{"chamada", "RetornoCliente.put_DataHora"}, {"argumentos", {{"Value", "01/02/2026 10:00"}}}}}},
      {"receipt copy made on its own, bound to no control",
       [&] {
         std::shared_ptr<IRetornoCliente> avulso;
         // Made on its own and bound to no control, so its calls write nothing, and the case
         // expects no lines.
         ASSERT_EQ(CozorRetornoClienteX::Create(avulso), kS_OK);
         EXPECT_EQ(avulso->put_Valor(u"1,00"), kS_OK);
       },
       {}},
      {"approved operation",
       [&] {
         std::shared_ptr<IzorRespostaOperacaoAprovada> resposta;
         ASSERT_EQ(control->get_RespostaOperacaoAprovada(resposta), kS_OK);
         std::u16string numero;
         EXPECT_EQ(resposta->get_NumeroControle(numero), kS_OK);
         EXPECT_EQ(numero, u"00000000045");
         std::int32_t bandeira = -1;
         EXPECT_EQ(resposta->get_CodigoBandeiraCartao(bandeira), kS_OK);
         // One made on its own holds no response and is bound to no record.
         std::shared_ptr<IzorRespostaOperacaoAprovada> avulsa;
         ASSERT_EQ(CozorRespostaOperacaoAprovadaX::Create(avulsa), kS_OK);
         // Fails with kE_UNEXPECTED, yet the case expects only the two lines above, so this
         // failure is not recorded.
         EXPECT_EQ(avulsa->get_CupomCliente(numero), kE_UNEXPECTED);
       },
       {{{"chamada", "RespostaOperacaoAprovada.get_NumeroControle"}, {"desfecho", {{"tipo", "ok"}}}},
        {{"chamada", "RespostaOperacaoAprovada.get_CodigoBandeiraCartao"}, {"desfecho", {{"tipo", "ok"}}}}}},
  };
  // The line count before each case, so each case checks only the lines it added.
  size_t antes = 0;
  for (auto& c : casos) {
    SCOPED_TRACE(c.nome);
    c.chamar();
    std::vector<json> linhas = Linhas();
    // ASSERT stops at the first case that adds the wrong number of lines, since every later index
    // would be shifted.
    ASSERT_EQ(linhas.size(), antes + c.esperadas.size());
    for (size_t i = 0; i < c.esperadas.size(); ++i) {
      const json& linha = linhas[antes + i];
      EXPECT_TRUE(linha["ts"].is_string());
      EXPECT_EQ(linha["pid"], platform::CurrentEnv()->ProcessId());
      EXPECT_EQ(linha.contains("chamada"), linha.contains("ms")) << linha.dump();
      EXPECT_TRUE(Contem(linha, c.esperadas[i])) << linha.dump() << "\nwants " << c.esperadas[i].dump();
    }
    antes = linhas.size();
  }

  // No card number, security code or password in the clear, anywhere.
  const std::string arquivo = Arquivo();
  EXPECT_EQ(arquivo.find(U8(kCartao)), std::string::npos);
  // The first six digits are checked too, so a mask that kept the start of the number would also
  // fail.
  EXPECT_EQ(arquivo.find("411111"), std::string::npos);
  EXPECT_EQ(arquivo.find(U8(kSenha)), std::string::npos);
  EXPECT_EQ(arquivo.find("4321"), std::string::npos) << "answers are never written";
  for (const json& linha : Linhas()) {
    std::vector<std::string> textos;
    Textos(linha, textos);
    // The security code is looked for only inside string values, not keys and not the raw text, so
    // digits of pid or ms cannot match.
    for (const std::string& t : textos) EXPECT_EQ(t.find(U8(kCodigo)), std::string::npos) << linha.dump();
  }
}

TEST(ArgumentosChamadaTest, NumbersAreWrittenAsTheShortestJsonThatReadsBackTheSame) {
  struct Caso {
    double valor;
    const char* esperado;
  };
  // 999999999999999 is below 1e15 and takes the integer form; 1e20 is above it and takes the
  // double form. -0.0 keeps its sign.
  const Caso casos[] = {
      {10, "10"},         {10.5, "10.5"},  {0.1, "0.1"},   {0, "0"},
      {-0.0, "-0"},       {-3, "-3"},      {1e20, "1e+20"}, {999999999999999, "999999999999999"},
      {std::nan(""), "null"}, {HUGE_VAL, "null"},
  };
  for (const Caso& c : casos) {
    const std::string json = TArgumentosChamada().Numero("v", c.valor).Json();
    EXPECT_EQ(json, std::string("{\"v\":") + c.esperado + "}") << c.valor;
  }
}

// A directory at the file's path makes every open fail. Gravar swallows the failure, so Pagar
// still returns kS_OK with its receipt and leaves no error record.
TEST_F(RegistroChamadasTest, ARecordThatCannotBeWrittenChangesNoCall) {
  // A directory where the record's file should be.
  ASSERT_TRUE(platform::CurrentEnv()->CreateDirectories(host.Dir() + u"Log/vexa-chamadas.jsonl"));
  provider.AddAprovacao(Aprovada(u"00000000042"));
  std::u16string texto;
  EXPECT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  EXPECT_TRUE(ContemVia(texto));
  TErrorRecord r;
  EXPECT_FALSE(GetErrorRecord(r)) << U8(r.Description);
  EXPECT_EQ(control->Cancelar(u"s", u"", texto), kE_UNEXPECTED);
  // The error record is the failed call's own, not one from writing the record file.
  VerificarRegistro(IID_IzorVexa, u"Vexa.zorVexa", "O número de controle não foi informado");
  // Nothing was written inside that directory either.
  EXPECT_FALSE(host.Exists(u"Log/vexa-chamadas.jsonl/x"));

  // Once the way is clear again the next call is written; and after the
  // log directory itself is gone, it is made again.
  std::filesystem::remove(U8(host.Dir() + u"Log/vexa-chamadas.jsonl"));
  // CheckConfig fails but is recorded, and its line is the file's only one: the lines of the calls
  // whose writes failed were dropped, not kept for later.
  EXPECT_EQ(control->CheckConfig(), kE_UNEXPECTED);
  EXPECT_EQ(Linhas().size(), 1u);
  std::filesystem::remove_all(U8(host.Dir() + u"Log"));
  // With the Log directory gone, Gravar creates it again, and the new file holds only this call's
  // line.
  EXPECT_EQ(control->CheckConfig(), kE_UNEXPECTED);
  ASSERT_EQ(Linhas().size(), 1u);
  EXPECT_EQ(Linhas()[0]["chamada"], "CheckConfig");
}

class RegistroComOProvedor : public RegistroChamadasTest {
 protected:
  // Passes true, so the engine reaches the script through ClienteDoProvedor and not as the
  // simulator.
  RegistroComOProvedor() : RegistroChamadasTest(true) {}
};

// With the provider's own client the record is off unless the settings
// file asks for it ([HOMOLOGACAO] RegistroChamadas=1).
TEST_F(RegistroComOProvedor, IsOffByDefaultAndOnWhenTheSettingsAskForIt) {
  std::u16string texto;
  provider.AddAprovacao(Aprovada(u"00000000042"));
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  // Fails with no settings file; neither this call nor the Pagar is written, since the record is
  // off.
  ASSERT_EQ(control->LoadConfig(u""), kE_UNEXPECTED) << "no settings file yet";
  EXPECT_FALSE(host.Exists(u"Log/vexa-chamadas.jsonl"));

  // The [HOMOLOGACAO] section turns the record on. The LoadConfig that reads it began with the
  // record off, so only the following Pagar is written.
  platform::CurrentEnv()->AppendToFile(host.Dir() + u"tefConfig.ini", "[IMPRESSAO]\r\nImpressaoAutomatica=0\r\n[HOMOLOGACAO]\r\nRegistroChamadas=1\r\n");
  ASSERT_EQ(control->LoadConfig(u""), kS_OK);
  provider.AddAprovacao(Aprovada(u"00000000043"));
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  // A call is recorded when the record is on as it starts.
  std::vector<json> linhas = Linhas();
  ASSERT_EQ(linhas.size(), 1u) << Arquivo();
  EXPECT_EQ(linhas[0]["chamada"], "Pagar");
  EXPECT_EQ(linhas[0]["desfecho"]["numeroControle"], "00000000043");

  platform::CurrentEnv()->AppendToFile(host.Dir() + u"outro.ini", "[HOMOLOGACAO]\r\nRegistroChamadas=0\r\n");
  // This LoadConfig began with the record on, so its line is written although it turns the record
  // off; the CheckConfig after it is not written.
  ASSERT_EQ(control->LoadConfig(host.Dir() + u"outro.ini"), kS_OK);
  linhas = Linhas();
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[1]["chamada"], "LoadConfig");
  ASSERT_EQ(control->CheckConfig(), kE_UNEXPECTED);
  EXPECT_EQ(Linhas().size(), 2u);
}

}  // namespace
}  // namespace vexa::automation
