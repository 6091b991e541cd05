/*
 * Exercises RealisticProvider only through the client interface, the way a strict point-of-sale
 * caller would. The fixture builds a provider, makes a client and authenticates it; each test then
 * starts an operation and hands it to Rodar, which answers questions from a table keyed by their
 * exact text until the operation is approved or denied. Novo replaces the provider over the same
 * TestHost directory, so the journal on disk carries payments, numbering and pending states from
 * one simulated run to the next. The crash tests fork a child that is killed around a journal
 * write, and the power-loss test replaces EndProcessNow with a throw.
 */
#include "simulator/RealisticProvider.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "receipts/zorTEFVias.h"
#include "testsupport/TestHost.h"

namespace vexa::sim {
namespace {

using namespace cappta;
using vexa::testing::TestHost;

// The typed test card. The simulator reports it as VISA and masks it to its last four digits,
// "1111". Tests also check that it appears on no receipt and is not stored in the journal.
const std::u16string kCartao = u"4111111111111111";
// Not a question text. Rodar looks up every query iteration under this key, so one table entry
// answers the pending-payment query whatever its wording.
const std::u16string kQuery = u"<consulta>";

// A date `dias` days from today, as DDMMAA, and its dd/mm/yyyy form.
std::u16string DataDDMMAA(int dias, std::u16string* longa = nullptr) {
  using namespace std::chrono;
  // Takes the calendar day of system_clock and shifts it by `dias`, so the answers stay relative
  // to today and do not go stale.
  const auto d = year_month_day{floor<days>(system_clock::now()) + days{dias}};
  char b[16];
  // Each field is zero-padded to two digits, and the year is reduced modulo 100, giving the
  // six-character DDMMAA answer the store-credit questions expect.
  std::snprintf(b, sizeof b, "%02u%02u%02d", unsigned(d.day()), unsigned(d.month()), int(d.year()) % 100);
  if (longa != nullptr) {
    char l[16];
    // The four-digit-year form is the one the receipts print, for example after "BOM PARA" or
    // "PRIMEIRA PARCELA EM".
    std::snprintf(l, sizeof l, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
    *longa = U16(l);
  }
  return U16(b);
}

// An expiry date MMAA `anos` years from now (negative: in the past).
std::u16string Validade(int anos) {
  using namespace std::chrono;
  // Uses today's month with the year shifted by `anos`. Validade(2) is therefore a valid expiry,
  // and Validade(-1) falls in the same month of last year, which is already expired.
  const auto d = year_month_day{floor<days>(system_clock::now())};
  char b[8];
  // The year is reduced modulo 100 after the shift, so the result is always MMAA with a two-digit
  // year.
  std::snprintf(b, sizeof b, "%02u%02d", unsigned(d.month()), (int(d.year()) + anos) % 100);
  return U16(b);
}

// What one operation did, as seen by a strict caller.
struct Resultado {
  // Holds the kind of the final iteration, approved or denied. It stays 0 when the guard in Rodar
  // runs out first.
  std::int32_t kind = 0;
  // Set only for a denial, as are `reason` and the denial's code. For an approval only `aprovacao`
  // is filled.
  std::int32_t code = 0;
  std::u16string reason;
  Aprovacao aprovacao;
  // Both lists are kept in the order the steps arrived. `perguntas` also holds the texts of
  // queries, so a pending-payment query shows up as the first entry.
  std::vector<std::u16string> mensagens, perguntas;

  // The receipt text as the engine composes it.
  std::u16string Texto() const { return aprovacao.CupomCliente + u"\r\n" + aprovacao.CupomLojista; }
};

// Drives the operation just started to its end. Questions are answered from
// `respostas` by their exact text (an empty answer goes as action 2 with
// " "); the query of an unconfirmed payment uses the key kQuery. A question
// that is not in the table fails the test.
Resultado Rodar(IClienteCappta& c, const std::map<std::u16string, std::u16string>& respostas) {
  // Starts empty. Each branch below fills only the fields that match the kind of iteration it
  // handles.
  Resultado r;
  // Caps the loop at 100 iterations, so a provider that never reaches approval or denial fails the
  // test instead of hanging it.
  for (int guard = 0; guard < 100; ++guard) {
    // The provider raises EComError when this is called while a question is still unanswered. The
    // loop therefore answers every question before it asks for the next step.
    auto it = c.NextIteration();
    const std::int32_t kind = it->Kind();
    if (kind == kIteracaoMensagem) {
      r.mensagens.push_back(it->AsMessage()->Text());
    } else if (kind == kIteracaoPergunta || kind == kIteracaoConsulta) {
      const std::u16string texto = kind == kIteracaoPergunta ? it->AsQuestion()->Text() : it->AsQuery()->Text();
      r.perguntas.push_back(texto);
      // A query is looked up under kQuery, and a question under its exact text. One typo in a
      // table key turns into an "unexpected question" failure.
      auto f = respostas.find(kind == kIteracaoConsulta ? kQuery : texto);
      // The failure is recorded but the loop goes on. An empty answer is then sent, so the
      // operation still runs to an end and the test can check what followed.
      if (f == respostas.end()) ADD_FAILURE() << "unexpected question: " << U8(texto);
      const std::u16string a = f == respostas.end() ? u"" : f->second;
      // An empty answer goes out as a single space with the no-answer action. This is how the
      // tables choose the PIN-pad card or leave a date unanswered.
      if (a.empty()) c.SendAnswer(u" ", kAcaoSemResposta);
      else c.SendAnswer(a, kAcaoRespondida);
    } else if (kind == kIteracaoNegada) {
      r.kind = kind;
      r.code = it->AsDenial()->Code();
      r.reason = it->AsDenial()->Reason();
      return r;
    } else if (kind == kIteracaoAprovada) {
      r.kind = kind;
      auto a = it->AsRespostaOperacaoAprovada();
      // The braces fill Aprovacao in its member order, so this list must follow the order in which
      // the struct declares its fields.
      r.aprovacao = {a->CodigoAutorizacaoAdquirente(), a->CupomCliente(), a->CupomLojista(), a->CupomReduzido(),
                     a->DataHoraAutorizacao(), a->NomeAdquirente(), a->NomeBandeiraCartao(), a->NumeroControle(),
                     a->CodigoBandeiraCartao(), a->NumeroCartaoCliente(), a->NumeroAfiliacao()};
      return r;
    } else {
      // An unknown kind is recorded and skipped. The loop keeps going until the guard stops it.
      ADD_FAILURE() << "unexpected kind " << kind;
    }
  }
  // Reached only after 100 steps with neither an approval nor a denial.
  ADD_FAILURE() << "the operation never ended";
  return r;
}

// Answers for the three typed-credit-card questions. The expiry is two years ahead, so it never
// expires during a run. Tests copy this table and change one entry to vary a single answer.
std::map<std::u16string, std::u16string> CreditoDigitado() {
  return {{u"Cartao Credito Digite o Cartao", kCartao},
          {u"Cartao Credito Data de Validade [MMAA]", Validade(2)},
          {u"Cartao Credito Codigo de Seguranca ?", u"123"}};
}

// The arguments `parcelado`, `fin` and `n` map to InstallmentsEnabled, FinancingType and
// InstallmentCount, in that order.
std::shared_ptr<IDetalhesCredito> Detalhes(RealisticProvider& p, bool parcelado, std::int32_t fin, std::int32_t n) {
  auto d = p.CreateDetalhesCredito();
  d->SetInstallmentCount(n);
  d->SetInstallmentsEnabled(parcelado);
  d->SetFinancingType(fin);
  return d;
}

std::shared_ptr<IDetalhesCrediario> DetalhesCrediario(RealisticProvider& p, std::int32_t n) {
  auto d = p.CreateDetalhesCrediario();
  d->SetInstallmentCount(n);
  return d;
}

// Every test gets its own TestHost directory and starts with an authenticated client from a fresh
// provider.
class RealisticTest : public ::testing::Test {
 protected:
  RealisticTest() { Novo(); }

  // A new provider over the same host directory, as a new process would make.
  void Novo(ConfiguracaoSimulador cfg = {}) {
    // Drops the old client first, so no client made by the previous provider stays in use next to
    // the new one.
    cliente.reset();
    // The new provider has no memory of its own. Anything it knows about earlier payments comes
    // from the journal file in the host directory.
    provider = std::make_unique<RealisticProvider>(std::move(cfg));
    cliente = provider->CreateClienteCappta();
    // An ASSERT in a helper returns only from Novo. If authentication fails, the calling test
    // still runs on and fails at its later checks.
    ASSERT_EQ(cliente->Authenticate(u"12345678000190", 1, u"chave-de-teste"), 0);
  }

  // Uses one instalment, financing type 1 and the typed card. The payment is left unconfirmed, and
  // each caller decides whether to confirm it.
  Resultado PagarCredito(double valor) {
    cliente->StartCreditPayment(valor, Detalhes(*provider, false, 1, 1));
    return Rodar(*cliente, CreditoDigitado());
  }

  TestHost host;
  std::unique_ptr<RealisticProvider> provider;
  std::shared_ptr<IClienteCappta> cliente;
};

// A valid login needs a 14-digit CNPJ, a terminal from 1 to 999 and a non-blank key. Every
// rejected combination returns 1, and an accepted one returns 0.
TEST_F(RealisticTest, AuthenticationRule) {
  struct Caso {
    std::u16string cnpj;
    std::int32_t terminal;
    std::u16string chave;
    std::int32_t esperado;
  } casos[] = {
      {u"12345678000190", 1, u"k", 0},    {u"12345678000190", 999, u"k", 0},  {u"1234567800019", 1, u"k", 1},
      {u"123456780001900", 1, u"k", 1},   {u"1234567800019A", 1, u"k", 1},    {u"12345678000190", 0, u"k", 1},
      {u"12345678000190", 1000, u"k", 1}, {u"12345678000190", 1, u"", 1},     {u"12345678000190", 1, u"  ", 1},
  };
  for (const auto& c : casos)
    EXPECT_EQ(cliente->Authenticate(c.cnpj, c.terminal, c.chave), c.esperado) << U8(c.cnpj) << " " << c.terminal;

  // With fixed credentials set, only the exact CNPJ, terminal and key are accepted, even when
  // another combination would pass the format rules.
  ConfiguracaoSimulador fixo;
  fixo.cnpj = u"11111111000111";
  fixo.terminal = 7;
  fixo.chave = u"segredo";
  RealisticProvider p(fixo);
  auto c = p.CreateClienteCappta();
  EXPECT_EQ(c->Authenticate(u"12345678000190", 1, u"k"), 1);
  EXPECT_EQ(c->Authenticate(u"11111111000111", 7, u"outra"), 1);
  EXPECT_EQ(c->Authenticate(u"11111111000111", 7, u"segredo"), 0);
}

// Without authentication an operation is not rejected by an exception. It is denied through the
// normal iteration path, with code 1.
TEST_F(RealisticTest, OperationsNeedAuthentication) {
  RealisticProvider p;
  auto c = p.CreateClienteCappta();
  c->StartDebitPayment(10);
  Resultado r = Rodar(*c, {});
  EXPECT_EQ(r.kind, kIteracaoNegada);
  EXPECT_EQ(r.code, 1);
  // A failed Authenticate leaves the client unauthenticated, so the reprint that follows is denied
  // with code 1 as well.
  EXPECT_EQ(c->Authenticate(u"12345678000190", 0, u"k"), 1);
  c->StartReprintLast(1);
  EXPECT_EQ(Rodar(*c, {}).code, 1);
}

// One credit scenario. `perguntas` is the exact, ordered list of questions the scenario must ask;
// an empty list means the request was refused before any question.
struct CasoCredito {
  const char* nome;
  double valor;
  bool parcelado;
  std::int32_t financiamento, parcelas;
  std::map<std::u16string, std::u16string> respostas;
  std::int32_t codigo;  // 0: approved
  std::vector<std::u16string> perguntas;
};

// All cases run in sequence on one client. Approved cases are confirmed at once, so no later case
// meets the pending-payment query, which is not in its table.
TEST_F(RealisticTest, CreditFlows) {
  const std::u16string q1 = u"Cartao Credito Digite o Cartao", q2 = u"Cartao Credito Data de Validade [MMAA]",
                       q3 = u"Cartao Credito Codigo de Seguranca ?", q4 = u"Cartao Credito Digite 4 Ultimos Digitos";
  // Returns a copy of the table with one answer replaced. The shared `ok` table is left unchanged
  // for the other cases.
  auto com = [](std::map<std::u16string, std::u16string> m, const std::u16string& k, const std::u16string& v) {
    m[k] = v;
    return m;
  };
  // From the cases below: an empty card answer reads the PIN-pad card, whose number ends in 8884,
  // and only its last four digits are asked. A malformed answer gives code 13, a missing answer
  // code 4, an expired card or a cents-51 amount code 6, and an invalid amount or instalment
  // setting code 3 before any question is asked.
  const auto ok = CreditoDigitado();
  const std::vector<CasoCredito> casos = {
      {"typed card, one instalment", 10.0, false, 1, 1, ok, 0, {q1, q2, q3}},
      {"typed card, 3 instalments by the store", 30.0, true, 2, 3, ok, 0, {q1, q2, q3}},
      {"PIN-pad card, last four digits", 10.0, false, 1, 1, {{q1, u""}, {q4, u"8884"}}, 0, {q1, q4}},
      {"PIN-pad card, wrong last four", 10.0, false, 1, 1, {{q1, u""}, {q4, u"1111"}}, 13, {q1, q4}},
      {"PIN-pad card, no last four", 10.0, false, 1, 1, {{q1, u""}, {q4, u""}}, 4, {q1, q4}},
      {"card of 15 digits", 10.0, false, 1, 1, com(ok, q1, u"411111111111111"), 13, {q1}},
      {"card with a letter", 10.0, false, 1, 1, com(ok, q1, u"411111111111111X"), 13, {q1}},
      {"expiry month 13", 10.0, false, 1, 1, com(ok, q2, u"1330"), 13, {q1, q2}},
      {"expired card", 10.0, false, 1, 1, com(ok, q2, Validade(-1)), 6, {q1, q2}},
      {"no expiry", 10.0, false, 1, 1, com(ok, q2, u""), 4, {q1, q2}},
      {"security code of 2 digits", 10.0, false, 1, 1, com(ok, q3, u"12"), 13, {q1, q2, q3}},
      {"cents 51 denied by the network", 10.51, false, 1, 1, ok, 6, {q1, q2, q3}},
      {"cents 51 with instalments", 100.51, true, 1, 2, ok, 6, {q1, q2, q3}},
      {"cents 50 approved", 10.50, false, 1, 1, ok, 0, {q1, q2, q3}},
      {"instalments enabled with count 1", 10.0, true, 1, 1, ok, 3, {}},
      {"13 instalments", 10.0, true, 1, 13, ok, 3, {}},
      {"financing type 0", 10.0, true, 0, 3, ok, 3, {}},
      {"amount zero", 0.0, false, 1, 1, ok, 3, {}},
      {"negative amount", -5.0, false, 1, 1, ok, 3, {}},
      {"three decimals", 10.005, false, 1, 1, ok, 3, {}},
  };
  // SCOPED_TRACE adds the case name to every failure inside this iteration of the loop.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    cliente->StartCreditPayment(c.valor, Detalhes(*provider, c.parcelado, c.financiamento, c.parcelas));
    Resultado r = Rodar(*cliente, c.respostas);
    EXPECT_EQ(r.perguntas, c.perguntas);
    if (c.codigo == 0) {
      EXPECT_EQ(r.kind, kIteracaoAprovada);
      // Confirmed right away, so the next case does not begin with the pending-payment query.
      cliente->ConfirmPayments();
    } else {
      EXPECT_EQ(r.kind, kIteracaoNegada);
      EXPECT_EQ(r.code, c.codigo) << U8(r.reason);
      EXPECT_FALSE(r.reason.empty());
    }
  }
}

// An empty card answer reads the PIN-pad card, which is reported as MASTERCARD and masked to
// "8884". The amount comes back with a decimal comma, so 25.9 reads as "25,90".
TEST_F(RealisticTest, DebitReadsThePinPadOrTakesATypedCard) {
  cliente->StartDebitPayment(25.9);
  Resultado r = Rodar(*cliente, {{u"Cartao Debito Digite o Cartao", u""}});
  ASSERT_EQ(r.kind, kIteracaoAprovada);
  EXPECT_EQ(r.perguntas, std::vector<std::u16string>{u"Cartao Debito Digite o Cartao"});
  EXPECT_EQ(r.aprovacao.NomeBandeiraCartao, u"MASTERCARD");
  EXPECT_EQ(r.aprovacao.NumeroCartaoCliente, u"************8884");
  EXPECT_NE(r.aprovacao.CupomCliente.find(u"DEBITO A VISTA"), std::u16string::npos);
  EXPECT_EQ(LerRetornoCliente(r.Texto()).Valor, u"25,90");
  cliente->ConfirmPayments();

  cliente->StartDebitPayment(5);
  // A typed debit card is asked only for its security code. If an expiry question came up, Rodar
  // would fail it, because this table has no answer for it.
  r = Rodar(*cliente, {{u"Cartao Debito Digite o Cartao", kCartao}, {u"Cartao Debito Codigo de Seguranca ?", u"321"}});
  ASSERT_EQ(r.kind, kIteracaoAprovada);
  EXPECT_EQ(r.aprovacao.NomeBandeiraCartao, u"VISA");
  cliente->ConfirmPayments();

  cliente->StartDebitPayment(5);
  // A three-digit card number is rejected with code 13 right after the card question.
  r = Rodar(*cliente, {{u"Cartao Debito Digite o Cartao", u"123"}});
  EXPECT_EQ(r.code, 13);
}

// Store-credit questions carry the "Cartao Debito" prefix. The flow asks for the card, then
// whether the payment is pre-dated. With one instalment, "1" asks for a "Bom Para" date. With
// several instalments, "1" asks whether the first is paid now; if not, it asks for a number of
// days, and "00" asks for a date instead. An unreadable answer or date gives code 14.
TEST_F(RealisticTest, StoreCreditFlows) {
  const std::u16string cartao = u"Cartao Debito Digite o Cartao", pre = u"Cartao Debito Pre-datado? 1-Sim 0-Nao",
                       bom = u"Cartao Debito Bom Para [DDMMAA] ?", vista = u"Cartao Debito Parcela a vista? 1-Sim 0-Nao",
                       dias = u"Cartao Debito Primeira parcela p/ [DD] dias ?",
                       data = u"Cartao Debito Primeira parcela. Data [DDMMAA] ?",
                       consulta = u"Cartao Debito Consultar Parcelas? 1-Sim 0-Nao";
  // The dd/mm/yyyy forms written here are the text the approved receipts must contain.
  std::u16string em10, em45;
  const std::u16string d10 = DataDDMMAA(10, &em10), d45 = DataDDMMAA(45, &em45);
  struct Caso {
    const char* nome;
    std::int32_t parcelas;
    std::map<std::u16string, std::u16string> respostas;
    std::int32_t codigo;
    std::vector<std::u16string> perguntas;
    std::u16string detalhe;  // a receipt line expected on approval
  } casos[] = {
      {"one instalment, pre-dated", 1, {{cartao, u""}, {pre, u"1"}, {bom, d10}}, 0, {cartao, pre, bom}, u"BOM PARA " + em10},
      {"one instalment, not pre-dated", 1, {{cartao, u""}, {pre, u"0"}}, 0, {cartao, pre}, u"CREDIARIO A VISTA"},
      {"pre-dated date in the past", 1, {{cartao, u""}, {pre, u"1"}, {bom, DataDDMMAA(-1)}}, 14, {cartao, pre, bom}, {}},
      {"pre-dated date 31/02", 1, {{cartao, u""}, {pre, u"1"}, {bom, u"310230"}}, 14, {cartao, pre, bom}, {}},
      {"pre-dated answer 2", 1, {{cartao, u""}, {pre, u"2"}}, 14, {cartao, pre}, {}},
      {"3 instalments, first in 45 days", 3,
       {{cartao, u""}, {pre, u"1"}, {vista, u"0"}, {dias, u"45"}, {consulta, u"0"}}, 0,
       {cartao, pre, vista, dias, consulta}, u"PRIMEIRA PARCELA EM " + em45},
      {"3 instalments, days 00 asks the date", 3,
       {{cartao, u""}, {pre, u"1"}, {vista, u"0"}, {dias, u"00"}, {data, d10}, {consulta, u"0"}}, 0,
       {cartao, pre, vista, dias, data, consulta}, u"PRIMEIRA PARCELA EM " + em10},
      {"3 instalments, first now", 3, {{cartao, u""}, {pre, u"1"}, {vista, u"1"}, {consulta, u"0"}}, 0,
       {cartao, pre, vista, consulta}, u"CREDIARIO 3X"},
      {"3 instalments, no date", 3, {{cartao, u""}, {pre, u"1"}, {vista, u"0"}, {dias, u"00"}, {data, u""}}, 4,
       {cartao, pre, vista, dias, data}, {}},
      {"days not a number", 3, {{cartao, u""}, {pre, u"1"}, {vista, u"0"}, {dias, u"x1"}}, 14,
       {cartao, pre, vista, dias}, {}},
      {"13 instalments", 13, {}, 3, {}, {}},
  };
  // Every case pays 100 and confirms any approval, so each case starts with no payment pending.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    cliente->StartStoreCreditPayment(100, DetalhesCrediario(*provider, c.parcelas));
    Resultado r = Rodar(*cliente, c.respostas);
    EXPECT_EQ(r.perguntas, c.perguntas);
    if (c.codigo == 0) {
      ASSERT_EQ(r.kind, kIteracaoAprovada);
      EXPECT_NE(r.aprovacao.CupomCliente.find(c.detalhe), std::u16string::npos) << U8(r.aprovacao.CupomCliente);
      cliente->ConfirmPayments();
    } else {
      EXPECT_EQ(r.code, c.codigo) << U8(r.reason);
    }
  }
}

// 100.00 in three instalments is 10000 cents, which is 3333 each with 1 left over. The first
// instalment takes the leftover cent (33,34), and the other two are 33,33.
TEST_F(RealisticTest, InstalmentQueryListsEachInstalment) {
  cliente->StartStoreCreditPayment(100, DetalhesCrediario(*provider, 3));
  Resultado r = Rodar(*cliente, {{u"Cartao Debito Digite o Cartao", u""},
                                 {u"Cartao Debito Pre-datado? 1-Sim 0-Nao", u"1"},
                                 {u"Cartao Debito Parcela a vista? 1-Sim 0-Nao", u"1"},
                                 {u"Cartao Debito Consultar Parcelas? 1-Sim 0-Nao", u"1"}});
  ASSERT_EQ(r.kind, kIteracaoAprovada);
  std::vector<std::u16string> parcelas;
  // rfind with position 0 checks only whether the message starts with "PARCELA ". This keeps one
  // message per instalment and leaves out the surrounding messages.
  for (const auto& m : r.mensagens)
    if (m.rfind(u"PARCELA ", 0) == 0) parcelas.push_back(m);
  ASSERT_EQ(parcelas.size(), 3u);
  EXPECT_NE(parcelas[0].find(u"1/3"), std::u16string::npos);
  EXPECT_NE(parcelas[0].find(u"R$ 33,34"), std::u16string::npos);  // the first takes the odd cent
  EXPECT_NE(parcelas[2].find(u"R$ 33,33"), std::u16string::npos);
}

// The amount 1234.5 must come back on the receipts as "1234,50", with a decimal comma and no
// thousands separator.
TEST_F(RealisticTest, ApprovalFillsEveryFieldAndReceiptsParse) {
  cliente->StartCreditPayment(1234.5, Detalhes(*provider, true, 1, 3));
  Resultado r = Rodar(*cliente, CreditoDigitado());
  ASSERT_EQ(r.kind, kIteracaoAprovada);
  const Aprovacao& a = r.aprovacao;
  EXPECT_EQ(a.CodigoAutorizacaoAdquirente.size(), 6u);
  EXPECT_EQ(a.NomeAdquirente, u"ADQUIRENTE SIMULADO");
  EXPECT_EQ(a.NomeBandeiraCartao, u"VISA");
  EXPECT_EQ(a.CodigoBandeiraCartao, 1);
  EXPECT_EQ(a.NumeroCartaoCliente, u"************1111");
  EXPECT_EQ(a.NumeroAfiliacao, u"0001234567");
  // Control numbers have eleven zero-padded digits, so ordering them as strings matches their
  // numeric order.
  EXPECT_EQ(a.NumeroControle.size(), 11u);
  EXPECT_GT(a.DataHoraAutorizacao, 40000.0);  // an automation date after 2009
  // The whole card number is on no receipt.
  for (const auto* cupom : {&a.CupomCliente, &a.CupomLojista, &a.CupomReduzido})
    EXPECT_EQ(cupom->find(kCartao), std::u16string::npos);

  // The engine's receipt parsers must find the same brand, amount, date and control number in both
  // copies of the combined receipt text.
  const auto cli = LerRetornoCliente(r.Texto());
  const auto loj = LerRetornoLojista(r.Texto());
  EXPECT_EQ(cli.Bandeira, u"VISA");
  EXPECT_EQ(cli.Valor, u"1234,50");
  EXPECT_EQ(cli.NumeroControle, a.NumeroControle);
  EXPECT_EQ(cli.DataHora.size(), 16u);  // dd/mm/yyyy hh:nn
  EXPECT_EQ(loj.Bandeira, cli.Bandeira);
  EXPECT_EQ(loj.DataHora, cli.DataHora);
  EXPECT_EQ(loj.Valor, cli.Valor);
  EXPECT_EQ(loj.NumeroControle, cli.NumeroControle);
  EXPECT_EQ(ExtrairNumeroControle(r.Texto()), a.NumeroControle);
  // Even the reduced receipt carries a control number that the customer-receipt parser can find.
  EXPECT_EQ(LerRetornoCliente(a.CupomReduzido).NumeroControle, a.NumeroControle);
  EXPECT_NE(a.CupomCliente.find(u"CREDITO PARCELADO ADM 3X"), std::u16string::npos);
  // The merchant copy opens with its copy header and no other word. Reprints and cancellations add
  // a second header line after it.
  EXPECT_TRUE(a.CupomLojista.rfind(u"VIA LOJISTA\r\n", 0) == 0);
  EXPECT_TRUE(a.CupomCliente.size() > 14 && a.CupomCliente.substr(a.CupomCliente.size() - 14) == u"CAPPTA CARTOES");
  // A plain payment's receipt carries no word that shifts the fields.
  EXPECT_EQ(r.Texto().find(u"REIMPRESSAO"), std::u16string::npos);
  EXPECT_EQ(r.Texto().find(u"ESTORNO"), std::u16string::npos);
}

// Starting from an empty journal, the first payment gets number 00000000001. Each later provider
// continues from the highest number recorded in the journal.
TEST_F(RealisticTest, ControlNumbersAreUniqueAndIncreasing) {
  std::vector<std::u16string> numeros;
  for (int i = 0; i < 3; ++i) {
    Resultado r = PagarCredito(10 + i);
    ASSERT_EQ(r.kind, kIteracaoAprovada);
    numeros.push_back(r.aprovacao.NumeroControle);
    cliente->ConfirmPayments();
    Novo();  // another run: numbering goes on from the journal
  }
  EXPECT_EQ(numeros[0], u"00000000001");
  EXPECT_LT(numeros[0], numeros[1]);
  EXPECT_LT(numeros[1], numeros[2]);
}

TEST_F(RealisticTest, JournalCarriesPaymentsAcrossRuns) {
  Resultado pago = PagarCredito(42);
  ASSERT_EQ(pago.kind, kIteracaoAprovada);
  cliente->ConfirmPayments();
  const std::u16string controle = pago.aprovacao.NumeroControle;
  // Reads the raw journal file. It is a text file with one record per line, each starting with the
  // record type and then "controle=".
  const std::string diario = host.Read(u"vexa-simulador.diario");
  EXPECT_NE(diario.find("PAGAMENTO;controle=" + U8(controle)), std::string::npos);
  EXPECT_NE(diario.find("CONFIRMACAO;controle=" + U8(controle)), std::string::npos);
  EXPECT_EQ(diario.find(U8(kCartao)), std::string::npos) << "the card number must not be stored";

  // A provider from a new run must find the confirmed payment in the journal and rebuild its
  // receipt for the reprint.
  Novo();
  cliente->StartReprint(controle, 1);
  Resultado re = Rodar(*cliente, {});
  ASSERT_EQ(re.kind, kIteracaoAprovada);
  // A reprint adds a second header line, "REIMPRESSAO", after each copy's header, while brand,
  // date, amount and control number stay as on the original.
  EXPECT_TRUE(re.aprovacao.CupomCliente.rfind(u"VIA CLIENTE\r\nREIMPRESSAO\r\n", 0) == 0);
  EXPECT_TRUE(re.aprovacao.CupomLojista.rfind(u"VIA LOJISTA\r\nREIMPRESSAO\r\n", 0) == 0);
  const auto original = LerRetornoCliente(pago.Texto());
  const auto reimpresso = LerRetornoCliente(re.Texto());
  EXPECT_EQ(reimpresso.Bandeira, original.Bandeira);
  EXPECT_EQ(reimpresso.DataHora, original.DataHora);
  EXPECT_EQ(reimpresso.Valor, u"42,00");
  EXPECT_EQ(reimpresso.NumeroControle, controle);
  EXPECT_EQ(LerRetornoLojista(re.Texto()).NumeroControle, controle);

  // Copies: 2 the customer's only, 3 the merchant's only.
  cliente->StartReprint(controle, 2);
  re = Rodar(*cliente, {});
  EXPECT_FALSE(re.aprovacao.CupomCliente.empty());
  EXPECT_TRUE(re.aprovacao.CupomLojista.empty());
  cliente->StartReprintLast(3);
  re = Rodar(*cliente, {});
  EXPECT_TRUE(re.aprovacao.CupomCliente.empty());
  EXPECT_EQ(LerRetornoLojista(re.aprovacao.CupomLojista).NumeroControle, controle);

  // A cancellation asks only for the typed card and its expiry. The card must be the one the
  // payment was made with.
  const std::map<std::u16string, std::u16string> cartao = {{u"Cancelamento Digite o Cartao", kCartao},
                                                            {u"Cancelamento Data de Validade [MMAA]", Validade(2)}};
  // A wrong administrator password is denied before any card question is asked.
  cliente->StartCancellation(u"errada", controle);
  Resultado c = Rodar(*cliente, cartao);
  EXPECT_EQ(c.kind, kIteracaoNegada);
  EXPECT_TRUE(c.perguntas.empty());

  Novo();
  cliente->StartCancellation(u"1234", controle);
  c = Rodar(*cliente, cartao);
  ASSERT_EQ(c.kind, kIteracaoAprovada) << U8(c.reason);
  // The cancellation gets a control number of its own, higher than the payment's. Its receipt
  // refers back to the payment as "CONTR. ORIGINAL".
  const std::u16string controleEstorno = c.aprovacao.NumeroControle;
  EXPECT_GT(controleEstorno, controle);
  EXPECT_TRUE(c.aprovacao.CupomCliente.rfind(u"VIA CLIENTE\r\nESTORNO\r\n", 0) == 0);
  const auto estorno = LerRetornoCliente(c.Texto());
  EXPECT_EQ(estorno.Valor, u"42,00");
  EXPECT_EQ(estorno.Bandeira, u"VISA");
  EXPECT_EQ(estorno.NumeroControle, c.aprovacao.NumeroControle);
  EXPECT_NE(c.aprovacao.CupomCliente.find(u"CONTR. ORIGINAL " + controle), std::u16string::npos);
  cliente->ConfirmPayments();  // a cancellation is final already; confirming changes nothing

  // A second cancellation, in another run, finds the earlier one in the journal and is denied with
  // code 6.
  Novo();
  cliente->StartCancellation(u"1234", controle);
  c = Rodar(*cliente, cartao);
  EXPECT_EQ(c.code, 6);
  EXPECT_EQ(c.reason, u"Transação já cancelada");
  // The cancellation's receipt can be reprinted too.
  cliente->StartReprintLast(1);
  re = Rodar(*cliente, {});
  ASSERT_EQ(re.kind, kIteracaoAprovada);
  EXPECT_EQ(LerRetornoCliente(re.Texto()).NumeroControle, controleEstorno);
  EXPECT_NE(re.Texto().find(u"REIMPRESSAO"), std::u16string::npos);
}

// Reprint copies run from 1 to 3. An unknown control number gives code 5 with a fixed reason, a
// wrong password gives code 1, and a card that differs from the payment's gives code 13.
TEST_F(RealisticTest, ReprintAndCancellationDenials) {
  Resultado pago = PagarCredito(10);
  ASSERT_EQ(pago.kind, kIteracaoAprovada);
  cliente->ConfirmPayments();
  const std::u16string controle = pago.aprovacao.NumeroControle;
  struct Caso {
    const char* nome;
    bool cancelar;
    std::u16string senha, controle;
    std::int32_t via;
    std::map<std::u16string, std::u16string> respostas;
    std::int32_t codigo;
  } casos[] = {
      {"reprint of an unknown number", false, u"", u"99999999999", 1, {}, 5},
      {"reprint with copy 4", false, u"", controle, 4, {}, 3},
      {"cancellation of an unknown number", true, u"1234", u"99999999999", 0, {}, 5},
      {"cancellation with a wrong password", true, u"4321", controle, 0, {}, 1},
      {"cancellation with another card", true, u"1234", controle, 0,
       {{u"Cancelamento Digite o Cartao", u"4000000000000002"}, {u"Cancelamento Data de Validade [MMAA]", u"1230"}}, 13},
      {"cancellation with the PIN-pad card", true, u"1234", controle, 0, {{u"Cancelamento Digite o Cartao", u""}}, 13},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.cancelar) cliente->StartCancellation(c.senha, c.controle);
    else cliente->StartReprint(c.controle, c.via);
    Resultado r = Rodar(*cliente, c.respostas);
    ASSERT_EQ(r.kind, kIteracaoNegada);
    EXPECT_EQ(r.code, c.codigo) << U8(r.reason);
    if (c.codigo == 5) {
      EXPECT_EQ(r.reason, u"Transação não encontrada ou não autorizada");
    }
  }
}

// Each case leaves a payment unconfirmed when its run ends. The next run's first operation opens
// with a query naming that payment's amount and control number. "1" confirms it, while "2" or no
// answer undoes it, and an undone payment can no longer be reprinted.
TEST_F(RealisticTest, UnconfirmedPaymentIsAskedAboutAtTheNextOperation) {
  struct Caso {
    std::u16string resposta;
    bool confirmado;
  } casos[] = {{u"1", true}, {u"2", false}, {u"", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(U8(c.resposta));
    Resultado pago = PagarCredito(10);
    ASSERT_EQ(pago.kind, kIteracaoAprovada);
    Novo();  // the run ended without ConfirmPayments
    cliente->StartDebitPayment(3);
    // The debit after the query is approved and confirmed, so the next case's query concerns only
    // its own payment.
    Resultado r = Rodar(*cliente, {{kQuery, c.resposta}, {u"Cartao Debito Digite o Cartao", u""}});
    ASSERT_FALSE(r.perguntas.empty());
    EXPECT_NE(r.perguntas[0].find(u"O ÚLTIMO PAGAMENTO DE R$ 10,00"), std::u16string::npos);
    EXPECT_NE(r.perguntas[0].find(pago.aprovacao.NumeroControle), std::u16string::npos);
    ASSERT_EQ(r.kind, kIteracaoAprovada);
    cliente->ConfirmPayments();
    cliente->StartReprint(pago.aprovacao.NumeroControle, 1);
    EXPECT_EQ(Rodar(*cliente, {}).kind, c.confirmado ? kIteracaoAprovada : kIteracaoNegada);
  }
}

// Payments inside a multi-card session are not queried as pending, which is why the second payment
// asks only its three card questions. Reprints are refused with code 10 until ConfirmPayments or
// UndoPayments settles every card of the session together.
TEST_F(RealisticTest, MultiCardSessionIsFinalOnlyAfterConfirm) {
  for (bool confirmar : {true, false}) {
    SCOPED_TRACE(confirmar);
    cliente->StartMultiCardSession(2);
    Resultado a = PagarCredito(10);
    Resultado b = PagarCredito(20);  // no query: the first belongs to the session
    ASSERT_EQ(a.kind, kIteracaoAprovada);
    ASSERT_EQ(b.kind, kIteracaoAprovada);
    EXPECT_EQ(b.perguntas.size(), 3u);
    cliente->StartReprint(a.aprovacao.NumeroControle, 1);  // refused during the session
    EXPECT_EQ(Rodar(*cliente, {}).code, 10);
    if (confirmar) cliente->ConfirmPayments();
    else cliente->UndoPayments();
    for (const auto& p : {a, b}) {
      const auto t = provider->Journal().Buscar(p.aprovacao.NumeroControle);
      ASSERT_TRUE(t);
      EXPECT_EQ(t->estado, confirmar ? EstadoTransacao::kConfirmada : EstadoTransacao::kDesfeita);
    }
  }
  // After the loop, asking for a session of one card raises EComError instead of starting a
  // session.
  EXPECT_THROW(cliente->StartMultiCardSession(1), EComError);
}

// The real Env, except that the process is killed (SIGKILL) right after the
// journal record holding `registro` reaches the file, or right before it.
class MorreAoGravar : public platform::EnvWrapper {
 public:
  MorreAoGravar(platform::Env* alvo, std::string registro, bool antes)
      : EnvWrapper(alvo), registro_(std::move(registro)), antes_(antes) {}
  // Wraps the real append. Only a write whose bytes contain `registro_` triggers the kill; every
  // other write goes through unchanged.
  void AppendToFile(const std::u16string& p, const std::string& b) override {
    const bool ponto = b.find(registro_) != std::string::npos;
    // With `antes` set, the process dies before the write, so the record never reaches the file.
    if (ponto && antes_) ::kill(::getpid(), SIGKILL);
    EnvWrapper::AppendToFile(p, b);
    // Without `antes`, the record is written in full and then the process dies, so the next run
    // finds the record on disk.
    if (ponto) ::kill(::getpid(), SIGKILL);
  }

 private:
  std::string registro_;
  bool antes_;
};

// A multi-card session is settled with one record: a process killed while
// it confirms or undoes leaves both cards confirmed, both undone or both
// pending (and the next operation then settles both together).
TEST_F(RealisticTest, ACrashWhileSettlingASessionLeavesBothCardsInTheSameState) {
  // Killed before the confirmation record, the session stays pending, and both cards are then
  // settled by a single answer to the next query.
  struct Caso {
    const char* nome;
    bool confirmar, antes;
    EstadoTransacao esperado;
  } casos[] = {
      {"killed after the confirmation record", true, false, EstadoTransacao::kConfirmada},
      {"killed after the undo record", false, false, EstadoTransacao::kDesfeita},
      {"killed before the confirmation record", true, true, EstadoTransacao::kPendente},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case has its own journal file, so a case never sees the payments of the cases before
    // it.
    ConfiguracaoSimulador cfg;  // a journal of its own
    cfg.arquivoDiario = U16(std::string("diario-") + c.nome);
    // Each journal starts empty, so the two session payments get control numbers 1 and 2.
    const std::int64_t primeiro = 1;
    // The child stands for the POS process. It reports problems only through distinct exit codes,
    // because the parent requires death by SIGKILL and so treats any normal exit as a failure.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {  // the POS process: two cards, then settled
      // The kill targets the record type that ConfirmPayments or UndoPayments writes.
      MorreAoGravar env(platform::CurrentEnv(), c.confirmar ? "CONFIRMACAO" : "DESFAZIMENTO", c.antes);
      platform::ScopedEnv scoped(&env);
      RealisticProvider p(cfg);
      auto cl = p.CreateClienteCappta();
      if (cl->Authenticate(u"12345678000190", 1, u"chave") != 0) ::_exit(2);
      cl->StartMultiCardSession(2);
      for (double valor : {10.0, 20.0}) {
        cl->StartCreditPayment(valor, Detalhes(p, false, 1, 1));
        if (Rodar(*cl, CreditoDigitado()).kind != kIteracaoAprovada) ::_exit(3);
      }
      if (c.confirmar) cl->ConfirmPayments();
      else cl->UndoPayments();
      ::_exit(0);  // never reached the record
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit status " << status;
    // The parent's new provider reads what the killed process left in this case's journal.
    Novo(cfg);  // the next start
    for (std::int64_t n : {primeiro, primeiro + 1}) {
      const auto t = provider->Journal().Buscar(FormatarControle(n));
      ASSERT_TRUE(t) << n;
      EXPECT_EQ(t->estado, c.esperado) << n;
    }
    if (c.esperado == EstadoTransacao::kPendente) {
      cliente->StartDebitPayment(3);
      // "2" undoes both pending payments at once, and the query reports them as two pending
      // payments.
      Resultado r = Rodar(*cliente, {{kQuery, u"2"}, {u"Cartao Debito Digite o Cartao", u""}});
      ASSERT_EQ(r.kind, kIteracaoAprovada);
      EXPECT_NE(r.perguntas[0].find(u"HÁ 2 PAGAMENTOS PENDENTES"), std::u16string::npos) << U8(r.perguntas[0]);
      cliente->ConfirmPayments();
      for (std::int64_t n : {primeiro, primeiro + 1})
        EXPECT_EQ(provider->Journal().Buscar(FormatarControle(n))->estado, EstadoTransacao::kDesfeita) << n;
    }
  }
}

// Adds four lines the loader must skip: one of garbage, one of invalid bytes, a confirmation for a
// control number that was never paid, and a payment record cut short.
TEST_F(RealisticTest, TornAndGarbageJournalLinesAreIgnored) {
  Resultado pago = PagarCredito(10);
  ASSERT_EQ(pago.kind, kIteracaoAprovada);
  cliente->ConfirmPayments();
  const std::u16string arquivo = host.Dir() + u"vexa-simulador.diario";
  auto* env = platform::CurrentEnv();
  env->AppendToFile(arquivo, "lixo sem formato\n\xff\xfe\nCONFIRMACAO;controle=00000000077;fim\n");
  // A torn record: the run stopped half-way through the line.
  const std::string inteira = Diario::LinhaPagamento(*provider->Journal().Buscar(pago.aprovacao.NumeroControle));
  std::string rasgada = inteira;
  // The string "controle=00000000001" is 20 characters long. The torn copy gets control number 50
  // so it cannot be confused with the real payment.
  rasgada.replace(rasgada.find("controle=00000000001"), 20, "controle=00000000050");
  // Drops the last six characters of the record, leaving an incomplete line at the end of the
  // file.
  env->AppendToFile(arquivo, rasgada.substr(0, rasgada.size() - 6));

  Novo();
  EXPECT_EQ(provider->Journal().LinhasIgnoradas(), 4);
  EXPECT_EQ(provider->Journal().Operacoes(), 1u);
  Resultado outro = PagarCredito(11);
  ASSERT_EQ(outro.kind, kIteracaoAprovada);
  // The torn record with number 50 does not count toward numbering, so the next payment gets
  // number 2.
  EXPECT_EQ(outro.aprovacao.NumeroControle, u"00000000002");
  cliente->ConfirmPayments();
  Novo();
  // The new records start on a line of their own: both payments are there.
  EXPECT_EQ(provider->Journal().Operacoes(), 2u);
  EXPECT_EQ(provider->Journal().Buscar(u"00000000002")->estado, EstadoTransacao::kConfirmada);
  // Still four: the new records did not merge with the torn line and did not revive it.
  EXPECT_EQ(provider->Journal().LinhasIgnoradas(), 4);
}

// Data kinds 1, 2 and 3 return the configured CPF, phone and password. Any other kind raises
// EComError.
TEST_F(RealisticTest, PinPadReadsAnswerTheConfiguredValues) {
  ConfiguracaoSimulador cfg;
  cfg.cpfPinPad = u"98765432100";
  Novo(cfg);
  struct Caso {
    std::int32_t tipo;
    std::u16string esperado;
  } casos[] = {{1, u"98765432100"}, {2, u"11987654321"}, {3, u"1234"}};
  for (const auto& c : casos) {
    auto req = provider->CreateRequisicaoInformacaoPinpad();
    req->SetDataKind(c.tipo);
    EXPECT_EQ(cliente->ReadPinPad(req), c.esperado);
  }
  auto req = provider->CreateRequisicaoInformacaoPinpad();
  req->SetDataKind(4);
  EXPECT_THROW(cliente->ReadPinPad(req), EComError);
}

// One pause of latenciaMs comes before each step handed out: every message, every question and the
// final approval, hence the +1.
TEST_F(RealisticTest, LatencyPausesEachStep) {
  ConfiguracaoSimulador cfg;
  cfg.latenciaMs = 7;
  Novo(cfg);
  const long long antes = host.Env().Slept();
  Resultado r = PagarCredito(10);
  ASSERT_EQ(r.kind, kIteracaoAprovada);
  const long long passos = static_cast<long long>(r.mensagens.size() + r.perguntas.size() + 1);
  EXPECT_EQ(host.Env().Slept() - antes, 7 * passos);
  // The default settings have no latency. ConfirmPayments settles the payment left by the previous
  // provider, so the next payment meets no query that Rodar would reject.
  Novo();
  const long long depois = host.Env().Slept();
  cliente->ConfirmPayments();
  PagarCredito(10);
  EXPECT_EQ(host.Env().Slept(), depois);  // default: no pause
}

// Asking for the next step with no operation running, answering with no question pending, and
// asking for a step before answering all raise EComError.
TEST_F(RealisticTest, CallsOutOfOrderFail) {
  EXPECT_THROW(cliente->NextIteration(), EComError);
  EXPECT_THROW(cliente->SendAnswer(u"1", kAcaoRespondida), EComError);
  cliente->StartCreditPayment(10, Detalhes(*provider, false, 1, 1));
  auto it = cliente->NextIteration();  // the message
  it = cliente->NextIteration();       // the card question
  ASSERT_EQ(it->Kind(), kIteracaoPergunta);
  // A question iteration returns null when viewed as a message.
  EXPECT_EQ(it->AsMessage(), nullptr);
  EXPECT_THROW(cliente->NextIteration(), EComError);  // the question is not answered
}

// The approval is written to the journal when the step is handed out, so a journal path that
// cannot be written makes NextIteration, inside Rodar, throw EComError.
TEST_F(RealisticTest, UnwritableJournalFailsTheApproval) {
  ConfiguracaoSimulador cfg;
  cfg.arquivoDiario = u"nao-existe/diario";
  Novo(cfg);
  cliente->StartCreditPayment(10, Detalhes(*provider, false, 1, 1));
  EXPECT_THROW(Rodar(*cliente, CreditoDigitado()), EComError);
}

// Giving rules replaces the default rule entirely, which is why 51 cents is approved in this
// configuration. The cents-53 rule cancels right after the card question, whether the card is
// typed or read at the PIN pad.
TEST_F(RealisticTest, CentsRulesDenyCancelAtThePinPadOrPause) {
  const std::u16string q1 = u"Cartao Credito Digite o Cartao", q4 = u"Cartao Credito Digite 4 Ultimos Digitos";
  ConfiguracaoSimulador cfg;
  RegraDeCentavos semRede;
  semRede.centavos = 52;
  semRede.codigo = 6;
  semRede.motivo = u"Transação negada por falta de conexão";
  RegraDeCentavos cancela;
  cancela.centavos = 53;
  cancela.negar = false;
  cancela.cancelamentoPinPad = true;
  RegraDeCentavos pausa;
  pausa.centavos = 54;
  pausa.negar = false;
  pausa.pausaMs = 30000;
  cfg.regrasPorCentavos = {semRede, cancela, pausa};
  Novo(cfg);
  const std::map<std::u16string, std::u16string> pinPad = {{q1, u""}, {q4, u"8884"}};
  struct Caso {
    const char* nome;
    double valor;
    std::map<std::u16string, std::u16string> respostas;
    std::int32_t codigo;  // 0: approved
    std::u16string motivo;
    std::vector<std::u16string> perguntas;
    long long pausa;
  } casos[] = {
      {"52: the rule's denial", 10.52, CreditoDigitado(), 6, semRede.motivo,
       {q1, u"Cartao Credito Data de Validade [MMAA]", u"Cartao Credito Codigo de Seguranca ?"}, 0},
      {"53 at the PIN pad: the customer cancels", 10.53, pinPad, 4, u"Operação cancelada pelo cliente", {q1}, 0},
      {"53 with a typed card", 10.53, CreditoDigitado(), 4, u"Operação cancelada pelo cliente", {q1}, 0},
      {"54: one pause before the network's answer", 10.54, pinPad, 0, u"", {q1, q4}, 30000},
      {"51 is not denied once the rules are given", 10.51, pinPad, 0, u"", {q1, q4}, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const long long antes = host.Env().Slept();
    cliente->StartCreditPayment(c.valor, Detalhes(*provider, false, 1, 1));
    Resultado r = Rodar(*cliente, c.respostas);
    EXPECT_EQ(r.perguntas, c.perguntas);
    EXPECT_EQ(host.Env().Slept() - antes, c.pausa);
    if (c.codigo == 0) {
      ASSERT_EQ(r.kind, kIteracaoAprovada);
      cliente->ConfirmPayments();
    } else {
      EXPECT_EQ(r.kind, kIteracaoNegada);
      EXPECT_EQ(r.code, c.codigo);
      EXPECT_EQ(r.reason, c.motivo);
    }
  }
  // The pause comes right before the network step.
  const long long antes = host.Env().Slept();
  cliente->StartCreditPayment(10.54, Detalhes(*provider, false, 1, 1));
  std::vector<long long> pausas;
  for (auto it = cliente->NextIteration(); it->Kind() != kIteracaoAprovada; it = cliente->NextIteration()) {
    if (it->Kind() == kIteracaoMensagem && host.Env().Slept() != antes) {
      EXPECT_EQ(it->AsMessage()->Text(), u"AGUARDANDO RESPOSTA DA REDE");
      pausas.push_back(host.Env().Slept() - antes);
      break;
    }
    if (it->Kind() == kIteracaoPergunta) cliente->SendAnswer(it->AsQuestion()->Text() == q1 ? u"" : u"8884",
                                                             it->AsQuestion()->Text() == q1 ? kAcaoSemResposta
                                                                                            : kAcaoRespondida);
  }
  EXPECT_EQ(pausas, std::vector<long long>{30000});
  // The debit's PIN pad is cancelled alike; the default rule stays without the key.
  cliente->StartDebitPayment(1.53);
  Resultado d = Rodar(*cliente, {{u"Cartao Debito Digite o Cartao", u""}});
  EXPECT_EQ(d.code, 4);
  EXPECT_EQ(d.mensagens.back(), u"INSIRA OU PASSE O CARTAO NO PINPAD");
  // With default settings again, the default rule denies 51 cents once more.
  Novo();
  EXPECT_EQ(PagarCredito(10.51).code, 6);
}

// What the journal says of `controle`.
std::optional<EstadoTransacao> EstadoNoDiario(RealisticProvider& p, const std::u16string& controle) {
  const auto t = p.Journal().Buscar(controle);
  return t ? std::optional<EstadoTransacao>(t->estado) : std::nullopt;
}

// An injected failure fires only on the named call's given occurrence. Fired before the call, the
// payment stays pending; fired after, the confirmation is already recorded. The EComError carries
// the configured status and message.
TEST_F(RealisticTest, InjectedFailuresFireBeforeOrAfterTheCall) {
  struct Caso {
    const char* nome;
    FalhaInjetada falha;
    EstadoTransacao estado;  // of the payment after ConfirmPayments failed
  } casos[] = {
      {"before", {"ConfirmPayments", 1, -7, u"Cliente TEF parou"}, EstadoTransacao::kPendente},
      {"after", {"ConfirmPayments", 1, -7, u"Cliente TEF parou", false, true}, EstadoTransacao::kConfirmada},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ConfiguracaoSimulador cfg;
    cfg.falhas = {c.falha};
    Novo(cfg);
    Resultado r = PagarCredito(10);
    ASSERT_EQ(r.kind, kIteracaoAprovada);
    try {
      cliente->ConfirmPayments();
      ADD_FAILURE() << "ConfirmPayments did not fail";
    } catch (const EComError& e) {
      EXPECT_EQ(e.Status(), -7);
      EXPECT_EQ(e.Message(), u"Cliente TEF parou");
    }
    EXPECT_EQ(EstadoNoDiario(*provider, r.aprovacao.NumeroControle), c.estado);
    // Only the occurrence named fails: the second ConfirmPayments settles.
    cliente->ConfirmPayments();
    EXPECT_EQ(EstadoNoDiario(*provider, r.aprovacao.NumeroControle), EstadoTransacao::kConfirmada);
  }
}

// Stands for the end of the process: EndProcessNow throws this instead.
struct ProcessoEncerrado {
  int codigo;
};
class EnvQueCai : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Throwing satisfies [[noreturn]]: control never returns to the caller of EndProcessNow.
  [[noreturn]] void EndProcessNow(int codigo) override { throw ProcessoEncerrado{codigo}; }
};

TEST_F(RealisticTest, PowerLossLeavesItsMarksAndEndsTheProcess) {
  struct Caso {
    bool depois;
    EstadoTransacao estado;
  } casos[] = {{false, EstadoTransacao::kPendente}, {true, EstadoTransacao::kConfirmada}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.depois ? "depois" : "antes");
    ConfiguracaoSimulador cfg;
    FalhaInjetada queda{"ConfirmPayments", 1};
    queda.queda = true;
    queda.depois = c.depois;
    cfg.falhas = {queda};
    Novo(cfg);
    // Sets the case "H14" and attempt 2 that the power-loss mark must report, with the marks
    // written in the host directory.
    provider->DefinirQueda({host.Dir(), {}, "H14", 2});
    auto respostas = CreditoDigitado();
    respostas[kQuery] = u"2";  // the payment the earlier power loss left pending
    cliente->StartCreditPayment(10, Detalhes(*provider, false, 1, 1));
    Resultado r = Rodar(*cliente, respostas);
    ASSERT_EQ(r.kind, kIteracaoAprovada);
    // Installed only after the approval, so only ConfirmPayments' power loss reaches
    // EndProcessNow.
    EnvQueCai env(&host.Env());
    platform::ScopedEnv escopo(&env);
    int codigo = 0;
    try {
      cliente->ConfirmPayments();
    } catch (const ProcessoEncerrado& e) {
      codigo = e.codigo;
    }
    // An injected power loss ends the process with code 86.
    EXPECT_EQ(codigo, 86);
    EXPECT_EQ(EstadoNoDiario(*provider, r.aprovacao.NumeroControle), c.estado);
    const std::string momento = c.depois ? "depois" : "antes";
    const std::string transcricao = host.Read(u"vexa-simulador-transcricao.jsonl");
    // Keeps only the last JSON object in the transcript, which is the line written for this power
    // loss.
    const std::string ultima = transcricao.substr(transcricao.rfind('{'));
    EXPECT_EQ(ultima.substr(0, 7), "{\"ts\":\"");
    EXPECT_NE(ultima.find("\",\"pid\":" + std::to_string(getpid()) +
                          ",\"chamada\":\"ConfirmPayments\",\"queda\":\"" + momento + "\"}\n"),
              std::string::npos)
        << ultima;
    const std::string marca = host.Read(u"vexa-homologacao-queda.json");
    // The mark starts with its fields in a fixed order, from the case and attempt through the
    // moment, followed by the timestamp and the pid.
    EXPECT_EQ(marca.rfind("{\"caso\":\"H14\",\"tentativa\":2,\"chamada\":\"ConfirmPayments\",\"ocorrencia\":1,"
                          "\"momento\":\"" + momento + "\",\"ts\":\"", 0), 0u)
        << marca;
    EXPECT_NE(marca.find("\"pid\":" + std::to_string(getpid()) + "}"), std::string::npos);
  }
}

}  // namespace
}  // namespace vexa::sim
