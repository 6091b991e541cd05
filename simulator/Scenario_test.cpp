/*
 * Exercises the JSON readers of the scripted scenario and of the realistic settings, and the
 * transcript wrapper around a scripted provider. Most tests build a TestHost, whose directory and
 * Env the file reads, pauses and transcript writes go through. They then load JSON into a
 * ScriptedProvider or a ConfiguracaoSimulador and drive a client made by the provider, checking
 * that steps, PIN-pad answers and injected failures come back in the order written. Table-driven
 * cases feed malformed or out-of-range JSON and require that only ERoteiroInvalido escapes, with a
 * message naming the source and the path of the fault. The transcript test compares each written
 * line with an expected object whose secrets are masked.
 */
#include "simulator/Scenario.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "simulator/Transcript.h"
#include "testsupport/TestHost.h"

namespace vexa::sim {
namespace {

using namespace cappta;
using vexa::testing::TestHost;

// One scenario holding every kind of step: a message, a question, a query, a bare "tipo" step, an
// approval whose receipt is a list of lines, a denial and a message marked semInterface. It also
// holds a failure aimed at the second ConfirmPayments, with its status written as a hex string.
const char* kRoteiro = R"({
  "descricao": "crédito aprovado depois de uma pergunta",
  "autenticacao": 11,
  "pinpad": {"cpf": "11122233344", "senha": "9999"},
  "operacoes": [
    {"descricao": "pagamento", "passos": [
      {"mensagem": "AGUARDE"},
      {"pergunta": "Cartao Credito Digite o Cartao"},
      {"consulta": "O ÚLTIMO PAGAMENTO DE R$ 1,00"},
      {"tipo": 7, "texto": "ignorado"},
      {"aprovacao": {"CupomCliente": ["VIA CLIENTE", "X"], "NumeroControle": "00000000042",
                     "CodigoBandeiraCartao": 3, "DataHoraAutorizacao": 45000.5}}
    ]},
    {"passos": [{"negacao": {"codigo": 5, "motivo": "Transação não encontrada ou não autorizada"}},
                {"mensagem": "sem interface", "semInterface": true}]}
  ],
  "falhas": [{"chamada": "ConfirmPayments", "ocorrencia": 2, "status": "0x80004005", "descricao": "Falhou"}]
})";

TEST(ScenarioTest, ScenarioPlaysInOrder) {
  TestHost host;
  ScriptedProvider p;
  AplicarRoteiro(kRoteiro, p, u"teste");
  auto c = p.CreateClienteCappta();
  // The "autenticacao" value of 11 is what Authenticate returns, whatever arguments it is given.
  EXPECT_EQ(c->Authenticate(u"1", 1, u"k"), 11);
  auto req = p.CreateRequisicaoInformacaoPinpad();
  req->SetDataKind(1);
  // Data kind 1 reads the scenario's "cpf" and kind 3 reads its "senha". Kind 2 has no key in
  // "pinpad", so it reads as an empty string.
  EXPECT_EQ(c->ReadPinPad(req), u"11122233344");
  req->SetDataKind(3);
  EXPECT_EQ(c->ReadPinPad(req), u"9999");
  req->SetDataKind(2);
  EXPECT_EQ(c->ReadPinPad(req), u"");

  // Steps come out one per NextIteration in file order, across operations: the second operation's
  // denial follows straight after the first operation's approval.
  EXPECT_EQ(c->NextIteration()->AsMessage()->Text(), u"AGUARDE");
  EXPECT_EQ(c->NextIteration()->AsQuestion()->Text(), u"Cartao Credito Digite o Cartao");
  // The question and the query each take one SendAnswer before the next iteration, here first with
  // kAcaoSemResposta and then with kAcaoRespondida.
  c->SendAnswer(u" ", kAcaoSemResposta);
  EXPECT_EQ(c->NextIteration()->AsQuery()->Text(), u"O ÚLTIMO PAGAMENTO DE R$ 1,00");
  c->SendAnswer(u"1", kAcaoRespondida);
  // A step given only as "tipo" yields an iteration of that raw kind. Only the kind is checked,
  // not its text.
  EXPECT_EQ(c->NextIteration()->Kind(), 7);
  auto a = c->NextIteration()->AsRespostaOperacaoAprovada();
  ASSERT_NE(a, nullptr);
  // The receipt's list of lines comes back joined with "\r\n", so ["VIA CLIENTE", "X"] becomes
  // "VIA CLIENTE\r\nX".
  EXPECT_EQ(a->CupomCliente(), u"VIA CLIENTE\r\nX");
  EXPECT_EQ(a->NumeroControle(), u"00000000042");
  EXPECT_EQ(a->CodigoBandeiraCartao(), 3);
  EXPECT_EQ(a->DataHoraAutorizacao(), 45000.5);
  auto d = c->NextIteration()->AsDenial();
  EXPECT_EQ(d->Code(), 5);
  EXPECT_EQ(d->Reason(), u"Transação não encontrada ou não autorizada");
  // A semInterface message still reports the message kind, but offers no message interface, so
  // AsMessage yields null.
  auto semInterface = c->NextIteration();
  EXPECT_EQ(semInterface->Kind(), kIteracaoMensagem);
  EXPECT_EQ(semInterface->AsMessage(), nullptr);

  // With "ocorrencia": 2 the first ConfirmPayments passes. The second throws with the hex status
  // and the failure's "descricao" as its message.
  c->ConfirmPayments();
  try {
    c->ConfirmPayments();
    FAIL() << "the second confirmation must fail";
  } catch (const EComError& e) {
    EXPECT_EQ(e.Status(), static_cast<std::int32_t>(0x80004005));
    EXPECT_EQ(e.Message(), u"Falhou");
  }
  // Unexpected stays empty when every call made fits the script.
  EXPECT_TRUE(p.Unexpected().empty());
}

TEST(ScenarioTest, NotInstalled) {
  TestHost host;
  ScriptedProvider p;
  // With "instalado": false, creating the client through the factory fails. The factory is reset
  // afterwards because the provider is a local that dies at the end of the test.
  AplicarRoteiro(R"({"instalado": false})", p, u"teste");
  SetCapptaFactory(&p);
  EXPECT_THROW(CoClienteCappta::Create(), EComError);
  SetCapptaFactory(nullptr);
}

TEST(ScenarioTest, BadScenariosGiveAClearMessage) {
  TestHost host;
  // Each case pairs a bad JSON text with a fragment its message must contain, often the JSON path
  // of the fault, such as "operacoes[0].passos[0]".
  struct Caso {
    const char* json;
    std::u16string trecho;
  } casos[] = {
      {"{", u"não é JSON válido"},
      {"[]", u"esperava um objeto JSON"},
      {R"({"autenticaçao": 0})", u"chave desconhecida \"autenticaçao\""},
      {R"({"falhas": [{"chamada": "Pagar"}]})", u"em falhas[0]: chamada desconhecida \"Pagar\""},
      {R"({"falhas": [{"chamada": "NextIteration", "ocorrencia": 0}]})", u"falhas[0].ocorrencia"},
      {R"({"falhas": [{"chamada": "NextIteration", "status": "abc"}]})", u"esperava um número inteiro"},
      {R"({"operacoes": [{"passos": [{"mensagem": "a", "pergunta": "b"}]}]})", u"operacoes[0].passos[0]"},
      {R"({"operacoes": [{"passos": [{}]}]})", u"exatamente um"},
      {R"({"operacoes": [{"passos": [{"negacao": {"motivo": "x"}}]}]})", u"falta \"codigo\""},
      {R"({"operacoes": [{"passos": [{"aprovacao": {"Cupom": "x"}}]}]})", u"chave desconhecida \"Cupom\""},
      {R"({"operacoes": [{"passos": [{"mensagem": 3}]}]})", u"esperava um texto"},
      {R"({"operacoes": {}})", u"esperava uma lista"},
      {R"({"autenticacao": 1.5})", u"autenticacao"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    ScriptedProvider p;
    try {
      AplicarRoteiro(c.json, p, u"r.json");
      ADD_FAILURE() << "accepted";
    } catch (const ERoteiroInvalido& e) {
      // The origem passed in ("r.json") appears quoted in the heading of every scenario message.
      EXPECT_NE(e.Message().find(u"Roteiro \"r.json\" inválido"), std::u16string::npos) << e.what();
      EXPECT_NE(e.Message().find(c.trecho), std::u16string::npos) << e.what();
    }
    // In each of these cases no step is left queued in the provider.
    EXPECT_EQ(p.PassosRestantes(), 0u);
  }
  ScriptedProvider p;
  try {
    // A file that cannot be read still raises ERoteiroInvalido, but with a message about reading
    // rather than about content.
    CarregarRoteiro(host.Dir() + u"nao-existe.json", p);
    ADD_FAILURE() << "accepted";
  } catch (const ERoteiroInvalido& e) {
    EXPECT_NE(e.Message().find(u"Não foi possível ler o roteiro"), std::u16string::npos);
  }
}

// Numbers no 64-bit integer or double holds, and integers outside what the
// key takes, are refused with the scenario's own message naming the place;
// none is read wrapped around (18446744073709551615 is not -1).
TEST(ScenarioTest, HostileNumbersAreRefusedWithAClearMessage) {
  // Each case selects a reader, gives the JSON, and gives a fragment the message must hold.
  struct Caso {
    bool configuracao;  // the simulator's settings, else a scenario
    const char* json;
    std::u16string trecho;
  } casos[] = {
      {true, R"({"latenciaMs": 1e400})", u"número fora do intervalo representável (1e400)"},
      {true, R"({"latenciaMs": -1e400})", u"número fora do intervalo representável (-1e400)"},
      {true, R"({"latenciaMs": 18446744073709551615})", u"em latenciaMs: o número 18446744073709551615 está fora"},
      {true, R"({"latenciaMs": 4294967295})", u"em latenciaMs: o número 4294967295 está fora"},
      {true, R"({"latenciaMs": 2147483648})", u"em latenciaMs: o número 2147483648 está fora"},
      {true, R"({"latenciaMs": "0xFFFFFFFF"})", u"em latenciaMs: o número 4294967295 está fora"},
      {true, R"({"latenciaMs": 100000000000000000000})", u"em latenciaMs: o número 1e+20 está fora"},
      {true, R"({"latenciaMs": 1.5})", u"em latenciaMs: esperava um número inteiro"},
      {true, R"({"latenciaMs": -1})", u"em latenciaMs: a latência não pode ser negativa"},
      {true, R"({"maxParcelas": 18446744073709551615})", u"em maxParcelas: o número 18446744073709551615 está fora"},
      {true, R"({"terminal": -9223372036854775808})", u"em terminal: o número -9223372036854775808 está fora"},
      {true, R"({"terminal": 1e400})", u"número fora do intervalo representável"},
      {false, R"({"autenticacao": 1e400})", u"número fora do intervalo representável"},
      {false, R"({"autenticacao": 18446744073709551615})", u"em autenticacao: o número 18446744073709551615"},
      {false, R"({"falhas": [{"chamada": "NextIteration", "status": 18446744073709551615}]})",
       u"em falhas[0].status: o número 18446744073709551615 está fora"},
      {false, R"({"falhas": [{"chamada": "NextIteration", "status": 4294967296}]})",
       u"em falhas[0].status: o número 4294967296 está fora"},
      {false, R"({"falhas": [{"chamada": "NextIteration", "status": -2147483649}]})",
       u"em falhas[0].status: o número -2147483649 está fora"},
      {false, R"({"falhas": [{"chamada": "NextIteration", "ocorrencia": 18446744073709551615}]})",
       u"em falhas[0].ocorrencia: o número 18446744073709551615 está fora"},
      {false, R"({"falhas": [{"chamada": "NextIteration", "ocorrencia": 4294967295}]})",
       u"em falhas[0].ocorrencia: o número 4294967295 está fora"},
      {false, R"({"operacoes": [{"passos": [{"tipo": 9223372036854775808}]}]})",
       u"em operacoes[0].passos[0].tipo: o número 9223372036854775808 está fora"},
      {false, R"({"operacoes": [{"passos": [{"negacao": {"codigo": 18446744073709551615}}]}]})",
       u"em operacoes[0].passos[0].negacao.codigo: o número 18446744073709551615"},
      {false, R"({"operacoes": [{"passos": [{"aprovacao": {"DataHoraAutorizacao": 1e400}}]}]})",
       u"número fora do intervalo representável"},
      {false, R"({"operacoes": [{"passos": [{"aprovacao": {"CodigoBandeiraCartao": 18446744073709551616}}]}]})",
       u"em operacoes[0].passos[0].aprovacao.CodigoBandeiraCartao: o número 1.8446744073709552e+19 está fora"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    try {
      ScriptedProvider p;
      // Flag true tests the settings reader and flag false the scenario reader, both with the same
      // origem.
      if (c.configuracao) AplicarConfiguracaoSimulador(c.json, {}, u"r.json");
      else AplicarRoteiro(c.json, p, u"r.json");
      ADD_FAILURE() << "accepted";
    } catch (const ERoteiroInvalido& e) {
      // rfind with position 0 checks that the message starts with the heading rather than merely
      // containing it.
      EXPECT_EQ(e.Message().rfind(u"Roteiro \"r.json\" inválido", 0), 0u) << e.what();
      EXPECT_NE(e.Message().find(c.trecho), std::u16string::npos) << e.what();
      // The JSON library's own exception text must not leak into the message.
      EXPECT_EQ(e.Message().find(u"json.exception"), std::u16string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped as " << e.what();
    }
  }
  // The edges of each range are taken as they are; a status may be written
  // as an unsigned 32-bit value.
  const ConfiguracaoSimulador cfg =
      AplicarConfiguracaoSimulador(R"({"latenciaMs": 2147483647, "terminal": -2147483648})", {}, u"r.json");
  EXPECT_EQ(cfg.latenciaMs, 2147483647);
  EXPECT_EQ(cfg.terminal, -2147483648);
  ScriptedProvider p;
  // 4294967295 written as an unsigned value comes back as the signed 32-bit status -1, while
  // -2147483648 is kept as written.
  AplicarRoteiro(R"({"falhas": [{"chamada": "UndoPayments", "status": 4294967295},
                                {"chamada": "ConfirmPayments", "status": -2147483648}]})",
                 p, u"r.json");
  auto c = p.CreateClienteCappta();
  // Each pair picks UndoPayments or ConfirmPayments and gives the status expected from it. Neither
  // failure names an occurrence, yet the first call to each already fails.
  for (auto [desfazer, status] : {std::pair<bool, std::int32_t>{true, -1}, {false, std::numeric_limits<std::int32_t>::min()}}) {
    try {
      if (desfazer) c->UndoPayments();
      else c->ConfirmPayments();
      ADD_FAILURE() << "no failure";
    } catch (const EComError& e) {
      EXPECT_EQ(e.Status(), status);
    }
  }
}

TEST(ScenarioTest, ScenarioFileIsRead) {
  TestHost host;
  // The file is written through the current Env into the host's directory, so CarregarRoteiro
  // reads it back the same way.
  platform::CurrentEnv()->AppendToFile(host.Dir() + u"r.json", R"({"operacoes": [{"passos": [{"mensagem": "OI"}]}]})");
  ScriptedProvider p;
  CarregarRoteiro(host.Dir() + u"r.json", p);
  // Loading queues the single message step, which nothing has consumed yet.
  EXPECT_EQ(p.PassosRestantes(), 1u);
}

TEST(ScenarioTest, SimulatorSettingsFromJson) {
  TestHost host;
  ConfiguracaoSimulador c = AplicarConfiguracaoSimulador(
      R"({"senhaAdministrador": "abc", "latenciaMs": 150, "terminal": 3, "cartaoPinPad": "4000000000000002"})", {},
      u"s.json");
  EXPECT_EQ(c.senhaAdministrador, u"abc");
  EXPECT_EQ(c.latenciaMs, 150);
  EXPECT_EQ(c.terminal, 3);
  EXPECT_EQ(c.cartaoPinPad, u"4000000000000002");
  // The keys absent from the JSON keep the values of the base passed in, here a default-built
  // ConfiguracaoSimulador.
  EXPECT_EQ(c.maxParcelas, 12);  // untouched keys keep their defaults
  // "senha" is refused as an unknown key, since only "senhaAdministrador" exists.
  EXPECT_THROW(AplicarConfiguracaoSimulador(R"({"senha": "x"})", {}, u"s.json"), ERoteiroInvalido);
  EXPECT_THROW(AplicarConfiguracaoSimulador(R"({"latenciaMs": -1})", {}, u"s.json"), ERoteiroInvalido);
  EXPECT_THROW(LerConfiguracaoSimulador(host.Dir() + u"nada.json"), ERoteiroInvalido);
}

TEST(ScenarioTest, RealisticFailuresAndCentsRulesFromJson) {
  TestHost host;
  // In the settings, a failure also takes "efeito" (queda or falha) and "momento" (antes or
  // depois). A cents rule takes either a denial code with its reason, the cancelamentoPinPad
  // effect, or a pause.
  ConfiguracaoSimulador c = AplicarConfiguracaoSimulador(
      R"({"falhas": [{"chamada": "ConfirmPayments", "efeito": "queda", "momento": "depois"},
                     {"chamada": "NextIteration", "ocorrencia": 3, "status": -5, "descricao": "Sem rede",
                      "efeito": "falha", "momento": "antes"}],
          "regrasPorCentavos": [{"centavos": 51, "codigo": 6, "motivo": "Negada"},
                                {"centavos": 52, "efeito": "cancelamentoPinPad"},
                                {"centavos": 53, "pausaMs": 30000}]})",
      {}, u"s.json");
  ASSERT_EQ(c.falhas.size(), 2u);
  EXPECT_EQ(c.falhas[0].chamada, "ConfirmPayments");
  // Without "ocorrencia" a failure applies to the first call. "queda" and "depois" set the flags
  // that "falha" and "antes" leave false.
  EXPECT_EQ(c.falhas[0].ocorrencia, 1);
  EXPECT_TRUE(c.falhas[0].queda);
  EXPECT_TRUE(c.falhas[0].depois);
  EXPECT_EQ(c.falhas[1].ocorrencia, 3);
  EXPECT_EQ(c.falhas[1].status, -5);
  EXPECT_EQ(c.falhas[1].descricao, u"Sem rede");
  EXPECT_FALSE(c.falhas[1].queda);
  EXPECT_FALSE(c.falhas[1].depois);
  ASSERT_EQ(c.regrasPorCentavos.size(), 3u);
  // A rule with "codigo" is a denial. The rules with only an effect or only a pause set negar to
  // false.
  EXPECT_TRUE(c.regrasPorCentavos[0].negar);
  EXPECT_EQ(c.regrasPorCentavos[0].motivo, u"Negada");
  EXPECT_FALSE(c.regrasPorCentavos[1].negar);
  EXPECT_TRUE(c.regrasPorCentavos[1].cancelamentoPinPad);
  EXPECT_FALSE(c.regrasPorCentavos[2].negar);
  EXPECT_EQ(c.regrasPorCentavos[2].pausaMs, 30000);
  // Without the key the default rule stays: 51 cents denied with code 6.
  const ConfiguracaoSimulador padrao = AplicarConfiguracaoSimulador("{}", {}, u"s.json");
  ASSERT_EQ(padrao.regrasPorCentavos.size(), 1u);
  EXPECT_EQ(padrao.regrasPorCentavos[0].centavos, 51);
  EXPECT_EQ(padrao.regrasPorCentavos[0].codigo, 6);
  EXPECT_TRUE(padrao.falhas.empty());

  struct Caso {
    const char* json;
    std::u16string trecho;
  } casos[] = {
      {R"({"falhas": [{"chamada": "Pagar"}]})", u"falhas[0]: chamada desconhecida \"Pagar\""},
      {R"({"falhas": [{"chamada": "UndoPayments", "efeito": "explosao"}]})", u"falhas[0].efeito"},
      {R"({"falhas": [{"chamada": "UndoPayments", "momento": "durante"}]})", u"falhas[0].momento"},
      {R"({"falhas": [{"chamada": "UndoPayments", "momento": 1}]})", u"esperava \"antes\" ou \"depois\""},
      {R"({"regrasPorCentavos": [{"codigo": 6}]})", u"regrasPorCentavos[0]: falta \"centavos\""},
      {R"({"regrasPorCentavos": [{"centavos": 100, "codigo": 6}]})", u"regrasPorCentavos[0].centavos"},
      {R"({"regrasPorCentavos": [{"centavos": 51}]})", u"a regra precisa de"},
      {R"({"regrasPorCentavos": [{"centavos": 51, "motivo": "x"}]})", u"só vale junto com \"codigo\""},
      {R"({"regrasPorCentavos": [{"centavos": 51, "efeito": "queda"}]})", u"cancelamentoPinPad"},
      {R"({"regrasPorCentavos": [{"centavos": 51, "pausaMs": -1}]})", u"regrasPorCentavos[0].pausaMs"},
      {R"({"regrasPorCentavos": {}})", u"esperava uma lista"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.json);
    try {
      AplicarConfiguracaoSimulador(k.json, {}, u"s.json");
      ADD_FAILURE() << "accepted";
    } catch (const ERoteiroInvalido& e) {
      EXPECT_NE(e.Message().find(k.trecho), std::u16string::npos) << e.what();
    }
  }
  // The scripted mode's failures keep their own keys.
  ScriptedProvider p;
  // The scripted scenario refuses "efeito", a key only the realistic settings take.
  EXPECT_THROW(AplicarRoteiro(R"({"falhas": [{"chamada": "UndoPayments", "efeito": "queda"}]})", p, u"r.json"),
               ERoteiroInvalido);
}

TEST(ScenarioTest, ScriptedStepsPauseAndAStepWithoutEndNeverEnds) {
  TestHost host;
  ScriptedProvider p;
  // "pausaMs" sleeps through the Env before the step is returned, and 0 means no pause. A "semFim"
  // message step is returned again on every call and is never used up.
  AplicarRoteiro(R"({"operacoes": [{"passos": [
                      {"mensagem": "AGUARDE", "pausaMs": 250},
                      {"pergunta": "Codigo do vendedor", "pausaMs": 0},
                      {"semFim": true, "mensagem": "PROCESSANDO"}]},
                    {"passos": [{"semFim": true, "mensagem": "DEVAGAR", "pausaMs": 40}]}]})",
                 p, u"r.json");
  auto c = p.CreateClienteCappta();
  long long antes = host.Env().Slept();
  EXPECT_EQ(c->NextIteration()->AsMessage()->Text(), u"AGUARDE");
  // The pause is counted by the host's Env, not by the clock, so the test waits for nothing.
  EXPECT_EQ(host.Env().Slept() - antes, 250);
  EXPECT_EQ(c->NextIteration()->AsQuestion()->Text(), u"Codigo do vendedor");
  c->SendAnswer(u"7", kAcaoRespondida);
  antes = host.Env().Slept();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(c->NextIteration()->AsMessage()->Text(), u"PROCESSANDO");
  // With no "pausaMs", each repeat of a step without end pauses 1000 ms: 50 calls make 50 * 1000.
  EXPECT_EQ(host.Env().Slept() - antes, 50 * 1000);  // the default pause of a step without end
  // Two steps remain: the step without end itself and the next operation's step, which is never
  // reached.
  EXPECT_EQ(p.PassosRestantes(), 2u);  // never used up: the next operation's step is never reached
  EXPECT_TRUE(p.Unexpected().empty());

  struct Caso {
    const char* json;
    std::u16string trecho;
  } casos[] = {
      {R"({"operacoes": [{"passos": [{"semFim": true, "pergunta": "x"}]}]})", u"só vale com \"mensagem\""},
      {R"({"operacoes": [{"passos": [{"mensagem": "x", "pausaMs": -1}]}]})", u"passos[0].pausaMs"},
      {R"({"operacoes": [{"passos": [{"mensagem": "x", "semFim": 1}]}]})", u"esperava true ou false"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.json);
    ScriptedProvider q;
    try {
      AplicarRoteiro(k.json, q, u"r.json");
      ADD_FAILURE() << "accepted";
    } catch (const ERoteiroInvalido& e) {
      EXPECT_NE(e.Message().find(k.trecho), std::u16string::npos) << e.what();
    }
  }
}

// Splits the text at each '\n' and parses each piece as one JSON value. The transcript is expected
// to hold one object per line.
std::vector<nlohmann::json> Linhas(const std::string& texto) {
  std::vector<nlohmann::json> out;
  size_t start = 0;
  while (start < texto.size()) {
    size_t p = texto.find('\n', start);
    out.push_back(nlohmann::json::parse(texto.substr(start, p - start)));
    start = p + 1;
  }
  return out;
}

TEST(TranscriptTest, EveryCallIsWrittenWithItsArgumentsAndSecretsMasked) {
  TestHost host;
  ScriptedProvider p;
  // Two questions then a denial, all queued as one operation. FailOn makes the first UndoPayments
  // throw status -5 with "Sem sessão".
  p.AddPergunta(u"Cartao Credito Digite o Cartao")
      .AddPergunta(u"Cartao Credito Codigo de Seguranca ?")
      .AddNegacao(6, u"Negada");
  p.SetPinPadResult(u"12345678909");
  p.FailOn("UndoPayments", 1, -5, u"Sem sessão");
  const std::u16string arquivo = host.Dir() + u"transcricao.jsonl";
  // Calls go through the TranscriptFactory, which hands them to p and writes one JSON line per
  // call to arquivo.
  TranscriptFactory t(p, arquivo);

  auto c = t.CreateClienteCappta();
  c->Authenticate(u"12345678000190", 2, u"chave-secreta-1234");
  auto cfg = t.CreateConfiguracoes();
  cfg->SetShowOwnMessages(true);
  c->ApplySettings(cfg);
  auto d = t.CreateDetalhesCredito();
  d->SetInstallmentCount(3);
  d->SetInstallmentsEnabled(true);
  d->SetFinancingType(2);
  c->StartCreditPayment(30.5, d);
  c->NextIteration();
  c->SendAnswer(u"4111111111111111", kAcaoRespondida);
  c->NextIteration();
  c->SendAnswer(u"123", kAcaoRespondida);
  c->NextIteration();
  c->StartCancellation(u"senha", u"00000000042");
  auto req = t.CreateRequisicaoInformacaoPinpad();
  req->SetDataKind(1);
  EXPECT_EQ(c->ReadPinPad(req), u"12345678909");
  c->ConfirmPayments();
  EXPECT_THROW(c->UndoPayments(), EComError);

  // The wrapped provider got the real values.
  EXPECT_EQ(p.CallsOf("StartCreditPayment")[0], "StartCreditPayment(30.5,enabled=1,financing=2,count=3,order=CEF)");
  EXPECT_EQ(p.CallsOf("SendAnswer")[0], "SendAnswer(4111111111111111,1)");
  EXPECT_EQ(p.CallsOf("ApplySettings")[0], "ApplySettings(showOwnMessages=1)");

  const std::string texto = host.Read(arquivo);
  // None of the secrets may appear anywhere in the raw text: the card, the key, the security code,
  // the cancellation password, and the PIN-pad result.
  for (const char* segredo : {"4111111111111111", "chave-secreta", "\"123\"", "\"senha\":\"senha\"", "12345678909"})
    EXPECT_EQ(texto.find(segredo), std::string::npos) << segredo;
  using nlohmann::json;
  // A masked value keeps its length. The 18-character key shows 14 stars and its last four
  // characters, and the 16-digit card keeps its last four. The 3-character code and the
  // 5-character password become all stars. ReadPinPad records only the data kind, not the result.
  const std::vector<json> esperado = {
      {{"chamada", "Authenticate"}, {"cnpj", "12345678000190"}, {"terminal", 2}, {"chave", "**************1234"},
       {"resultado", 0}},
      {{"chamada", "ApplySettings"}, {"exibirMensagensProprias", true}},
      {{"chamada", "StartCreditPayment"}, {"valor", 30.5}, {"parcelas", 3}, {"parcelamentoHabilitado", true},
       {"tipoFinanciamento", 2}},
      {{"chamada", "NextIteration"}, {"tipo", 4}, {"texto", "Cartao Credito Digite o Cartao"}},
      {{"chamada", "SendAnswer"}, {"resposta", "************1111"}, {"acao", 1}},
      {{"chamada", "NextIteration"}, {"tipo", 4}, {"texto", "Cartao Credito Codigo de Seguranca ?"}},
      {{"chamada", "SendAnswer"}, {"resposta", "***"}, {"acao", 1}},
      {{"chamada", "NextIteration"}, {"tipo", 2}, {"codigo", 6}, {"motivo", "Negada"}},
      {{"chamada", "StartCancellation"}, {"senha", "*****"}, {"controle", "00000000042"}},
      {{"chamada", "ReadPinPad"}, {"tipoDado", 1}},
      {{"chamada", "ConfirmPayments"}},
      {{"chamada", "UndoPayments"}, {"falha", {{"status", -5}, {"descricao", "Sem sessão"}}}},
  };
  const std::vector<json> linhas = Linhas(texto);
  ASSERT_EQ(linhas.size(), esperado.size()) << texto;
  // Comparing parsed objects ignores key order, so the raw check below is what pins the call name
  // as the first key.
  for (size_t i = 0; i < linhas.size(); ++i) EXPECT_EQ(linhas[i], esperado[i]) << i;
  // One object per line, the call's name first.
  EXPECT_EQ(texto.rfind("{\"chamada\":\"Authenticate\"", 0), 0u);
}

}  // namespace
}  // namespace vexa::sim
