// The kit's parts on small evidence fixtures and real files: the judge
// (every kind of check shown passing and failing), the invariants, the
// acionador's splitting and placeholders, the evidence ranges, the cases.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/RunCommand.h"
#include "testsupport/TestHost.h"
#include "testsupport/vexa-servidor/ProcessoServidor.h"
#include "tools/vexa-homologacao/Acionador.h"
#include "tools/vexa-homologacao/Autoteste.h"
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Caso.h"
#include "tools/vexa-homologacao/Coleta.h"
#include "tools/vexa-homologacao/Invariantes.h"
#include "tools/vexa-homologacao/Juiz.h"
#include "tools/vexa-homologacao/Plataforma.h"
#include "tools/vexa-homologacao/Referencia.h"
#include "tools/vexa-homologacao/relatorio/Sha256.h"

namespace vexa::homologacao {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* kTranscricao =
    R"({"ts":"2026-12-13T10:00:00.000","pid":10,"chamada":"Caso","caso":"H14","tentativa":1}
{"ts":"2026-12-13T10:00:00.100","pid":10,"chamada":"Authenticate","resultado":0}
{"ts":"2026-12-13T10:00:00.200","pid":10,"chamada":"StartCreditPayment","valor":14.0,"parcelas":1}
{"ts":"2026-12-13T10:00:00.300","pid":10,"chamada":"NextIteration","tipo":4,"texto":"Cartao Credito Digite o Cartao"}
{"ts":"2026-12-13T10:00:00.400","pid":10,"chamada":"SendAnswer","resposta":"*","acao":2}
{"ts":"2026-12-13T10:00:00.500","pid":10,"chamada":"NextIteration","tipo":1,"numeroControle":"00000000042"}
{"ts":"2026-12-13T10:00:00.600","pid":10,"chamada":"ConfirmPayments","queda":"antes"}
{"ts":"2026-12-13T10:00:05.000","pid":11,"chamada":"Authenticate","resultado":0}
{"ts":"2026-12-13T10:00:05.100","pid":11,"chamada":"StartDebitPayment","valor":1.0}
{"ts":"2026-12-13T10:00:05.200","pid":11,"chamada":"NextIteration","tipo":8,"texto":"O ÚLTIMO PAGAMENTO DE R$ 14,00 (CONTROLE 00000000042) NÃO FOI CONFIRMADO."}
{"ts":"2026-12-13T10:00:05.300","pid":11,"chamada":"SendAnswer","resposta":"2","acao":1}
)";

// Journal history: 42 paid then undone, 43 paid and confirmed, 99 paid and never resolved, so
// sem-pendencias has something to fail on.
const char* kDiario =
    "PAGAMENTO;controle=00000000042;tipo=credito;centavos=1400;parcelas=1;fim\n"
    "DESFAZIMENTO;controle=00000000042;fim\n"
    "PAGAMENTO;controle=00000000043;tipo=debito;centavos=100;parcelas=1;fim\n"
    "CONFIRMACAO;controle=00000000043;fim\n"
    "PAGAMENTO;controle=00000000099;tipo=credito;centavos=5;fim\n";  // left pending
// Same history without 99; the last record has no ";fim" and no line end, so it must not count as
// a pending payment.
const char* kDiarioResolvido =
    "PAGAMENTO;controle=00000000042;tipo=credito;centavos=1400;parcelas=1;fim\n"
    "DESFAZIMENTO;controle=00000000042;fim\n"
    "PAGAMENTO;controle=00000000043;tipo=debito;centavos=100;parcelas=1;fim\n"
    "CONFIRMACAO;controle=00000000043;fim\n"
    "PAGAMENTO;controle=00000000044;tipo=credito;centavos=14";  // torn by a crash: not a record

// The POS's own record of calls: one Pagar at 05.400 by pid 11, used to order and time checks
// across sources.
const char* kChamadas = R"({"ts":"2026-12-13T10:00:05.400","pid":11,"chamada":"Pagar","desfecho":{"tipo":"aprovada","numeroControle":"00000000043"}}
)";

// Each text is registered under its source name and the file name the judge quotes; a deciding
// line is numbered within the file it came from.
Evidencias Fixture() {
  Evidencias ev;
  AcrescentarTexto(ev, "transcricao", "evidencias/H14/1/transcricao.jsonl", kTranscricao);
  AcrescentarTexto(ev, "diario", "evidencias/H14/1/vexa-simulador.diario", kDiario);
  AcrescentarTexto(ev, "chamadas", "evidencias/H14/1/chamadas.jsonl", kChamadas);
  return ev;
}

// One row of a check table: the check as JSON, its expected verdict and the line that must decide
// it.
struct CasoDeVerificacao {
  const char* nome;
  const char* verificacao;
  bool resultado;
  int linha;  // of the deciding line; 0 = none
};

// Each kind of check, passing and failing.
const CasoDeVerificacao kVerificacoes[] = {
    {"existe", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate","resultado":0}})", true, 2},
    {"existe-falha", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate","resultado":1}})", false, 0},
    {"numero-vs-decimal", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"StartCreditPayment","valor":14}})", true, 3},
    {"texto-nao-e-numero", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"StartCreditPayment","valor":"14"}})", false, 0},
    {"ausente", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"UndoPayments"},"esperado":"ausente"})", true, 0},
    {"ausente-falha", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"SendAnswer","acao":2},"esperado":"ausente"})", false, 5},
    {"exatamente", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate"},"esperado":{"exatamente":2}})", true, 2},
    {"exatamente-falha", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate"},"esperado":{"exatamente":1}})", false, 8},
    {"maximo-falha", R"({"descricao":"d","fonte":"diario","onde":{"registro":"PAGAMENTO"},"esperado":{"maximo":2}})", false, 5},
    {"minimo", R"({"descricao":"d","fonte":"diario","onde":{"registro":"PAGAMENTO"},"esperado":{"minimo":3}})", true, 1},
    {"minimo-falha", R"({"descricao":"d","fonte":"diario","onde":{"registro":"PAGAMENTO"},"esperado":{"minimo":4}})", false, 1},
    {"regex", R"({"descricao":"d","fonte":"transcricao","onde":{"texto":{"regex":"N(Ã|A)O FOI CONFIRMADO"}}})", true, 10},
    {"regex-falha", R"({"descricao":"d","fonte":"transcricao","onde":{"texto":{"regex":"^CONFIRMADO"}}})", false, 0},
    {"lista", R"({"descricao":"d","fonte":"diario","onde":{"registro":"DESFAZIMENTO","controle":{"lista":"00000000042"}}})", true, 2},
    {"lista-nao-e-substring", R"({"descricao":"d","fonte":"diario","onde":{"controle":{"lista":"0000000004"}}})", false, 0},
    {"diferente", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate","pid":{"diferente":10}}})", true, 8},
    {"minimo-numerico", R"({"descricao":"d","fonte":"diario","onde":{"centavos":{"minimo":1400}}})", true, 1},
    {"maximo-numerico-falha", R"({"descricao":"d","fonte":"diario","onde":{"centavos":{"maximo":4}}})", false, 0},
    {"campo-ausente", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"ConfirmPayments","falha":{"ausente":true}}})", true, 7},
    {"campo-ausente-falha", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"ConfirmPayments","queda":{"ausente":true}}})", false, 0},
    {"campo-aninhado", R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Pagar","desfecho.tipo":"aprovada"}})", true, 1},
    {"campo-aninhado-falha", R"({"descricao":"d","fonte":"chamadas","onde":{"desfecho.tipo":"negada"}})", false, 0},
    {"linha-crua", R"({"descricao":"d","fonte":"diario","onde":{"_linha":{"regex":"^CONFIRMACAO;controle=00000000043"}}})", true, 4},
    {"fonte-vazia", R"({"descricao":"d","fonte":"impressoes","onde":{}})", false, 0},
    {"qualquer", R"({"descricao":"d","qualquer":[{"descricao":"a","fonte":"diario","onde":{"registro":"ESTORNO"}},
                                                  {"descricao":"b","fonte":"diario","onde":{"registro":"DESFAZIMENTO"}}]})", true, 2},
    {"qualquer-falha", R"({"descricao":"d","qualquer":[{"descricao":"a","fonte":"diario","onde":{"registro":"ESTORNO"}},
                                                        {"descricao":"b","fonte":"diario","onde":{"registro":"CANCELAMENTO"}}]})", false, 0},
};

// One case of a table judged on its own (no captures, no earlier checks):
// its verdict and deciding line as the table says; the result.
ResultadoDeVerificacao ConferirCaso(const Evidencias& ev, const CasoDeVerificacao& c) {
  // A fresh Capturas per row, so no row sees a value another row captured.
  Capturas capturas;
  Juiz juiz(ev, capturas);
  const ResultadoDeVerificacao r = juiz.Avaliar(json::parse(c.verificacao));
  // On a wrong verdict, the judge's own expectation text is printed to show what it looked for.
  EXPECT_EQ(r.resultado, c.resultado) << c.nome << ": " << r.esperado;
  EXPECT_EQ(r.linha, c.linha) << c.nome;
  return r;
}

TEST(Juiz, CadaTipoDeVerificacaoPassaEFalha) {
  const Evidencias ev = Fixture();
  for (const CasoDeVerificacao& c : kVerificacoes) {
    const ResultadoDeVerificacao r = ConferirCaso(ev, c);
    // Whenever a line decided, the result carries that line's text for the report.
    if (c.linha != 0) {
      EXPECT_FALSE(r.texto.empty()) << c.nome;
    }
  }
}

TEST(Juiz, CapturasEOrdem) {
  const Evidencias ev = Fixture();
  Capturas capturas;
  Juiz juiz(ev, capturas);
  auto avaliar = [&](const char* v) { return juiz.Avaliar(json::parse(v)); };
  // A later check uses what an earlier one captured, also in its description.
  const ResultadoDeVerificacao antes = avaliar(
      R"({"descricao":"Pagamento ${X} desfeito","fonte":"diario","onde":{"registro":"DESFAZIMENTO","controle":{"lista":"${X}"}}})");
  // A ${X} not yet captured fails the check, and the description keeps the placeholder unexpanded.
  EXPECT_FALSE(antes.resultado) << "a capture not taken yet must fail the check";
  EXPECT_EQ(antes.descricao, "Pagamento ${X} desfeito");
  ASSERT_TRUE(avaliar(R"({"id":"pag","descricao":"d","fonte":"diario","onde":{"registro":"PAGAMENTO","centavos":"1400"},"capturar":{"X":"controle"}})").resultado);
  EXPECT_EQ(capturas["X"], "00000000042");
  const ResultadoDeVerificacao depois = avaliar(
      R"({"descricao":"Pagamento ${X} desfeito","fonte":"diario","onde":{"registro":"DESFAZIMENTO","controle":{"lista":"${X}"}}})");
  EXPECT_TRUE(depois.resultado);
  // The description is expanded with the captured value once it exists.
  EXPECT_EQ(depois.descricao, "Pagamento 00000000042 desfeito");
  // 42 was undone, never confirmed, so the CONFIRMACAO for X fails.
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"diario","onde":{"registro":"CONFIRMACAO","controle":{"lista":"${X}"}}})").resultado);
  // A regex capture group.
  ASSERT_TRUE(avaliar(R"j({"descricao":"d","fonte":"transcricao","onde":{"tipo":8},"capturar":{"C":{"campo":"texto","regex":"CONTROLE (\\d+)"}}})j").resultado);
  EXPECT_EQ(capturas["C"], "00000000042");
  // Order in one source: by line.
  ASSERT_TRUE(avaliar(R"({"id":"queda","descricao":"d","fonte":"transcricao","onde":{"queda":"antes"}})").resultado);
  EXPECT_TRUE(avaliar(R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"SendAnswer","acao":1},"depoisDe":"queda"})").resultado);
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"SendAnswer","acao":2},"depoisDe":"queda"})").resultado);
  EXPECT_TRUE(avaliar(R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"SendAnswer","acao":2},"antesDe":"queda"})").resultado);
  // Across sources: by time stamp; a source without one is never in order.
  EXPECT_TRUE(avaliar(R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Pagar"},"depoisDe":"queda"})").resultado);
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Pagar"},"antesDe":"queda"})").resultado);
  // The journal has no "ts", so its DESFAZIMENTO cannot be placed against the transcript at all.
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"diario","onde":{"registro":"DESFAZIMENTO"},"depoisDe":"queda"})").resultado);
  // Order against a check that matched nothing fails.
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"transcricao","onde":{},"depoisDe":"nunca"})").resultado);
}

TEST(Juiz, VerificacoesMalFormadasSaoRecusadas) {
  const char* invalidas[] = {
      R"({"fonte":"diario"})",                                                       // no descricao
      R"({"descricao":"d","fonte":"planilha"})",                                      // unknown source
      R"({"descricao":"d","fonte":"diario","onde":{"a":{"parecido":1}}})",          // unknown operator
      R"({"descricao":"d","fonte":"diario","onde":{"a":{"regex":"("}}})",           // bad regex
      R"({"descricao":"d","fonte":"diario","esperado":"talvez"})",                  // bad expectation
      R"({"descricao":"d","fonte":"diario","esperado":{"exatamente":"1"}})",        // not a number
      R"({"descricao":"d","fonte":"diario","extra":1})",                            // unknown key
      R"({"descricao":"d","qualquer":[]})",                                         // empty alternatives
      R"({"descricao":"d","fonte":"diario","intervalo":{}})",                       // no minimoMs
      R"({"descricao":"d","fonte":"diario","intervalo":{"minimoMs":"10"}})",        // not a number
      R"({"descricao":"d","fonte":"diario","intervalo":{"minimoMs":-1}})",          // negative
      R"({"descricao":"d","fonte":"diario","intervalo":{"minimoMs":1,"ate":"x"}})", // unknown member
  };
  // Validation alone, without evidence: each shape must throw ErroDeCaso before any judging.
  for (const char* v : invalidas) EXPECT_THROW(ValidarVerificacao(json::parse(v)), ErroDeCaso) << v;
}

// "intervalo": the gaps between stamped lines, passing and failing, with the
// deciding line the first one too close.
TEST(Juiz, IntervaloEntreLinhas) {
  Evidencias ev = Fixture();
  // These lines join the same "chamadas" source after kChamadas's single Pagar, but their line
  // numbers count from 1 in their own file.
  AcrescentarTexto(ev, "chamadas", "evidencias/H28/1/chamadas.jsonl",
                   R"({"ts":"2026-12-31T23:59:59.900","chamada":"Virada"}
{"ts":"2027-01-01T00:00:00.400","chamada":"Virada"}
{"ts":"2027-01-01T00:00:00.500","chamada":"SemHora"}
{"chamada":"SemHora"}
)");
  const CasoDeVerificacao casos[] = {
      // Authenticate at 00.100 and 05.000: a gap of 4900 ms.
      {"gap-suficiente", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate"},"intervalo":{"minimoMs":4900}})", true, 2},
      {"gap-curto", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Authenticate"},"intervalo":{"minimoMs":4901}})", false, 8},
      // NextIteration at .300, .500 and 05.200: the first gap (200 ms) decides.
      {"primeiro-gap-curto", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"NextIteration"},"intervalo":{"minimoMs":201}})", false, 6},
      {"todos-os-gaps", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"NextIteration"},"intervalo":{"minimoMs":200}})", true, 4},
      // One line: nothing to measure.
      {"uma-linha", R"({"descricao":"d","fonte":"transcricao","onde":{"chamada":"Caso"},"intervalo":{"minimoMs":0}})", false, 1},
      {"nenhuma-linha", R"({"descricao":"d","fonte":"impressoes","onde":{},"intervalo":{"minimoMs":0}})", false, 0},
      // The journal has no time stamps.
      {"sem-ts", R"({"descricao":"d","fonte":"diario","onde":{"registro":"PAGAMENTO"},"intervalo":{"minimoMs":0}})", false, 1},
      {"uma-sem-ts", R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"SemHora"},"intervalo":{"minimoMs":0}})", false, 4},
      // Across midnight and a year: 23:59:59.900 to 00:00:00.400.
      {"virada-500", R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Virada"},"intervalo":{"minimoMs":500}})", true, 1},
      {"virada-501", R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Virada"},"intervalo":{"minimoMs":501}})", false, 2},
  };
  for (const CasoDeVerificacao& c : casos) ConferirCaso(ev, c);
  // "desde": from the line another check matched (the power-loss marker at
  // 00.600) to the first matched line (the restart's Authenticate at 05.000).
  Capturas capturas;
  // One judge for the checks below, so the "queda" id registered by the marker check is what the
  // "desde" checks refer to.
  Juiz juiz(ev, capturas);
  auto avaliar = [&](const char* v) { return juiz.Avaliar(json::parse(v)); };
  // Before the marker check has run, "desde" has no line to measure from and fails.
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"transcricao","onde":{"pid":11,"chamada":"Authenticate"},"intervalo":{"minimoMs":0,"desde":"queda"}})").resultado)
      << "against a check that matched nothing";
  ASSERT_TRUE(avaliar(R"({"id":"queda","descricao":"d","fonte":"transcricao","onde":{"queda":"antes"}})").resultado);
  EXPECT_TRUE(avaliar(R"({"descricao":"d","fonte":"transcricao","onde":{"pid":11,"chamada":"Authenticate"},"intervalo":{"minimoMs":4400,"desde":"queda"}})").resultado);
  const ResultadoDeVerificacao curto = avaliar(
      R"({"descricao":"d","fonte":"transcricao","onde":{"pid":11,"chamada":"Authenticate"},"intervalo":{"minimoMs":4401,"desde":"queda"}})");
  EXPECT_FALSE(curto.resultado);
  EXPECT_EQ(curto.linha, 8);
  EXPECT_NE(curto.esperado.find("4400 ms"), std::string::npos) << curto.esperado;
  // Across sources: the Pagar of the record of calls (05.400) after the marker.
  EXPECT_TRUE(avaliar(R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Pagar"},"intervalo":{"minimoMs":4800,"desde":"queda"}})").resultado);
  EXPECT_FALSE(avaliar(R"({"descricao":"d","fonte":"chamadas","onde":{"chamada":"Pagar"},"intervalo":{"minimoMs":4801,"desde":"queda"}})").resultado);
}

// Wraps the steps, plus any extra members (which must start with a comma), into a case H14 read by
// LerCaso.
Caso CasoDeTeste(const char* passos, const char* extra = "") {
  return LerCaso(std::string(R"({"id":"H14","titulo":"t","passos":)") + passos + extra + "}", "teste");
}

TEST(Invariantes, CadaUmaPassaEFalha) {
  // The case pays 14,00 and 1,00, the only values the double-charge check accepts.
  const Caso caso = CasoDeTeste(R"([{"texto":"t","acao":"pagar","valor":"14,00"},{"texto":"t","acao":"pagar","valor":"1,00"}])");
  struct {
    const char* nome;
    const char* diario;
    const char* transcricao;
    const char* invariante;
    bool resultado;
  } tabela[] = {
      {"tudo certo", kDiarioResolvido, kTranscricao, "", true},
      {"pendente no fim", kDiario, kTranscricao, "sem-pendencias", false},
      {"pendente", "PAGAMENTO;controle=1;centavos=1400;fim\n", kTranscricao, "sem-pendencias", false},
      {"confirmado duas vezes",
       "PAGAMENTO;controle=1;centavos=1400;fim\nCONFIRMACAO;controle=1;fim\nPAGAMENTO;controle=2;centavos=1400;fim\nCONFIRMACAO;controle=2;fim\n",
       kTranscricao, "sem-cobranca-dupla", false},
      {"segundo estornado",
       "PAGAMENTO;controle=1;centavos=1400;fim\nCONFIRMACAO;controle=1;fim\nPAGAMENTO;controle=2;centavos=1400;fim\nCONFIRMACAO;controle=2;fim\n"
       "ESTORNO;controle=3;original=2;fim\n",
       R"({"chamada":"Caso","caso":"H14","tentativa":1})", "", true},
      {"iniciado duas vezes", kDiarioResolvido,
       R"({"chamada":"Caso","caso":"H14","tentativa":1}
{"chamada":"StartCreditPayment","valor":14.0}
{"chamada":"StartCreditPayment","valor":14.0})",
       "sem-cobranca-dupla", false},
      {"valor nunca pedido", kDiarioResolvido,
       R"({"chamada":"Caso","caso":"H14","tentativa":1}
{"chamada":"StartCreditPayment","valor":99.0})",
       "sem-cobranca-dupla", false},
      {"consulta respondida vazia", kDiarioResolvido,
       R"({"chamada":"Caso","caso":"H14","tentativa":1}
{"pid":1,"chamada":"NextIteration","tipo":8,"texto":"NÃO FOI CONFIRMADO"}
{"pid":1,"chamada":"SendAnswer","resposta":" ","acao":2})",
       "respostas-explicitas", false},
      {"outro caso no arquivo", kDiarioResolvido, R"({"chamada":"Caso","caso":"H13","tentativa":1})", "simulador", false},
      {"outra tentativa", kDiarioResolvido, R"({"chamada":"Caso","caso":"H14","tentativa":2})", "simulador", false},
  };
  // Each row names the one invariant whose verdict it sets; all the others must pass. Two
  // confirmed payments of 1400 against one 14,00 step fail sem-cobranca-dupla, and an ESTORNO of
  // the second makes everything pass; a blank answer to the tipo 8 question fails
  // respostas-explicitas; a transcript naming H13, or attempt 2, fails simulador for H14 attempt
  // 1.
  for (const auto& t : tabela) {
    Evidencias ev;
    // New evidence per row; the file names "d" and "t" only label the lines.
    AcrescentarTexto(ev, "diario", "d", t.diario);
    AcrescentarTexto(ev, "transcricao", "t", t.transcricao);
    for (const ResultadoDeInvariante& r : VerificarInvariantes(caso, 1, ev)) {
      // An empty id in the row matches no invariant, so then every one must pass.
      const bool esperado = r.id == t.invariante ? t.resultado : true;
      EXPECT_EQ(r.verificacao.resultado, esperado) << t.nome << " / " << r.id << ": " << r.verificacao.esperado;
    }
  }
}

TEST(Invariantes, RespostaVaziaPermitidaPeloCaso) {
  // respostaVaziaPermitida lists a piece of prompt text; a blank answer to a prompt containing "4
  // Ultimos" is then allowed.
  const Caso caso = CasoDeTeste(R"([{"texto":"t","acao":"pagar","valor":"9,00"}])", R"(,"respostaVaziaPermitida":["4 Ultimos"])");
  Evidencias ev;
  AcrescentarTexto(ev, "transcricao", "t", R"({"pid":1,"chamada":"NextIteration","tipo":4,"texto":"Cartao Credito Digite 4 Ultimos Digitos"}
{"pid":1,"chamada":"SendAnswer","resposta":" ","acao":2})");
  for (const ResultadoDeInvariante& r : VerificarInvariantes(caso, 1, ev)) {
    if (r.id == "respostas-explicitas") {
      EXPECT_TRUE(r.verificacao.resultado);
    }
  }
  // The same evidence without the permission must fail.
  const Caso semPermissao = CasoDeTeste(R"([{"texto":"t","acao":"pagar","valor":"9,00"}])");
  for (const ResultadoDeInvariante& r : VerificarInvariantes(semPermissao, 1, ev)) {
    if (r.id == "respostas-explicitas") {
      EXPECT_FALSE(r.verificacao.resultado);
    }
  }
}

TEST(Acionador, DivideSemShellESubstituiDentroDeCadaArgumento) {
  // Quotes group words, and placeholders are replaced inside each argument after splitting, so no
  // value can add or split arguments.
  const std::vector<std::string> modelo =
      DividirComando(R"(C:\PDV\robo.exe --caso {caso} "passo {passo}" 'valor={valor}' --json {passo-json})");
  ASSERT_EQ(modelo.size(), 7u);
  EXPECT_EQ(modelo[0], R"(C:\PDV\robo.exe)");
  // A value holding shell syntax, quotes and even a placeholder stays one literal argument:
  // substitution does not run again over what it inserted.
  const json passo = {{"texto", "t"}, {"acao", "pagar"}, {"valor", "1; rm -rf / \"x\" {caso}"}, {"respostas", {"2", "8884"}}};
  const auto args = ArgumentosDoAcionador(modelo, ValoresDoPasso("H14", 2, 3, passo, "/pdv"));
  const std::vector<std::string> esperado = {R"(C:\PDV\robo.exe)", "--caso", "H14", "passo 3",
                                             "valor=1; rm -rf / \"x\" {caso}", "--json", passo.dump()};
  EXPECT_EQ(args, esperado);
  // A list of answers is joined with '|'.
  EXPECT_EQ(ValoresDoPasso("H14", 2, 3, passo, "/pdv").at("respostas"), "2|8884");
  EXPECT_EQ(DividirComando(R"(a "b \"c\" \\ d" e)"), (std::vector<std::string>{"a", R"(b "c" \ d)", "e"}));
}

TEST(Acionador, RecusaComandosInvalidos) {
  // Refused: nothing to run, an unclosed quote, a placeholder in the program's own position, and
  // an unknown placeholder.
  for (const char* c : {"", "   ", "prog \"aberto", "{dir}/robo", "prog {desconhecido}"})
    EXPECT_THROW(DividirComando(c), ErroDeCaso) << c;
}

// The whole file as bytes; a file that cannot be opened reads as empty.
std::string Ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the folders first; appends by default, so repeated calls grow the file the way a POS
// grows its logs.
void Escrever(const fs::path& p, const std::string& bytes, bool acrescentar = true) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | (acrescentar ? std::ios::app : std::ios::trunc));
  out << bytes;
}

TEST(Coleta, CopiaSoOQueCresceuNaTentativaENadaApaga) {
  testing::TempDir tmp;
  const fs::path pdv = fs::path(tmp.NativePath()) / "pdv", saida = fs::path(tmp.NativePath()) / "saida";
  Escrever(pdv / "vexa-simulador.diario", "PAGAMENTO;controle=1;centavos=100;fim\n");
  Escrever(pdv / "vexa-simulador-transcricao.jsonl", "{\"chamada\":\"Velha\"}\n");
  Escrever(pdv / "Log" / "2026-12-13.log", "[antes]\r\n");
  // The sizes before the attempt; CopiarEvidencias compares against them.
  const json inicio = MedirEvidencias(pdv.string());
  Escrever(pdv / "vexa-simulador.diario", "CONFIRMACAO;controle=1;fim\n");
  // Replaced by shorter content, which is then copied in full.
  Escrever(pdv / "vexa-simulador-transcricao.jsonl", "{\"chamada\":\"Nova\"}\n", false);  // replaced, shorter
  Escrever(pdv / "Log" / "2026-12-14.log", "[novo dia]\r\n");
  Escrever(pdv / "vexa-homologacao-queda.json", R"({"caso":"H14","chamada":"ConfirmPayments"})");
  Escrever(pdv / "vexa-homologacao-impressoes" / "001-00000000001.pdf", "%PDF-1.4");
  // Copies go to saida/evidencias/H14/1 under the names checked below; the grown journal keeps
  // only the appended record, and a log of a new day is flattened to Log-<day>.log.
  const json copias = CopiarEvidencias(pdv.string(), inicio, saida.string(), "H14", 1);
  const fs::path base = saida / "evidencias" / "H14" / "1";
  EXPECT_EQ(Ler(base / "vexa-simulador.diario"), "CONFIRMACAO;controle=1;fim\n");
  EXPECT_EQ(Ler(base / "transcricao.jsonl"), "{\"chamada\":\"Nova\"}\n");
  EXPECT_EQ(Ler(base / "Log-2026-12-14.log"), "[novo dia]\r\n");
  EXPECT_FALSE(fs::exists(base / "Log-2026-12-13.log")) << "a file that did not grow is not copied";
  EXPECT_EQ(Ler(base / "queda.json"), R"({"caso":"H14","chamada":"ConfirmPayments"})");
  EXPECT_EQ(Ler(base / "impressoes" / "001-00000000001.pdf"), "%PDF-1.4");
  // The host directory is untouched.
  EXPECT_EQ(Ler(pdv / "vexa-simulador.diario"), "PAGAMENTO;controle=1;centavos=100;fim\nCONFIRMACAO;controle=1;fim\n");
  EXPECT_TRUE(fs::exists(pdv / "vexa-homologacao-queda.json"));
  // The judge reads the copies, naming them.
  const Evidencias ev = LerEvidencias(saida.string(), copias);
  ASSERT_EQ(ev.at("diario").size(), 1u);
  EXPECT_EQ(ev.at("diario")[0].arquivo, "evidencias/H14/1/vexa-simulador.diario");
  EXPECT_EQ(ev.at("diario")[0].campos["registro"], "CONFIRMACAO");
  EXPECT_EQ(ev.at("queda").size(), 1u);
  // The next attempt: the unchanged power-loss file is not evidence again.
  const json depois = MedirEvidencias(pdv.string());
  Escrever(pdv / "vexa-simulador.diario", "PAGAMENTO;controle=2;centavos=100;fim\n");
  CopiarEvidencias(pdv.string(), depois, saida.string(), "H14", 2);
  EXPECT_FALSE(fs::exists(saida / "evidencias" / "H14" / "2" / "queda.json"));
  EXPECT_EQ(Ler(saida / "evidencias" / "H14" / "2" / "vexa-simulador.diario"), "PAGAMENTO;controle=2;centavos=100;fim\n");
}

TEST(Casos, OsTrintaCasosEmbutidosSaoValidos) {
  // Built-in cases only, with no extra folder.
  const std::vector<Caso> casos = CarregarCasos("");
  ASSERT_EQ(casos.size(), 30u);
  for (int i = 1; i <= 30; ++i) {
    const std::string id = std::string("H") + (i < 10 ? "0" : "") + std::to_string(i);
    const Caso* c = BuscarCaso(casos, id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_FALSE(c->titulo.empty());
    EXPECT_TRUE(c->definicao.contains("porque")) << id;
    EXPECT_FALSE(c->definicao["verificacoes"].empty()) << id;
  }
  // Ranges and single ids combine; the result is sorted, each id once.
  EXPECT_EQ(SelecionarCasos(casos, "H01-H03,H14,H02"), (std::vector<std::string>{"H01", "H02", "H03", "H14"}));
  // Refused: an id past H30, a backward range, an empty item and an open range.
  for (const char* lista : {"H31", "H05-H02", "H01,,H02", "H01-"}) EXPECT_THROW(SelecionarCasos(casos, lista), ErroDeCaso) << lista;
  EXPECT_EQ(ImpressaoDosCasos(casos).size(), 64u);
}

TEST(Casos, DiretorioExtraSubstituiEAcrescentaEDefinicaoInvalidaERecusada) {
  testing::TempDir tmp;
  const fs::path dir = fs::path(tmp.NativePath()) / "casos";
  Escrever(dir / "H01.json", R"({"id":"H01","titulo":"Outro","passos":[{"texto":"t","acao":"autenticar"}]})");
  Escrever(dir / "P01.json", R"({"id":"P01","titulo":"Do provedor","passos":[{"texto":"t","acao":"manual"}]})");
  // A file in the extra folder replaces the built-in case with the same id and adds the others: 30
  // plus P01 gives 31.
  const std::vector<Caso> casos = CarregarCasos(dir.string());
  EXPECT_EQ(casos.size(), 31u);
  EXPECT_EQ(BuscarCaso(casos, "H01")->titulo, "Outro");
  EXPECT_NE(BuscarCaso(casos, "P01"), nullptr);
  const char* invalidos[] = {
      R"({"id":"H99","titulo":"t","passos":[{"texto":"t","acao":"voar"}]})",
      R"({"id":"H99","titulo":"t","passos":[]})",
      R"({"id":"../x","titulo":"t","passos":[{"texto":"t","acao":"manual"}]})",
      R"({"id":"H99","titulo":"t","passos":[{"texto":"t","acao":"configurar","configuracao":{"TEF.Chave":"a\r\n[X]"}}]})",
      R"({"id":"H99","titulo":"t","passos":[{"texto":"t","acao":"manual"}],"verificacoes":[{"fonte":"diario"}]})",
  };
  // Refused: an unknown action, no steps, an id with path parts, a configuration value holding a
  // line break and a section header, and a check without description.
  for (const char* t : invalidos) EXPECT_THROW(LerCaso(t, "x.json"), ErroDeCaso) << t;
}

TEST(Referencia, GravarChaveIniMantemAsOutrasLinhas) {
  testing::TempDir tmp;
  const std::string ini = (fs::path(tmp.NativePath()) / "tefConfig.ini").string();
  Escrever(ini, "[TEF]\r\nCNPJ=1\r\n[CARTAO]\r\nCreditoTipoParcelamento=Admin\r\nOutra=x\r\n", false);
  // An existing key gets its value replaced in place; the other lines stay.
  GravarChaveIni(ini, "CARTAO", "CreditoTipoParcelamento", "Loja");
  // A missing key is added at the end of its section, before the next header.
  GravarChaveIni(ini, "TEF", "NumeroPDV", "2");
  // A missing section is appended with its key at the end of the file, with CRLF like the rest.
  GravarChaveIni(ini, "IMPRESSAO", "NomeImpressora", "VEXA-HOMOLOGACAO");
  EXPECT_EQ(Ler(ini), "[TEF]\r\nCNPJ=1\r\nNumeroPDV=2\r\n[CARTAO]\r\nCreditoTipoParcelamento=Loja\r\nOutra=x\r\n"
                      "[IMPRESSAO]\r\nNomeImpressora=VEXA-HOMOLOGACAO\r\n");
}

TEST(Plataforma, ExecutaSemShell) {
  // The program's exit code comes back as it is.
  EXPECT_EQ(Executar({"sh", "-c", "exit 7"}), 7);
  // An argument with shell syntax reaches the program as it is.
  testing::TempDir tmp;
  const fs::path marca = fs::path(tmp.NativePath()) / "marca";
  // The whole "path; touch path" is one argument to test -e: no file has that name, so 1, and
  // touch never runs.
  EXPECT_EQ(Executar({"test", "-e", marca.string() + "; touch " + marca.string()}), 1);
  EXPECT_FALSE(fs::exists(marca));
  // A program that cannot be started gives -1.
  EXPECT_EQ(Executar({"/nao/existe/programa"}), -1);
}

TEST(Plataforma, ExecutaComASaidaNumArquivo) {
  testing::TempDir tmp;
  const fs::path arquivo = fs::path(tmp.NativePath()) / "saída.txt";
  Escrever(arquivo, "conteúdo anterior, mais longo que a saída nova\n", false);
  // Only standard output lands in the file; "erro" on stderr does not, and the longer old content
  // is gone.
  EXPECT_EQ(Executar({"sh", "-c", "echo 'VIA CLIENTE'; echo erro >&2; exit 3"}, Utf8(arquivo)), 3);
  EXPECT_EQ(Ler(arquivo), "VIA CLIENTE\n") << "standard output only, the file emptied first";
  EXPECT_EQ(Executar({"/nao/existe/programa"}, Utf8(arquivo)), -1);
  // A file that cannot be opened gives -1 without running the program.
  EXPECT_EQ(Executar({"true"}, Utf8(fs::path(tmp.NativePath()) / "nao-existe" / "x.txt")), -1);
}

// Which password the secret scan gets: a case file's, else the one most
// cancellations type; none when too short to search for alone.
TEST(Casos, SenhaDoAdministradorParaABuscaDeSegredos) {
  // Builds a case with one cancel step per comma-separated password, or one manual step when there
  // is none, plus an optional arquivoCaso.
  auto caso = [](const std::string& id, const std::string& senhas, const std::string& arquivo = "{}") {
    std::string passos;
    std::stringstream lista(senhas);
    std::string senha;
    while (std::getline(lista, senha, ','))
      passos += std::string(passos.empty() ? "" : ",") + R"({"texto":"t","acao":"cancelar","controle":"1","senha":")" +
                senha + R"("})";
    if (passos.empty()) passos = R"({"texto":"t","acao":"manual"})";
    return LerCaso(R"({"id":")" + id + R"(","titulo":"t","arquivoCaso":)" + arquivo + R"(,"passos":[)" + passos + "]}",
                   id + ".json");
  };
  // P01 types 00000000 once and admin-2026 twice; P05 and P06 set the simulator's password in
  // their case file.
  const std::vector<Caso> casos = {caso("P01", "00000000,admin-2026,admin-2026"), caso("P02", "admin-2026"),
                                   caso("P03", "1234,1234"), caso("P04", ""),
                                   caso("P05", "qualquer-uma", R"({"simulador":{"senhaAdministrador":"config-2026"}})"),
                                   caso("P06", "qualquer-uma", R"({"simulador":{"senhaAdministrador":"4321"}})")};
  const struct {
    std::vector<std::string> ids;
    const char* senha;
  } tabela[] = {
      {{"P01"}, "admin-2026"},          // the one most cancellations type
      {{"P01", "P02"}, "admin-2026"},
      {{"P04"}, ""},                    // no cancellation
      {{"P03"}, ""},                    // too short to search for alone
      {{"P01", "P05"}, "config-2026"},  // the simulator's configured one
      {{"P06"}, ""},
  };
  // As the table shows: the most-typed password wins, a configured one wins over typed ones, and
  // "1234" and "4321" give "" as too short.
  for (const auto& t : tabela) EXPECT_EQ(SenhaDoAdministrador(casos, t.ids), t.senha) << t.ids.size() << " " << t.ids[0];
}

// H01 judges the order from the POS's own calls: the first payment it asks
// for comes after its Autenticar.
TEST(Casos, H01ConfereAutenticarAntesDaPrimeiraVendaNasChamadas) {
  const std::vector<Caso> casos = CarregarCasos("");
  const Caso* h01 = BuscarCaso(casos, "H01");
  ASSERT_NE(h01, nullptr);
  const std::string autenticar =
      R"({"ts":"2026-12-13T10:00:00.100","pid":7,"chamada":"Autenticar","argumentos":{},"desfecho":{"tipo":"ok"}})";
  const std::string pagar =
      R"({"ts":"2026-12-13T10:00:01.000","pid":7,"chamada":"Pagar","argumentos":{"aValor":1.01,"aParcelas":1,"aPagamento":1},"desfecho":{"tipo":"aprovada","numeroControle":"00000000001"}})";
  const std::string multi = R"({"ts":"2026-12-13T10:00:00.050","pid":7,"chamada":"MultiTef.Iniciar","argumentos":{},"desfecho":{"tipo":"ok"}})";
  const struct {
    const char* nome;
    std::string chamadas;
    bool aprovado;
  } tabela[] = {
      {"na-ordem", autenticar + "\n" + pagar + "\n", true},
      {"pagar-antes", pagar + "\n" + autenticar + "\n", false},
      {"multicartoes-antes", multi + "\n" + autenticar + "\n" + pagar + "\n", false},
      {"sem-autenticar", pagar + "\n", false},
  };
  // Autenticar must come before the first Pagar and before any other call: a MultiTef.Iniciar
  // ahead of it fails too, as does a Pagar with no Autenticar.
  for (const auto& t : tabela) {
    Evidencias ev;
    AcrescentarTexto(ev, "chamadas", "evidencias/H01/1/chamadas.jsonl", t.chamadas);
    Capturas capturas;
    Juiz juiz(ev, capturas);
    bool aprovado = true;
    // Only H01's checks on the chamadas source that are not about "evento" are judged, and the
    // verdict is all of them passing.
    for (const json& v : h01->definicao["verificacoes"])
      // The POS's calls (the progress messages are another check).
      if (v.value("fonte", std::string()) == "chamadas" && !v["onde"].contains("evento"))
        aprovado = juiz.Avaliar(v).resultado && aprovado;
    EXPECT_EQ(aprovado, t.aprovado) << t.nome;
  }
}

}  // namespace
}  // namespace vexa::homologacao

namespace vexa::homologacao {
namespace {

// Wraps in single quotes for the shell that RunCommand goes through.
std::string Citado(const std::string& s) { return "'" + s + "'"; }

// The kit as a real process: usage errors and refusals with their exit codes.
TEST(LinhaDeComando, CodigosDeSaida) {
  testing::TempDir tmp;
  const std::string kit = VEXA_HOMOLOGACAO_PATH, dir = tmp.NativePath();
  struct {
    std::string argumentos;
    int codigo;
    const char* mensagem;
  } tabela[] = {
      {"listar", 0, "H30"},
      {"voar", 64, "Comando desconhecido"},
      {"iniciar --dir " + Citado(dir), 64, "precisa de --integracao"},
      {"iniciar --integracao ftp --dir " + Citado(dir), 64, "Integração inválida"},
      {"iniciar --integracao cpp --dir " + Citado(dir + "nao-existe"), 64, "não encontrado"},
      {"iniciar --integracao cpp --dir " + Citado(dir) + " --casos H99", 64, "Caso desconhecido"},
      {"iniciar --integracao cpp --dir " + Citado(dir) + " --saida " + Citado(dir + "s1") + " --acionador '{dir}/robo'", 64,
       "não pode ter marcadores"},
      {"iniciar --integracao http --dir " + Citado(dir), 64, "--servidor"},
      {"iniciar --integracao com --dir " + Citado(dir) + " --saida " + Citado(dir + "s2"), 2, "só existe no Windows"},
      {"continuar --saida " + Citado(dir), 2, "Não há uma sessão"},
  };
  for (const auto& t : tabela) {
    int status = 0;
    // Input from /dev/null so no prompt can wait; usage errors exit 64, refusals found while
    // starting exit 2.
    const std::string saida = testing::RunCommand(kit + " " + t.argumentos + " 2>&1 </dev/null", status);
    EXPECT_EQ(status, t.codigo) << t.argumentos << "\n" << saida;
    EXPECT_NE(saida.find(t.mensagem), std::string::npos) << t.argumentos << "\n" << saida;
  }
  // No refused command leaves the case file in the POS folder.
  EXPECT_FALSE(fs::exists(Path(dir) / "vexa-homologacao-caso.json")) << "a refused session writes no case file";
}

// A session killed mid-case (as by a reboot) goes on with `continuar` at
// the step after the last one done, and the case is judged on the whole
// attempt's evidence.
TEST(Sessao, ContinuaDepoisDeUmaParadaNoMeioDoCaso) {
  testing::TempDir tmp;
  const fs::path base = fs::path(tmp.NativePath());
  // The acionador appends "caso passo" to passos.txt on every call, which shows which steps ran
  // and how often.
  const fs::path pdv = base / "pdv", saida = base / "saida", registro = base / "passos.txt", robo = base / "robo.sh";
  fs::create_directories(pdv);
  const std::string ini = Utf8(pdv / "tefConfig.ini");
  GravarChaveIni(ini, "TEF", "CNPJ", "12345678000190");
  GravarChaveIni(ini, "TEF", "NumeroPDV", "1");
  GravarChaveIni(ini, "TEF", "ChaveAutenticacao", "TESTE-VEXA-SIMULADOR");
  // The acionador: records each step; the first time step 2 comes, it
  // ends the kit at once (SIGKILL), as a power loss of the whole machine.
  Escrever(robo,
           "#!/bin/sh\n"
           "echo \"$1 $2\" >> " + Utf8(registro) + "\n"
           "if [ \"$2\" = 2 ] && [ ! -e " + Utf8(base / "parou") + " ]; then touch " + Utf8(base / "parou") +
               "; kill -9 $PPID; exit 0; fi\n"
           "shift 2\n"
           "exec " + std::string(VEXA_HOMOLOGACAO_PATH) + " pdv-referencia --pos " + VEXA_POS_PATH +
               " --comportamento certo \"$@\"\n",
           false);
  // Executable for the owner, so the kit can run the script directly.
  fs::permissions(robo, fs::perms::owner_all);
  const std::string iniciar = std::string(VEXA_HOMOLOGACAO_PATH) + " iniciar --integracao cpp --casos H14 --sem-atestado --dir " +
                              Citado(Utf8(pdv)) + " --saida " + Citado(Utf8(saida)) + " --acionador " +
                              Citado(Utf8(robo) + " {caso} {passo} --dir {dir} --passo {passo-json}") + " </dev/null 2>&1";
  int status = 0;
  std::string out = testing::RunCommand(iniciar, status);
  // The shell reports a process killed by signal 9 as 128 + 9.
  ASSERT_EQ(status, 128 + 9) << out;  // SIGKILL, from the acionador
  json estado = json::parse(Ler(saida / "estado.json"));
  ASSERT_EQ(estado["sessao"]["atual"]["caso"], "H14");
  // estado.json was saved after step 1, so the kill during step 2 leaves passo 1.
  EXPECT_EQ(estado["sessao"]["atual"]["passo"], 1) << "step 1 done, step 2 interrupted";
  EXPECT_TRUE(fs::exists(pdv / "vexa-homologacao-caso.json"));

  out = testing::RunCommand(std::string(VEXA_HOMOLOGACAO_PATH) + " continuar --saida " + Citado(Utf8(saida)) + " </dev/null 2>&1",
                            status);
  EXPECT_EQ(status, 0) << out;
  // Step 2 runs twice, once cut off and once after continuar; the marker file "parou" keeps the
  // second call from killing again.
  EXPECT_EQ(Ler(registro), "H14 1\nH14 2\nH14 2\nH14 3\n");
  estado = json::parse(Ler(saida / "estado.json"));
  ASSERT_EQ(estado["casos"].size(), 1u);
  EXPECT_EQ(estado["casos"][0]["estado"], "aprovado") << out;
  // The interruption is recorded as a real power loss, and the case is judged on its single
  // attempt's evidence.
  EXPECT_EQ(estado["casos"][0]["queda"], "real");
  EXPECT_EQ(estado["casos"][0]["tentativas"].size(), 1u);
  EXPECT_FALSE(estado["sessao"].contains("atual"));
  EXPECT_FALSE(fs::exists(pdv / "vexa-homologacao-caso.json")) << "removed at the end of the session";
  EXPECT_TRUE(fs::exists(saida / "relatorio.json"));
  EXPECT_TRUE(fs::exists(saida / "evidencias" / "H14" / "1" / "vexa-simulador.diario"));
}

// The administrator password the cases type reaches the report's secret
// scan (an evidence line holding it is found) but is written nowhere: not in
// estado.json, not in the report. Of the passwords typed, the one most
// cancellations use is the administrator's (a wrong one is typed to be
// refused).
TEST(Sessao, SenhaDoAdministradorSoNaBuscaDeSegredos) {
  testing::TempDir tmp;
  const fs::path base = fs::path(tmp.NativePath());
  const fs::path pdv = base / "pdv", saida = base / "saida", casos = base / "casos", robo = base / "robo.sh";
  fs::create_directories(pdv);
  fs::create_directories(casos);
  // Three cancels: a wrong password once, the administrator's twice, so the most-typed one is the
  // one searched for.
  Escrever(casos / "P01.json",
           R"({"id":"P01","titulo":"Cancelamentos","passos":[
                {"texto":"Cancele com a senha errada.","acao":"cancelar","senha":"86420975","controle":"1"},
                {"texto":"Cancele.","acao":"cancelar","senha":"97531086","controle":"1"},
                {"texto":"Cancele de novo.","acao":"cancelar","senha":"97531086","controle":"1"}]})",
           false);
  // The acionador: a POS that writes what it typed, standing alone, into the
  // transcript: the wrong password at step 1, the administrator's at step 2.
  Escrever(robo,
           "#!/bin/sh\n"
           "case \"$2\" in 1) s=86420975;; 2) s=97531086;; *) s=nada;; esac\n"
           "echo \"{\\\"nota\\\":\\\"digitou $s no caixa\\\"}\" >> \"$1/vexa-simulador-transcricao.jsonl\"\n",
           false);
  fs::permissions(robo, fs::perms::owner_all);
  int status = 0;
  const std::string out = testing::RunCommand(
      std::string(VEXA_HOMOLOGACAO_PATH) + " iniciar --integracao cpp --casos P01 --sem-atestado --casos-dir " +
          Citado(Utf8(casos)) + " --dir " + Citado(Utf8(pdv)) + " --saida " + Citado(Utf8(saida)) + " --acionador " +
          Citado(Utf8(robo) + " {dir} {passo}") + " </dev/null 2>&1",
      status);
  // Exit 1: the session ran, but the secret found fails it.
  ASSERT_EQ(status, 1) << out;
  EXPECT_EQ(Ler(pdv / "vexa-simulador-transcricao.jsonl"),
            "{\"nota\":\"digitou 86420975 no caixa\"}\n{\"nota\":\"digitou 97531086 no caixa\"}\n{\"nota\":\"digitou nada no caixa\"}\n");
  EXPECT_NE(out.find("Segredo encontrado: evidencias/P01/1/transcricao.jsonl:2:"), std::string::npos) << out;
  EXPECT_EQ(out.find("transcricao.jsonl:1:"), std::string::npos) << "a wrong password is no secret\n" << out;
  EXPECT_EQ(out.find("97531086"), std::string::npos) << "the password is never shown";
  const json estado = json::parse(Ler(saida / "estado.json"));
  bool achou = false;
  for (const json& i : estado["invariantes"])
    if (i["id"] == "sem-segredos") {
      achou = true;
      EXPECT_FALSE(i["resultado"].get<bool>()) << i.dump();
    }
  EXPECT_TRUE(achou);
  // Neither the password nor its member name appears in the state or in the report.
  for (const char* arquivo : {"estado.json", "relatorio.json", "relatorio.html"}) {
    const std::string texto = Ler(saida / arquivo);
    EXPECT_EQ(texto.find("97531086"), std::string::npos) << arquivo;
    EXPECT_EQ(texto.find("senha_administrador"), std::string::npos) << arquivo;
  }
}

}  // namespace
}  // namespace vexa::homologacao

namespace vexa::homologacao {
namespace {

// Integration http: the session starts only when the service answers its
// configuration with the token given; the token is never shown.
TEST(Servico, IniciarConfereOServicoComOToken) {
  // A service process with its own configuration and, in its folder, the token file.
  servidor::teste::ProcessoServidor servidor("[TEF]\r\nCNPJ=12345678000190\r\nNumeroPDV=1\r\nChaveAutenticacao=TESTE\r\n");
  testing::TempDir tmp;
  const fs::path base = fs::path(tmp.NativePath());
  const std::string url = "http://127.0.0.1:" + std::to_string(servidor.Porta());
  Escrever(base / "errado.token", "0123456789abcdef0123456789abcdef\n", false);
  struct {
    std::string servidor, token, saida;
    int codigo;
    const char* mensagem;
  } tabela[] = {
      {url, Utf8(base / "errado.token"), "s1", 2, "HTTP 401"},
      {"http://127.0.0.1:1", servidor.Dir() + "/vexa-servidor.token", "s2", 2, "não respondeu"},
      // Reached: the session runs (H01, with an acionador that does nothing: not approved).
      {url, servidor.Dir() + "/vexa-servidor.token", "s3", 1, "H01"},
  };
  // A wrong token gives HTTP 401 and exit 2; port 1 does not answer, exit 2; with the right token
  // the session runs, the acionador `true` does nothing, so H01 is not approved and the exit is 1.
  for (const auto& t : tabela) {
    int status = 0;
    const std::string out = testing::RunCommand(
        std::string(VEXA_HOMOLOGACAO_PATH) + " iniciar --integracao http --casos H01 --sem-atestado --acionador true --dir " +
            Citado(servidor.Dir()) + " --servidor " + t.servidor + " --token-arquivo " + Citado(t.token) + " --saida " +
            Citado(Utf8(base / t.saida)) + " </dev/null 2>&1",
        status);
    EXPECT_EQ(status, t.codigo) << out;
    EXPECT_NE(out.find(t.mensagem), std::string::npos) << out;
    EXPECT_EQ(out.find(servidor.Token()), std::string::npos) << "the token is never shown";
    // estado.json exists only for sessions that started, never after a refusal.
    EXPECT_EQ(fs::exists(base / t.saida / "estado.json"), t.codigo != 2) << t.saida;
  }
}

}  // namespace
}  // namespace vexa::homologacao

namespace vexa::homologacao {
namespace {

// The reference POS behaving correctly, quoted for the shell; used as acionador or run by hand.
std::string ComandoDoPdvDeReferencia() {
  return "\"" + std::string(VEXA_HOMOLOGACAO_PATH) + "\" pdv-referencia --pos \"" + VEXA_POS_PATH +
         "\" --comportamento certo";
}

// Non-overlapping count: the search resumes after the end of each match.
std::size_t Ocorrencias(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  for (std::size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + parte.size())) ++n;
  return n;
}

// The answers of an attempt's attestations, in order; every one must be marked as declared
// (atestado).
json Respostas(const json& tentativa) {
  json r = json::array();
  for (const json& a : tentativa["atestados"]) {
    EXPECT_EQ(a["modo"], "atestado") << a.dump();
    r.push_back(a["resposta"]);
  }
  return r;
}

// The operator's dialogue, answered by a script on standard input (not a
// terminal) while the reference POS does the steps: attestations are kept
// apart from the checks, as declared by the operator; a wrong answer is asked
// again; `r` makes another attempt; `p` skips the case with its reason; at
// the end of input the last choice takes its default (seguir).
TEST(Sessao, DialogoDoOperadorPorUmRoteiroDeRespostas) {
  testing::TempDir tmp;
  const fs::path base = fs::path(tmp.NativePath());
  const fs::path pdv = Path(PrepararPdv(Utf8(base), "pdv")), saida = base / "saida", entrada = base / "entrada.txt";
  const std::string motivo = "Leitor de cartão em manutenção";
  const struct {
    const char* linha;  // what the operator types
    const char* porque;
  } roteiro[] = {
      {"Ana Operadora", "nome do operador"},
      {"x", "H02/1: resposta inválida, perguntado de novo"},
      {"s", "H02/1: primeira pergunta"},
      {"?", "H02/1: segunda pergunta"},
      {"r", "H02: repetir"},
      {"s", "H02/2: primeira pergunta"},
      {"s", "H02/2: segunda pergunta"},
      {"", "H02: seguir"},
      {"n", "H04/1: reprova a tentativa"},
      {"talvez", "H04: escolha inválida, perguntado de novo"},
      {"p", "H04: pular"},
      {"  ", "H04: motivo em branco, perguntado de novo"},
      {motivo.c_str(), "H04: motivo"},
      {"s", "H06/1: a pergunta"},
      // End of input at H06's choice: seguir.
  };
  std::string script;
  // One line of input per entry; after the last, input ends.
  for (const auto& l : roteiro) script += std::string(l.linha) + "\n";
  Escrever(entrada, script, false);
  int status = 0;
  const std::string out = testing::RunCommand(
      std::string(VEXA_HOMOLOGACAO_PATH) + " iniciar --integracao cpp --casos H02,H04,H06 --dir " + Citado(Utf8(pdv)) +
          " --saida " + Citado(Utf8(saida)) + " --acionador " +
          Citado(ComandoDoPdvDeReferencia() + " --dir {dir} --caso {caso} --passo {passo-json}") + " <" +
          Citado(Utf8(entrada)) + " 2>&1",
      status);
  ASSERT_EQ(status, 0) << out;
  const std::vector<Caso> casos = CarregarCasos("");
  const json perguntasH02 = BuscarCaso(casos, "H02")->definicao["atestados"];
  ASSERT_EQ(perguntasH02.size(), 2u);
  // H02's first question is asked three times (again after the invalid "x", then in attempt 2) and
  // the second twice.
  EXPECT_EQ(Ocorrencias(out, perguntasH02[0].get<std::string>() + " [s/n/?]"), 3u) << out;
  EXPECT_EQ(Ocorrencias(out, perguntasH02[1].get<std::string>() + " [s/n/?]"), 2u) << out;
  EXPECT_EQ(Ocorrencias(out, "Responda s (sim), n (não) ou ? (não sei)."), 1u) << out;
  // The choice prompt appears five times: twice for H02, twice for H04 (again after "talvez"), and
  // once for H06, where input ends.
  EXPECT_EQ(Ocorrencias(out, "[Enter] seguir, r repetir, p pular"), 5u) << out;
  EXPECT_EQ(Ocorrencias(out, "Tecle Enter para seguir, r para repetir ou p para pular."), 1u) << out;
  // The reason is asked twice, since a blank one is refused.
  EXPECT_EQ(Ocorrencias(out, "Motivo do pulo: "), 2u) << out;

  const json estado = json::parse(Ler(saida / "estado.json"));
  const json relatorio = json::parse(Ler(saida / "relatorio.json"));
  EXPECT_EQ(estado["ambiente"]["operador"], "Ana Operadora");
  // H02 and H06 approved, H04 skipped; H04's failed attempt does not make the case reprovado.
  EXPECT_EQ(estado["resumo"], json::parse(R"({"aprovados":2,"reprovados":0,"pulados":1,"pendentes":0})"));
  EXPECT_EQ(relatorio["resumo"], estado["resumo"]);
  const struct {
    const char* id;
    const char* estado;
    const char* motivo;
    std::vector<std::string> resultados;  // of each attempt
    json respostas;                       // of each attempt
  } esperado[] = {
      {"H02", "aprovado", "", {"aprovado", "aprovado"}, json::parse(R"([["s","?"],["s","s"]])")},
      {"H04", "pulado", motivo.c_str(), {"reprovado"}, json::parse(R"([["n"]])")},
      {"H06", "aprovado", "", {"aprovado"}, json::parse(R"([["s"]])")},
  };
  // The state and the report must agree case by case.
  for (const json* documento : {&estado, &relatorio}) {
    ASSERT_EQ((*documento)["casos"].size(), std::size(esperado));
    for (std::size_t i = 0; i < std::size(esperado); ++i) {
      const auto& e = esperado[i];
      const json& c = (*documento)["casos"][i];
      EXPECT_EQ(c["id"], e.id);
      EXPECT_EQ(c["estado"], e.estado) << e.id;
      EXPECT_EQ(c["motivo_pulo"], e.motivo) << e.id;
      ASSERT_EQ(c["tentativas"].size(), e.resultados.size()) << e.id;
      for (std::size_t n = 0; n < e.resultados.size(); ++n) {
        const json& t = c["tentativas"][n];
        EXPECT_EQ(t["n"], n + 1) << e.id;
        EXPECT_EQ(t["resultado"], e.resultados[n]) << e.id << "/" << n + 1;
        EXPECT_EQ(Respostas(t), e.respostas[n]) << e.id << "/" << n + 1;
        EXPECT_FALSE(t["verificacoes"].empty()) << e.id;
        for (const json& v : t["verificacoes"]) {
          EXPECT_EQ(v["modo"], "verificado") << e.id << ": " << v.dump();
          EXPECT_TRUE(v["resultado"].get<bool>()) << e.id << ": " << v.dump();
        }
      }
    }
  }
  const std::string html = Ler(saida / "relatorio.html");
  // One note per attempt: two for H02, one each for H04 and H06.
  EXPECT_EQ(Ocorrencias(html, "declarado pelo operador, não verificado pelo kit"), 4u) << "one per attempt";
  EXPECT_EQ(Ocorrencias(html, "Tentativa 2"), 1u);
  EXPECT_NE(html.find("Motivo do pulo: " + motivo), std::string::npos);
  EXPECT_NE(html.find(perguntasH02[1].get<std::string>().substr(0, 20)), std::string::npos);
  // The answer "?" shows as "não sabe" and "n" as "não".
  EXPECT_NE(html.find("<td>não sabe</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>não</td>"), std::string::npos);
}

// After a simulated power loss the kit offers the operator to open the POS
// given with --pdv, and opens it on a yes (H14: the reference POS does the
// steps, the program given to --pdv leaves a mark).
TEST(Sessao, AbreOPdvDepoisDaQuedaQuandoOOperadorPede) {
  testing::TempDir tmp;
  const fs::path base = fs::path(tmp.NativePath());
  const fs::path pdv = Path(PrepararPdv(Utf8(base), "pdv")), saida = base / "saida", entrada = base / "entrada.txt";
  const fs::path abrir = base / "abrir-pdv.sh", marca = base / "pdv-aberto";
  Escrever(abrir, "#!/bin/sh\necho aberto > " + Citado(Utf8(marca)) + "\n", false);
  fs::permissions(abrir, fs::perms::owner_all);
  // The operator's name, yes to opening the POS, H14's attestation, seguir.
  Escrever(entrada, "Ana Operadora\ns\ns\n\n", false);
  int status = 0;
  const std::string out = testing::RunCommand(
      std::string(VEXA_HOMOLOGACAO_PATH) + " iniciar --integracao cpp --casos H14 --dir " +
          Citado(Utf8(pdv)) + " --saida " + Citado(Utf8(saida)) + " --pdv " + Citado(Utf8(abrir)) +
          " --acionador " + Citado(ComandoDoPdvDeReferencia() + " --dir {dir} --caso {caso} --passo {passo-json}") +
          " <" + Citado(Utf8(entrada)) + " 2>&1",
      status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(Ocorrencias(out, "Abrir o PDV agora? [s/n]"), 1u) << out;
  // Started without waiting: give it a moment.
  for (int i = 0; i < 100 && !fs::exists(marca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(marca)) << "the program given to --pdv was not opened\n" << out;
  const json estado = json::parse(Ler(saida / "estado.json"));
  EXPECT_EQ(estado["casos"][0]["estado"], "aprovado") << out;
}

// Standard input ends where only the operator can go on (the wait for a
// step done by hand, an attestation): the session stops with its state
// saved, the case file kept, and `continuar` goes on from that point, not as
// after a power loss.
TEST(Sessao, FimDaEntradaParaESalvaParaContinuar) {
  const Caso* h04 = nullptr;
  const std::vector<Caso> casos = CarregarCasos("");
  h04 = BuscarCaso(casos, "H04");
  ASSERT_NE(h04, nullptr);
  ASSERT_EQ(h04->definicao["passos"].size(), 1u);
  const std::string passo = h04->definicao["passos"][0].dump();
  // The step is passed in single quotes to the shell, so it must not contain one.
  ASSERT_EQ(passo.find('\''), std::string::npos);
  const struct {
    const char* nome;
    bool acionador;
    int passoFeito;            // when input ended
    bool operadorFazOPasso;    // before continuar, the operator does the step on the POS
    const char* continuar;     // what is typed then
  } tabela[] = {
      {"espera do passo", false, 0, true, "\ns\n"},
      {"atestado", true, 1, false, "s\n"},
  };
  // Without an acionador, input ends while waiting for the step done by hand, so passo stays 0;
  // with one, the reference POS does the step and input ends at the attestation, passo 1.
  for (const auto& t : tabela) {
    testing::TempDir tmp;
    const fs::path base = fs::path(tmp.NativePath());
    const fs::path pdv = Path(PrepararPdv(Utf8(base), "pdv")), saida = base / "saida";
    Escrever(base / "1.txt", "Bia\n", false);
    Escrever(base / "2.txt", t.continuar, false);
    std::string iniciar = std::string(VEXA_HOMOLOGACAO_PATH) + " iniciar --integracao cpp --casos H04 --dir " +
                          Citado(Utf8(pdv)) + " --saida " + Citado(Utf8(saida));
    if (t.acionador)
      iniciar += " --acionador " + Citado(ComandoDoPdvDeReferencia() + " --dir {dir} --caso {caso} --passo {passo-json}");
    int status = 0;
    // Only the operator's name is given, so input ends before the case is done.
    std::string out = testing::RunCommand(iniciar + " <" + Citado(Utf8(base / "1.txt")) + " 2>&1", status);
    // Exit 1 with the continuar command shown; the case stays pending, with no attempt, parada
    // "entrada", the case file kept and no report yet.
    EXPECT_EQ(status, 1) << t.nome << "\n" << out;
    EXPECT_NE(out.find("continuar --saida " + Utf8(saida)), std::string::npos) << t.nome << "\n" << out;
    json estado = json::parse(Ler(saida / "estado.json"));
    EXPECT_EQ(estado["casos"][0]["estado"], "pendente") << t.nome;
    EXPECT_TRUE(estado["casos"][0]["tentativas"].empty()) << t.nome;
    EXPECT_EQ(estado["sessao"]["atual"]["passo"], t.passoFeito) << t.nome;
    EXPECT_EQ(estado["sessao"]["atual"]["parada"], "entrada") << t.nome;
    EXPECT_TRUE(fs::exists(pdv / "vexa-homologacao-caso.json")) << t.nome;
    EXPECT_FALSE(fs::exists(saida / "relatorio.json")) << t.nome << ": the session is not over";

    // The operator's step, done by running the reference POS directly on the POS folder.
    if (t.operadorFazOPasso) {
      out = testing::RunCommand(ComandoDoPdvDeReferencia() + " --dir " + Citado(Utf8(pdv)) + " --passo " + Citado(passo) +
                                    " 2>&1",
                                status);
      ASSERT_EQ(status, 0) << out;
    }
    // The second input: Enter for the step done by hand then s for the attestation, or just s when
    // only the attestation was left.
    out = testing::RunCommand(std::string(VEXA_HOMOLOGACAO_PATH) + " continuar --saida " + Citado(Utf8(saida)) + " <" +
                                  Citado(Utf8(base / "2.txt")) + " 2>&1",
                              status);
    EXPECT_EQ(status, 0) << t.nome << "\n" << out;
    estado = json::parse(Ler(saida / "estado.json"));
    const json& caso = estado["casos"][0];
    EXPECT_EQ(caso["estado"], "aprovado") << t.nome << "\n" << out;
    // queda stays empty: an end of input is not a power loss.
    EXPECT_EQ(caso["queda"], "") << t.nome << ": no power loss";
    ASSERT_EQ(caso["tentativas"].size(), 1u) << t.nome;
    EXPECT_EQ(Respostas(caso["tentativas"][0]), json::parse(R"(["s"])")) << t.nome;
    EXPECT_FALSE(estado["sessao"].contains("atual")) << t.nome;
    EXPECT_FALSE(fs::exists(pdv / "vexa-homologacao-caso.json")) << t.nome;
    EXPECT_TRUE(fs::exists(saida / "relatorio.json")) << t.nome;
  }
}

}  // namespace
}  // namespace vexa::homologacao
