// The control zorVexa without COM: its members, its companions, the event
// forwarders and its lifetime, against a scripted provider in a temporary
// host directory.
#include "automation/zorTefImpl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <stdexcept>

#include "common/Components.h"
#include "common/TextUtils.h"
#include "testsupport/ScopedEnvVar.h"
#include "testsupport/automation/AutomationTestSupport.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa::automation {
namespace {

using vexa::testing::Aprovada;
using vexa::testing::Via;

// The question the engine asks at the end of a multi-card session; the sink test expects exactly
// this text.
constexpr char16_t kPerguntaMultiTef[] =
    u"Transações Aprovadas.\r\n1-para confirmar as transações ou 2-para desfazê-las.";

// A receipt text with both copies for `controle`.
std::u16string Recibo(const std::u16string& controle) {
  // Both copies joined by CRLF, client copy first; the engine's parsers and printing accept this
  // as a full receipt.
  return Via(u"VIA CLIENTE", controle) + u"\r\n" + Via(u"VIA LOJISTA", controle);
}

// An event sink that records what it receives and answers questions from a
// script; a question beyond the script fails the test.
class Sink : public IzorVexaEvents {
 public:
  HResult OnProgress(const std::u16string& aMessage) override {
    // Recorded before the optional throw, so a throwing sink still shows what it received.
    progress.push_back(aMessage);
    if (throwing) throw std::runtime_error("sink failed");
    return status;
  }
  HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) override {
    questions.push_back(aMensagem);
    handedIn.push_back(aParametro);
    // A question with no scripted answer leaves aParametro as the engine passed it.
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << U8(aMensagem);
      return status;
    }
    // The answer is written before the optional throw, so tests can check that the control keeps
    // an answer left by a sink that then fails.
    aParametro = answers.front();
    answers.pop_front();
    if (throwing) throw std::runtime_error("sink failed");
    return status;
  }

  // handedIn keeps the engine's variable as it was before the sink overwrote it.
  std::vector<std::u16string> progress, questions, handedIn;
  std::deque<std::u16string> answers;
  bool throwing = false;
  // Returned from both events; the control ignores it, which
  // FailingOrThrowingSinkDoesNotStopTheOperation relies on.
  HResult status = kS_OK;
};

// A control in a temporary host directory, talking to a scripted provider.
struct Ambiente {
  // Members are built in declaration order: host, provider, scoped, then control, so the provider
  // is installed before the control and its engine exist.
  Ambiente() : scoped(&provider), control(std::make_shared<TzorVexa>()) {}
  ~Ambiente() {
    // The control and its engine are freed while the test factories are still installed; only then
    // are the factories reset.
    control.reset();
    components::ResetFactories();
  }
  TzorTEF& Engine() { return control->Engine(); }
  void ConfigurarValido() {
    // These three values reappear in the Autenticar case's expected provider call.
    Engine().Config().SetCNPJ(u"12345678000199");
    Engine().Config().SetNumeroPDV(7);
    Engine().Config().SetChaveAutenticacao(u"chave-secreta");
  }

  vexa::testing::TestHost host;
  sim::ScriptedProvider provider;
  sim::ScopedProvider scoped;
  std::shared_ptr<TzorVexa> control;
  std::shared_ptr<vexa::testing::FakeReportComponent> report;
};

class VexaTest : public ::testing::Test, protected Ambiente {
 protected:
  // Starts each test without an error record left by an earlier one.
  void SetUp() override { LimparRegistro(); }
  void TearDown() override {
    // gtest evaluates the streamed message only on failure, so front() is reached only when the
    // list is not empty.
    EXPECT_TRUE(provider.Unexpected().empty()) << provider.Unexpected().front();
    // Every scripted step must have been used; a leftover step means the control stopped earlier
    // than the script expected.
    EXPECT_EQ(provider.PassosRestantes(), 0u) << "scripted steps never asked for";
  }
  std::shared_ptr<IzorTefConfig> Config() {
    std::shared_ptr<IzorTefConfig> c;
    EXPECT_EQ(control->get_Config(c), kS_OK);
    return c;
  }
  std::shared_ptr<IzorRespostaOperacaoAprovada> Resposta() {
    std::shared_ptr<IzorRespostaOperacaoAprovada> r;
    EXPECT_EQ(control->get_RespostaOperacaoAprovada(r), kS_OK);
    return r;
  }
  std::shared_ptr<Sink> Conectar() {
    auto sink = std::make_shared<Sink>();
    // Advise refuses a second sink, so a test calls this once unless it Unadvises in between.
    EXPECT_EQ(control->Advise(sink), kS_OK);
    return sink;
  }
};

// ---------------------------------------------------------------------------------
// Every member of IzorVexa, one case or more each, each in a fresh control.

// The four fields of a receipt-copy object (IRetornoLojista or IRetornoCliente).
template <class Retorno>
std::string Campos(const std::shared_ptr<Retorno>& o) {
  std::u16string b, d, v, n;
  EXPECT_EQ(o->get_Bandeira(b), kS_OK);
  EXPECT_EQ(o->get_DataHora(d), kS_OK);
  EXPECT_EQ(o->get_Valor(v), kS_OK);
  EXPECT_EQ(o->get_NumeroControle(n), kS_OK);
  // Fields are joined with "|" in the order written by EscreverCampos, giving one comparable
  // string.
  return U8(b + u"|" + d + u"|" + v + u"|" + n);
}

// Any text holding a copy collapses to "recibo", so the cases need not spell out the whole
// receipt.
std::string Resultado(const std::u16string& texto) { return ContemVia(texto) ? "recibo" : U8(texto); }

TEST(IzorVexaMembers, Table) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* member;
    // Optional: a null arrange is skipped in the loop.
    std::function<void(Ambiente&)> arrange;
    // Calls the member; puts what it returned (or what it changed) in `out`.
    std::function<HResult(Ambiente&, std::string& out)> act;
    HResult status;
    // On success what `out` must be; on failure the error description. "$DIR"
    // stands for the host directory.
    std::string expected;
    // The exact provider call list the case must produce; empty means the provider is never
    // reached.
    Calls provider;
  };
  const Case cases[] = {
      {"LoadConfig",
       [](Ambiente& a) {
         // A minimal file with only the two values the act then reads back from the engine.
         platform::CurrentEnv()->AppendToFile(a.host.Dir() + u"caixa.ini",
                                              "[TEF]\r\nCNPJ=12345678000199\r\nNumeroPDV=7\r\n");
       },
       [](Ambiente& a, std::string& out) {
         HResult s = a.control->LoadConfig(a.host.Dir() + u"caixa.ini");
         // Read straight from the engine, which shows that the file reached it.
         out = U8(a.Engine().Config().CNPJ()) + "/" + std::to_string(a.Engine().Config().NumeroPDV());
         return s;
       },
       kS_OK, "12345678000199/7", {}},
      {"LoadConfig of a missing file", nullptr,
       [](Ambiente& a, std::string&) { return a.control->LoadConfig(a.host.Dir() + u"nada.ini"); }, kE_UNEXPECTED,
       "Arquivo $DIRnada.ini não foi encontrado", {}},
      {"SaveConfig", [](Ambiente& a) { a.Engine().Config().SetCNPJ(u"12345678000199"); },
       [](Ambiente& a, std::string& out) {
         HResult s = a.control->SaveConfig(a.host.Dir() + u"salvo.ini");
         // On a miss the whole file becomes the output, so the failure message shows what was
         // written.
         out = a.host.Read(u"salvo.ini").find("CNPJ=12345678000199") != std::string::npos ? "gravado"
                                                                                         : a.host.Read(u"salvo.ini");
         return s;
       },
       kS_OK, "gravado", {}},
      {"CheckConfig of a fresh control", nullptr, [](Ambiente& a, std::string&) { return a.control->CheckConfig(); },
       kE_UNEXPECTED, "A propriedade CNPJ está vazia.", {}},
      {"CheckConfig of valid settings", [](Ambiente& a) { a.ConfigurarValido(); },
       [](Ambiente& a, std::string&) { return a.control->CheckConfig(); }, kS_OK, "", {}},
      {"Cancelar", [](Ambiente& a) { a.provider.AddAprovacao(Aprovada(u"00000000099")); },
       [](Ambiente& a, std::string& out) {
         // Prefilled with junk to prove that Cancelar clears Value.
         std::u16string v = u"lixo";
         HResult s = a.control->Cancelar(u"senha", u"00000000042", v);
         out = Resultado(v);
         return s;
       },
       kS_OK, "recibo", Calls{"StartCancellation(senha,00000000042)", "NextIteration", "ConfirmPayments"}},
      {"Cancelar without password", nullptr,
       [](Ambiente& a, std::string& out) {
         std::u16string v = u"lixo";
         // An empty password is rejected before the provider is reached, so no provider calls are
         // expected.
         HResult s = a.control->Cancelar(u"", u"00000000042", v);
         out = U8(v);
         return s;
       },
       kE_UNEXPECTED, "A senha não foi informada", {}},
      {"Pagar approved", [](Ambiente& a) { a.provider.AddAprovacao(Aprovada(u"00000000042")); },
       [](Ambiente& a, std::string& out) {
         std::u16string v;
         HResult s = a.control->Pagar(10.5, 1, pgCredito, v);
         // After an approval, the engine's last control number is the approved one.
         out = Resultado(v) + " " + U8(a.Engine().UltimoNumeroControle());
         return s;
       },
       kS_OK, "recibo 00000000042",
       Calls{"StartCreditPayment(10.5,enabled=0,financing=0,count=1,order=CEF)", "NextIteration",
             "ConfirmPayments"}},
      {"Pagar denied", [](Ambiente& a) { a.provider.AddNegacao(6, u"Transação negada"); },
       [](Ambiente& a, std::string& out) {
         std::u16string v;
         HResult s = a.control->Pagar(25.5, 1, pgDebito, v);
         out = U8(v);
         return s;
       },
       kS_OK, "6,Transação negada", Calls{"StartDebitPayment(25.5)", "NextIteration"}},
      {"Pagar with an unknown kind", nullptr,
       [](Ambiente& a, std::string& out) {
         std::u16string v = u"lixo";
         // Outside the three kinds named in the message; the provider is never called.
         HResult s = a.control->Pagar(10, 1, static_cast<TPagamento>(7), v);
         out = U8(v);
         return s;
       },
       kE_UNEXPECTED, "Forma de pagamento inválida: 7. Use 0 (crédito), 1 (débito) ou 2 (crediário).", {}},
      {"Pagar with a kind whose low byte is credit pays nothing", nullptr,
       [](Ambiente& a, std::string&) {
         std::u16string v;
         // 256 is 0x100, so its low byte is 0, which is credit; rejecting it shows the kind is
         // checked whole rather than truncated.
         return a.control->Pagar(10, 1, static_cast<TPagamento>(256), v);
       },
       kE_UNEXPECTED, "Forma de pagamento inválida: 256. Use 0 (crédito), 1 (débito) ou 2 (crediário).", {}},
      {"Pagar failing at the provider keeps the provider's status",
       [](Ambiente& a) {
         // The scripted failure's own status reaches the caller instead of the generic
         // kE_UNEXPECTED.
         a.provider.FailOn("StartDebitPayment", 1, static_cast<std::int32_t>(0x80070005), u"Acesso negado.");
       },
       [](Ambiente& a, std::string& out) {
         std::u16string v = u"lixo";
         HResult s = a.control->Pagar(1, 1, pgDebito, v);
         out = U8(v);
         return s;
       },
       static_cast<HResult>(0x80070005), "Acesso negado.", Calls{"StartDebitPayment(1)"}},
      {"Reimprimir", [](Ambiente& a) { a.provider.AddNegacao(5, u"Transação não encontrada ou não autorizada"); },
       [](Ambiente& a, std::string& out) {
         std::u16string v;
         HResult s = a.control->Reimprimir(vLoja, u"00000000007", v);
         out = U8(v);
         return s;
       },
       kS_OK, "5,Transação não encontrada ou não autorizada",
       Calls{"StartReprint(00000000007,3)", "NextIteration"}},
      {"Exportar", [](Ambiente& a) { a.report = vexa::testing::InstalarRelatorio(); },
       [](Ambiente& a, std::string& out) {
         // A bare name is placed in the host directory with ".txt" added: "cupom" becomes
         // $DIRcupom.txt.
         HResult s = a.control->Exportar(Recibo(u"00000000042"), u"cupom");
         for (const auto& c : a.report->Outputs()) out += c;
         return s;
       },
       kS_OK, "ExportReport($DIRcupom.txt)", {}},
      {"Exportar with an extension", [](Ambiente& a) { a.report = vexa::testing::InstalarRelatorio(); },
       [](Ambiente& a, std::string& out) {
         // A name that already has an extension is refused and nothing is exported.
         HResult s = a.control->Exportar(Recibo(u"00000000042"), u"cupom.txt");
         for (const auto& c : a.report->Outputs()) out += c;
         return s;
       },
       kE_UNEXPECTED, "Não é permitido extensão no nome do arquivo.", {}},
      {"Imprimir", [](Ambiente& a) { a.report = vexa::testing::InstalarRelatorio(); },
       [](Ambiente& a, std::string& out) {
         HResult s = a.control->Imprimir(Recibo(u"00000000042"));
         // Only the part before '(' is kept, so the case checks the operation and not its
         // argument.
         for (const auto& c : a.report->Outputs()) out += c.substr(0, c.find('('));
         return s;
       },
       kS_OK, "PrintReport", {}},
      {"Imprimir of a text without copies", [](Ambiente& a) { a.report = vexa::testing::InstalarRelatorio(); },
       [](Ambiente& a, std::string&) { return a.control->Imprimir(u"qualquer texto"); }, kE_UNEXPECTED,
       "O conteúdo da impressão é inválido", {}},
      {"InformacaoPinPad", [](Ambiente& a) { a.provider.SetPinPadResult(u"123.456.789-00"); },
       [](Ambiente& a, std::string& out) {
         std::u16string v;
         // The value read from the pin pad is returned unchanged.
         HResult s = a.control->InformacaoPinPad(inTelefone, v);
         out = U8(v);
         return s;
       },
       kS_OK, "123.456.789-00", Calls{"ReadPinPad(2)"}},
      {"GetRetornoLojista", nullptr,
       [](Ambiente& a, std::string& out) {
         std::shared_ptr<IRetornoLojista> o;
         HResult s = a.control->GetRetornoLojista(Recibo(u"00000000042"), o);
         if (o) out = Campos(o);
         return s;
       },
       kS_OK, "BANDEIRA TESTE|02/01/2020 10:15|10,00|00000000042", {}},
      {"GetRetornoCliente", nullptr,
       [](Ambiente& a, std::string& out) {
         std::shared_ptr<IRetornoCliente> o;
         HResult s = a.control->GetRetornoCliente(Recibo(u"00000000042"), o);
         if (o) out = Campos(o);
         return s;
       },
       kS_OK, "BANDEIRA TESTE|02/01/2020 10:15|10,00|00000000042", {}},
      {"GetRetornoCliente of a text the engine rejects", nullptr,
       [](Ambiente& a, std::string& out) {
         std::shared_ptr<IRetornoCliente> o;
         // The reference is filled beforehand to prove that a failure clears it.
         CozorRetornoClienteX::Create(o);  // a stale reference is cleared first
         // A merchant copy alone is refused as a client record, and the reverse holds in the next
         // case.
         HResult s = a.control->GetRetornoCliente(Via(u"VIA LOJISTA", u"00000000042"), o);
         if (o) out = "not null";
         return s;
       },
       kE_UNEXPECTED, "Via do cliente inválida.", {}},
      {"GetRetornoLojista of a text the engine rejects", nullptr,
       [](Ambiente& a, std::string& out) {
         std::shared_ptr<IRetornoLojista> o;
         HResult s = a.control->GetRetornoLojista(Via(u"VIA CLIENTE", u"00000000042"), o);
         if (o) out = "not null";
         return s;
       },
       kE_UNEXPECTED, "Via do lojista inválida.", {}},
      {"UltimoNumeroControle", nullptr,
       [](Ambiente& a, std::string& out) {
         HResult s = a.control->put_UltimoNumeroControle(u"00000000123");
         std::u16string v;
         // The get runs only if the put succeeded; both the control's getter and the engine must
         // show the new number.
         if (Succeeded(s)) s = a.control->get_UltimoNumeroControle(v);
         out = U8(v) + "/" + U8(a.Engine().UltimoNumeroControle());
         return s;
       },
       kS_OK, "00000000123/00000000123", {}},
      {"Versao", nullptr,
       [](Ambiente& a, std::string& out) {
         std::u16string v;
         HResult s = a.control->get_Versao(v);
         out = U8(v);
         return s;
       },
       kS_OK, "2.0.6.70171", {}},
      {"Autenticar",
       [](Ambiente& a) {
         a.ConfigurarValido();
         a.provider.SetAuthenticateResult(0);
       },
       [](Ambiente& a, std::string& out) {
         // Authenticating with the settings from arrange produces the two provider calls and the
         // message "Sucesso".
         HResult s = a.control->Autenticar();
         out = U8(a.Engine().MensagemIteracao());
         return s;
       },
       kS_OK, "Sucesso", Calls{"Authenticate(12345678000199,7,chave-secreta)", "ApplySettings(showOwnMessages=0)"}},
      {"MensagemIteracao",
       [](Ambiente& a) { a.provider.AddMensagem(u"INSIRA OU PASSE O CARTAO").AddNegacao(6, u"negado"); },
       [](Ambiente& a, std::string& out) {
         std::u16string texto, v;
         HResult s = a.control->Pagar(1, 1, pgDebito, texto);
         // After the denied payment, the message is still the prompt from the first iteration.
         if (Succeeded(s)) s = a.control->get_MensagemIteracao(v);
         out = U8(v);
         return s;
       },
       kS_OK, "INSIRA OU PASSE O CARTAO", Calls{"StartDebitPayment(1)", "NextIteration", "NextIteration"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // A fresh environment per case, so no state carries from one case to the next.
    Ambiente a;
    if (c.arrange) c.arrange(a);
    // Cleared after arrange, so only errors from the act are checked.
    LimparRegistro();
    std::string out;
    const HResult status = c.act(a, out);
    const std::string dir = U8(a.host.Dir());
    std::string expected = c.expected;
    // Only the first "$DIR" is replaced; no case uses more than one.
    if (auto p = expected.find("$DIR"); p != std::string::npos) expected.replace(p, 4, dir);
    EXPECT_EQ(status, c.status);
    // A failing case must leave an error record with the expected description and an empty output.
    if (Failed(c.status)) {
      VerificarRegistro(IID_IzorVexa, u"Vexa.zorVexa", expected);
      EXPECT_EQ(out, "") << "a failed call leaves its result empty";
    } else {
      EXPECT_EQ(out, expected);
      TErrorRecord r;
      // A successful call must leave no error record; on failure its description is printed.
      EXPECT_FALSE(GetErrorRecord(r)) << U8(r.Description);
    }
    EXPECT_EQ(a.provider.Calls(), c.provider);
    EXPECT_TRUE(a.provider.Unexpected().empty());
    EXPECT_EQ(a.provider.PassosRestantes(), 0u);
  }
}

TEST_F(VexaTest, CompanionsAreTheSameObjectsOnEveryRead) {
  std::shared_ptr<IzorTefConfig> c1, c2;
  std::shared_ptr<IzorTefMultiTef> m1, m2;
  std::shared_ptr<IzorTefCartao> k1, k2;
  std::shared_ptr<IzorTefImpressao> i1, i2;
  std::shared_ptr<IzorRespostaOperacaoAprovada> r1, r2;
  // Each getter is read twice to compare pointers below.
  EXPECT_EQ(control->get_Config(c1), kS_OK);
  EXPECT_EQ(control->get_Config(c2), kS_OK);
  EXPECT_EQ(control->get_MultiTef(m1), kS_OK);
  EXPECT_EQ(control->get_MultiTef(m2), kS_OK);
  EXPECT_EQ(control->get_Cartao(k1), kS_OK);
  EXPECT_EQ(control->get_Cartao(k2), kS_OK);
  EXPECT_EQ(control->get_Impressao(i1), kS_OK);
  EXPECT_EQ(control->get_Impressao(i2), kS_OK);
  EXPECT_EQ(control->get_RespostaOperacaoAprovada(r1), kS_OK);
  EXPECT_EQ(control->get_RespostaOperacaoAprovada(r2), kS_OK);
  // All five must be non-null before the equality checks mean anything.
  ASSERT_TRUE(c1 && m1 && k1 && i1 && r1);
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(r1, r2);
}

TEST_F(VexaTest, ConfigReadTwiceIsOneObjectWhoseWritesTheEngineSees) {
  auto primeiro = Config();
  auto segundo = Config();
  // Equal pointers: both reads return the one companion held by the control.
  ASSERT_EQ(primeiro, segundo);
  // Before anything is loaded it shows the engine's initial values.
  std::int32_t pdv = -1;
  EXPECT_EQ(segundo->get_NumeroPDV(pdv), kS_OK);
  // Nothing has been loaded yet, so the engine's initial value, 0, shows through.
  EXPECT_EQ(pdv, 0);
  EXPECT_EQ(primeiro->put_NumeroPDV(42), kS_OK);
  // A write through the companion lands in the engine itself, not in a copy.
  EXPECT_EQ(Engine().Config().NumeroPDV(), 42);
  EXPECT_EQ(segundo->get_NumeroPDV(pdv), kS_OK);
  EXPECT_EQ(pdv, 42);
}

TEST_F(VexaTest, CreatorMakesAWorkingControl) {
  std::shared_ptr<IzorVexaControl> criado;
  // The creator works through the interface only, as a COM client would.
  ASSERT_EQ(CozorVexa::Create(criado), kS_OK);
  ASSERT_TRUE(criado);
  EXPECT_FALSE(host.Exists(u"Log")) << "creation writes nothing";
  std::u16string versao;
  EXPECT_EQ(criado->get_Versao(versao), kS_OK);
  EXPECT_EQ(versao, u"2.0.6.70171");
  // Reading the version needs no provider client.
  EXPECT_EQ(provider.ClientesCriados(), 0) << "creation talks to no provider";
  // On the simulator the call itself is recorded, and that is all.
  EXPECT_NE(host.Read(u"Log/vexa-chamadas.jsonl").find("\"chamada\":\"get_Versao\""), std::string::npos);
  EXPECT_FALSE(host.Exists(u"Log/TEF_exception.log"));
}

// ---------------------------------------------------------------------------------
// The approved-operation object.

TEST_F(VexaTest, ApprovedOperationFollowsOnlyPaymentsThatReturnNormally) {
  auto resposta = Resposta();
  std::u16string v = u"lixo";
  // Before any payment the object refuses with an error record, and the value is left empty.
  EXPECT_EQ(resposta->get_NumeroControle(v), kE_UNEXPECTED) << "before any Pagar";
  EXPECT_EQ(v, u"");
  VerificarRegistro(IID_IzorRespostaOperacaoAprovada, u"Vexa.zorRespostaOperacaoAprovadaX",
                    "Não há operação aprovada para consultar: nenhum pagamento foi aprovado neste controle.");

  provider.AddAprovacao(Aprovada(u"00000000042"));
  std::u16string texto;
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  EXPECT_EQ(resposta->get_NumeroControle(v), kS_OK);
  EXPECT_EQ(v, u"00000000042");

  // A payment that the engine ends with one of its exceptions: the object
  // stays on the last good payment.
  provider.AddAprovacao(Aprovada(u"00000000043"));
  // ConfirmPayments fails, so Pagar ends in an exception after the provider approved.
  provider.FailOn("ConfirmPayments", 2, static_cast<std::int32_t>(0x80004005), u"Falha ao confirmar");
  EXPECT_EQ(control->Pagar(10, 1, pgCredito, texto), static_cast<HResult>(0x80004005));
  // The failed Pagar cleared the text, and the provider's status and message came through.
  EXPECT_EQ(texto, u"");
  EXPECT_EQ(U8(Registro().Description), "Falha ao confirmar");
  // The binding runs only after the engine returns normally, so the object still shows 42.
  EXPECT_EQ(resposta->get_NumeroControle(v), kS_OK);
  EXPECT_EQ(v, u"00000000042");

  // An engine exception (unknown kind): E_UNEXPECTED, still the last good one.
  EXPECT_EQ(control->Pagar(10, 1, static_cast<TPagamento>(9), texto), kE_UNEXPECTED);
  // An unknown kind is rejected by the engine, so again there is no new binding.
  EXPECT_EQ(resposta->get_NumeroControle(v), kS_OK);
  EXPECT_EQ(v, u"00000000042");

  // The next good payment is seen through the reference taken at the start.
  provider.AddAprovacao(Aprovada(u"00000000044"));
  // The same reference taken at the start now shows 44: it is the control's single object, rebound
  // on each good payment.
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  EXPECT_EQ(resposta->get_NumeroControle(v), kS_OK);
  EXPECT_EQ(v, u"00000000044");
}

// Regional settings with chosen formats on top of the host's Env.
class RegionalEnv : public platform::EnvWrapper {
 public:
  RegionalEnv(platform::Env* target, platform::RegionalFormats f) : EnvWrapper(target), f_(std::move(f)) {}
  // Returns the chosen formats in place of those of the wrapped Env.
  platform::RegionalFormats Regional() override { return f_; }

 private:
  platform::RegionalFormats f_;
};

TEST_F(VexaTest, ApprovedOperationMembersTable) {
  sim::Aprovacao a = Aprovada(u"00000000042");
  a.CodigoAutorizacaoAdquirente = u"AUT987";
  a.CupomReduzido = u"REDUZIDO";
  a.NomeAdquirente = u"REDE";
  a.NomeBandeiraCartao = u"MASTERCARD";
  // 10*3600 + 15*60 + 30 = 36930 seconds; 36930 / 86400 ≈ 0.4274 of a day added to the serial day.
  a.DataHoraAutorizacao = 43831.0 + (10 * 3600 + 15 * 60 + 30) / 86400.0;  // 01/01/2020 10:15:30
  a.CodigoBandeiraCartao = 2;
  a.NumeroCartaoCliente = u"************1234";
  a.NumeroAfiliacao = u"AFIL55";
  provider.AddAprovacao(a);
  std::u16string texto;
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  auto resposta = Resposta();

  platform::RegionalFormats iso;
  iso.dateSeparator = u'-';
  // Under these formats the '/' in the pattern becomes the '-' separator, which gives "2020-01-01
  // 10:15:30" below.
  iso.shortDateFormat = u"yyyy/mm/dd";
  // Installed after Pagar, which shows that the date is formatted when it is read, not when the
  // payment is made.
  RegionalEnv regional(platform::CurrentEnv(), iso);
  platform::ScopedEnv scoped(&regional);

  using Getter = HResult (IzorRespostaOperacaoAprovada::*)(std::u16string&) noexcept;
  struct Case {
    const char* member;
    Getter get;
    std::u16string expected;
  } cases[] = {
      {"CodigoAutorizacaoAdquirente", &IzorRespostaOperacaoAprovada::get_CodigoAutorizacaoAdquirente, u"AUT987"},
      {"CupomCliente", &IzorRespostaOperacaoAprovada::get_CupomCliente, a.CupomCliente},
      {"CupomLojista", &IzorRespostaOperacaoAprovada::get_CupomLojista, a.CupomLojista},
      {"CupomReduzido", &IzorRespostaOperacaoAprovada::get_CupomReduzido, u"REDUZIDO"},
      {"NomeAdquirente", &IzorRespostaOperacaoAprovada::get_NomeAdquirente, u"REDE"},
      {"NomeBandeiraCartao", &IzorRespostaOperacaoAprovada::get_NomeBandeiraCartao, u"MASTERCARD"},
      {"NumeroControle", &IzorRespostaOperacaoAprovada::get_NumeroControle, u"00000000042"},
      {"DataHoraAutorizacao", &IzorRespostaOperacaoAprovada::get_DataHoraAutorizacao, u"2020-01-01 10:15:30"},
      {"NumeroCartaoCliente", &IzorRespostaOperacaoAprovada::get_NumeroCartaoCliente, u"************1234"},
      {"NumeroAfiliacao", &IzorRespostaOperacaoAprovada::get_NumeroAfiliacao, u"AFIL55"},
  };
  for (const auto& c : cases) {
    std::u16string v;
    // Calls each getter through its member pointer on the one response object.
    EXPECT_EQ(((*resposta).*c.get)(v), kS_OK) << c.member;
    EXPECT_EQ(v, c.expected) << c.member;
  }
  std::int32_t codigo = 0;
  // The only numeric getter, checked separately.
  EXPECT_EQ(resposta->get_CodigoBandeiraCartao(codigo), kS_OK);
  EXPECT_EQ(codigo, 2);
}

TEST_F(VexaTest, AuthorisationDateUsesBrazilianFormatsUnderTheCLocale) {
  // Under the C locale the date still comes out as dd/mm/yyyy with '/'.
  vexa::testing::ScopedEnvVar cLocale("LC_ALL", "C");
  sim::Aprovacao a = Aprovada(u"00000000042");
  a.DataHoraAutorizacao = 43832.0;  // 02/01/2020, exactly midnight
  provider.AddAprovacao(a);
  a.DataHoraAutorizacao = 43832.75;
  provider.AddAprovacao(a);
  std::u16string texto, data;
  auto resposta = Resposta();
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  EXPECT_EQ(resposta->get_DataHoraAutorizacao(data), kS_OK);
  // An exact midnight drops the time part altogether.
  EXPECT_EQ(data, u"02/01/2020");
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  EXPECT_EQ(resposta->get_DataHoraAutorizacao(data), kS_OK);
  // 0.75 of a day = 18 hours, so the time is printed as 18:00:00.
  EXPECT_EQ(data, u"02/01/2020 18:00:00");
}

// ---------------------------------------------------------------------------------
// Receipt-record objects.

TEST_F(VexaTest, TwoMerchantRecordsOfOneTextAreIndependent) {
  std::shared_ptr<IRetornoLojista> um, outro;
  ASSERT_EQ(control->GetRetornoLojista(Recibo(u"00000000042"), um), kS_OK);
  ASSERT_EQ(control->GetRetornoLojista(Recibo(u"00000000042"), outro), kS_OK);
  // Each call builds a new object, even for the same text.
  ASSERT_NE(um, outro);
  EXPECT_EQ(um->put_Valor(u"99,99"), kS_OK);
  std::u16string v;
  EXPECT_EQ(outro->get_Valor(v), kS_OK);
  // The other object keeps the parsed value, so the records share no state.
  EXPECT_EQ(v, u"10,00");
  EXPECT_EQ(um->get_Valor(v), kS_OK);
  EXPECT_EQ(v, u"99,99");
  // The engine parses afresh: a third object is unaffected too.
  std::shared_ptr<IRetornoLojista> terceiro;
  ASSERT_EQ(control->GetRetornoLojista(Recibo(u"00000000042"), terceiro), kS_OK);
  EXPECT_EQ(terceiro->get_Valor(v), kS_OK);
  EXPECT_EQ(v, u"10,00");
  // Records outlive their control.
  control.reset();
  EXPECT_EQ(um->get_Valor(v), kS_OK);
  EXPECT_EQ(v, u"99,99");
}

// ---------------------------------------------------------------------------------
// Events.

TEST_F(VexaTest, ProgressAndQuestionsReachTheSinkAndTheAnswerTheProvider) {
  auto sink = Conectar();
  // One answer for the one question scripted below.
  sink->answers = {u"4111111111111111"};
  provider.AddMensagem(u"INSIRA O CARTAO").AddPergunta(u"Digite o numero do cartao").AddNegacao(6, u"negado");
  std::u16string texto;
  ASSERT_EQ(control->Pagar(5, 1, pgCredito, texto), kS_OK);
  EXPECT_EQ(texto, u"6,negado");
  ASSERT_GE(sink->progress.size(), 1u);
  EXPECT_EQ(sink->progress.front(), u"INSIRA O CARTAO");
  EXPECT_EQ(sink->questions, std::vector<std::u16string>{u"Digite o numero do cartao"});
  // The engine hands the sink an empty variable to fill.
  EXPECT_EQ(sink->handedIn, std::vector<std::u16string>{u""});
  // The sink's answer reaches the provider with action 1.
  EXPECT_EQ(provider.CallsOf("SendAnswer"), std::vector<std::string>{"SendAnswer(4111111111111111,1)"});
}

TEST_F(VexaTest, WithoutASinkProgressGoesNowhereAndQuestionsGetNoAnswer) {
  // The strict test Env fails the test if a dialog were shown.
  provider.AddMensagem(u"INSIRA O CARTAO").AddPergunta(u"Digite o numero do cartao").AddNegacao(6, u"negado");
  std::u16string texto;
  ASSERT_EQ(control->Pagar(5, 1, pgCredito, texto), kS_OK);
  EXPECT_EQ(texto, u"6,negado");
  // Sent with the "no answer" action.
  const auto respostas = provider.CallsOf("SendAnswer");
  ASSERT_EQ(respostas.size(), 1u);
  // Action 2 closes the call, unlike the 1 sent when a sink answers.
  EXPECT_EQ(respostas[0].substr(respostas[0].size() - 3), ",2)") << respostas[0];
  EXPECT_TRUE(host.Env().Shown().empty());
}

TEST_F(VexaTest, FailingOrThrowingSinkDoesNotStopTheOperation) {
  struct Case {
    const char* name;
    bool throwing;
    HResult status;
  } cases[] = {{"throws", true, kS_OK}, {"fails", false, kE_UNEXPECTED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = Conectar();
    sink->throwing = c.throwing;
    sink->status = c.status;
    sink->answers = {u"1234"};
    // Cleared each round so the call counts below cover only this round.
    provider.ClearCalls();
    provider.AddMensagem(u"AGUARDE").AddPergunta(u"Digite a senha do supervisor").AddAprovacao(
        Aprovada(u"00000000042"));
    std::u16string texto;
    EXPECT_EQ(control->Pagar(5, 1, pgDebito, texto), kS_OK);
    EXPECT_TRUE(ContemVia(texto));
    // The answer the sink left before failing is used.
    EXPECT_EQ(provider.CallsOf("SendAnswer"), std::vector<std::string>{"SendAnswer(1234,1)"});
    EXPECT_EQ(provider.CallsOf("ConfirmPayments").size(), 1u);
    // Disconnects so that Conectar in the next round is not refused.
    EXPECT_EQ(control->Unadvise(), kS_OK);
  }
}

TEST_F(VexaTest, OneSinkAtATime) {
  auto primeiro = std::make_shared<Sink>();
  auto segundo = std::make_shared<Sink>();
  // A null sink is refused.
  EXPECT_EQ(control->Advise(nullptr), kE_POINTER);
  // Unadvise with nothing connected reports no connection.
  EXPECT_EQ(control->Unadvise(), kCONNECT_E_NOCONNECTION);
  EXPECT_EQ(control->Advise(primeiro), kS_OK);
  EXPECT_EQ(control->Advise(segundo), kCONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(control->Unadvise(), kS_OK);
  // Unadvise dropped the control's only reference.
  EXPECT_EQ(primeiro.use_count(), 1) << "the control let the first sink go";
  EXPECT_EQ(control->Advise(segundo), kS_OK);
  provider.AddMensagem(u"AGUARDE").AddNegacao(6, u"negado");
  std::u16string texto;
  ASSERT_EQ(control->Pagar(5, 1, pgDebito, texto), kS_OK);
  // The first sink, now disconnected, receives nothing.
  EXPECT_TRUE(primeiro->progress.empty());
  EXPECT_FALSE(segundo->progress.empty());
}

TEST_F(VexaTest, MultiCardConfirmationAnsweredOneBySinkConfirms) {
  auto sink = Conectar();
  sink->answers = {u"1"};
  std::shared_ptr<IzorTefMultiTef> multi;
  ASSERT_EQ(control->get_MultiTef(multi), kS_OK);
  // The multi-card session is started on the companion, which acts on the engine's own multi-card
  // part.
  ASSERT_EQ(multi->Iniciar(2), kS_OK);
  provider.AddAprovacao(Aprovada(u"00000000042")).AddAprovacao(Aprovada(u"00000000043"));
  std::u16string texto;
  ASSERT_EQ(control->Pagar(5, 1, pgDebito, texto), kS_OK);
  // The first payment of a two-card session asks nothing.
  EXPECT_TRUE(sink->questions.empty());
  ASSERT_EQ(control->Pagar(7, 1, pgDebito, texto), kS_OK);
  // The second payment asks the confirmation question; the sink's "1" makes the session confirm
  // once and not undo.
  EXPECT_EQ(sink->questions, std::vector<std::u16string>{kPerguntaMultiTef});
  EXPECT_EQ(provider.CallsOf("ConfirmPayments").size(), 1u);
  EXPECT_TRUE(provider.CallsOf("UndoPayments").empty());
  // The session ends after the confirmation.
  EXPECT_FALSE(Engine().MultiTef().Ativado());
}

TEST_F(VexaTest, MultiCardConfirmationWithoutSinkUndoes) {
  std::shared_ptr<IzorTefMultiTef> multi;
  ASSERT_EQ(control->get_MultiTef(multi), kS_OK);
  ASSERT_EQ(multi->Iniciar(2), kS_OK);
  provider.AddAprovacao(Aprovada(u"00000000042")).AddAprovacao(Aprovada(u"00000000043"));
  std::u16string texto;
  ASSERT_EQ(control->Pagar(5, 1, pgDebito, texto), kS_OK);
  ASSERT_EQ(control->Pagar(7, 1, pgDebito, texto), kS_OK);
  // With no sink the question gets no answer, so the session is undone instead of confirmed.
  EXPECT_TRUE(provider.CallsOf("ConfirmPayments").empty());
  EXPECT_EQ(provider.CallsOf("UndoPayments").size(), 1u);
  EXPECT_FALSE(Engine().MultiTef().Ativado());
  EXPECT_TRUE(host.Env().Shown().empty()) << "no dialog: the forwarder is the engine's callback";
}

// ---------------------------------------------------------------------------------
// The state of the last operation's printing.

TEST_F(VexaTest, ImpressaoUltimoErroTellsAFailedAutomaticPrint) {
  report = vexa::testing::InstalarRelatorio();
  auto sink = Conectar();
  std::shared_ptr<IzorTefImpressao> impressao;
  ASSERT_EQ(control->get_Impressao(impressao), kS_OK);
  // The UltimoErro member lives on IzorTefImpressao2, which the printing companion also
  // implements.
  auto impressao2 = std::dynamic_pointer_cast<IzorTefImpressao2>(impressao);
  ASSERT_NE(impressao2, nullptr);
  // Automatic printing makes Pagar print its receipt through the report component.
  ASSERT_EQ(impressao->put_ImpressaoAutomatica(kVariantTrue), kS_OK);

  // From here on every output fails with this message.
  report->FailOutputs(u"Impressora não responde");
  provider.AddAprovacao(Aprovada(u"00000000042"));
  std::u16string texto, erro, mensagem;
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  // A failed automatic print does not fail the payment or drop the receipt.
  EXPECT_TRUE(ContemVia(texto)) << "the receipt is kept";
  ASSERT_EQ(impressao2->get_UltimoErro(erro), kS_OK);
  EXPECT_EQ(erro, u"Impressora não responde");
  ASSERT_EQ(control->get_MensagemIteracao(mensagem), kS_OK);
  EXPECT_EQ(mensagem, u"Impressora não responde") << "the progress message is unchanged";
  // The print failure also reaches the sink as the last progress message.
  EXPECT_EQ(sink->progress.back(), u"Impressora não responde");

  // The POS prints again later: fine, so the state clears.
  report->FailOutputs(u"");
  // A later print that works clears the stored error.
  ASSERT_EQ(control->Imprimir(texto), kS_OK);
  ASSERT_EQ(impressao2->get_UltimoErro(erro), kS_OK);
  EXPECT_EQ(erro, u"");
}

// ---------------------------------------------------------------------------------
// Destruction.

TEST_F(VexaTest, CompanionsHeldAfterTheControlIsGoneFailCleanly) {
  provider.AddAprovacao(Aprovada(u"00000000042"));
  std::u16string texto;
  // A completed payment first, so the approved-operation object has a response bound.
  ASSERT_EQ(control->Pagar(10, 1, pgCredito, texto), kS_OK);
  auto sink = Conectar();
  std::shared_ptr<IzorTefConfig> config;
  std::shared_ptr<IzorTefMultiTef> multi;
  std::shared_ptr<IzorTefCartao> cartao;
  std::shared_ptr<IzorTefImpressao> impressao;
  ASSERT_EQ(control->get_Config(config), kS_OK);
  ASSERT_EQ(control->get_MultiTef(multi), kS_OK);
  ASSERT_EQ(control->get_Cartao(cartao), kS_OK);
  ASSERT_EQ(control->get_Impressao(impressao), kS_OK);
  auto resposta = Resposta();

  // Destroys the control; each companion held here now finds no engine.
  control.reset();
  // The control's destructor released its sink reference.
  EXPECT_EQ(sink.use_count(), 1) << "the control released its sink";

  VerificarFalhas({
      {"Config", [&] { std::u16string v; return config->get_CNPJ(v); }, IID_IzorTefConfig, u"Vexa.zorTefConfigX",
       "O objeto de configuração não está vinculado a um controle zorVexa ativo."},
      {"Config put", [&] { return config->put_NumeroPDV(3); }, IID_IzorTefConfig, u"Vexa.zorTefConfigX",
       "O objeto de configuração não está vinculado a um controle zorVexa ativo."},
      {"MultiTef", [&] { return multi->ConfirmarPagamentos(); }, IID_IzorTefMultiTef, u"Vexa.zorTefMultVexa",
       "O objeto MultiTEF não está vinculado a um controle zorVexa ativo."},
      {"Cartao", [&] { return cartao->put_NumeroCartao(u"4111111111111111"); }, IID_IzorTefCartao,
       u"Vexa.zorTefCartaoX", "O objeto de dados do cartão não está vinculado a um controle zorVexa ativo."},
      {"Impressao", [&] { VariantBool b = 1; return impressao->get_ImpressaoAutomatica(b); }, IID_IzorTefImpressao,
       u"Vexa.zorTefImpressaoX", "O objeto de impressão não está vinculado a um controle zorVexa ativo."},
      {"Impressao UltimoErro",
       [&] {
         std::u16string v = u"x";
         HResult status = std::dynamic_pointer_cast<IzorTefImpressao2>(impressao)->get_UltimoErro(v);
         // A failing call still clears the output value.
         EXPECT_EQ(v, u"");
         return status;
       },
       IID_IzorTefImpressao, u"Vexa.zorTefImpressaoX",
       "O objeto de impressão não está vinculado a um controle zorVexa ativo."},
  });
  // The call count is still the one from the payment above, so no companion call reached the
  // provider after the control was gone.
  EXPECT_TRUE(provider.CallsOf("ConfirmPayments").size() == 1u) << "the unbound session reached no provider";
  // The approved-operation object holds the provider's response itself.
  std::u16string v;
  // Still answers after the control is gone, because it keeps the provider's response itself.
  EXPECT_EQ(resposta->get_NumeroControle(v), kS_OK);
  EXPECT_EQ(v, u"00000000042");
}

}  // namespace
}  // namespace vexa::automation
