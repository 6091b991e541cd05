// vexa-servidor end to end: the built binary runs as a real process on a
// temporary directory, on the realistic or the scripted simulator, and the
// tests talk to it with a real HTTP client (cpp-httplib).
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/vexa-servidor/ProcessoServidor.h"

namespace vexa::servidor::teste {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Card data sent with payments. The first test checks that its number shows up in no response,
// event, or file the service writes.
const json kCartao = {{"numero", "4111111111111111"}, {"validade", "1230"}, {"codigoSeguranca", "123"}};

// The resource path of an operation: Id(7) gives "/v1/operacoes/7".
std::string Id(std::int64_t id) { return "/v1/operacoes/" + std::to_string(id); }

// Every file the service wrote (the settings file the test wrote aside).
std::string TodosOsArquivos(const std::string& dir) {
  std::string tudo;
  // Walks the whole tree. Files named .chave or tefConfig.ini are skipped at any depth, and the
  // rest are joined for substring searches.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != ".chave" && e.path().filename() != "tefConfig.ini")
      tudo += Ler(e.path().string());
  return tudo;
}

// --- the realistic simulator: a whole sale ------------------------------------------

TEST(VexaServidor, VendaCompletaNoSimuladorRealistaSemSegredoEmRespostasEventosOuLogs) {
  // IniPadrao() gives the default settings. A port above 0 means the process started; otherwise
  // its standard error is shown.
  ProcessoServidor s(IniPadrao());
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  LeitorDeEventos eventos(s);
  ASSERT_TRUE(eventos.Esperar(": vexa-servidor"));  // the stream is open before the sale starts
  std::string tudo;  // every response body
  // Returns its argument unchanged after adding its dump to `tudo`, so each response can be
  // wrapped inline.
  auto guardar = [&](const json& j) {
    tudo += j.dump();
    return j;
  };

  // Every engine operation in these tests comes after an authentication in the same process.
  json aut = guardar(s.Concluir(s.Iniciar("/v1/autenticar")));
  EXPECT_EQ(aut["estado"], "aprovada");
  EXPECT_EQ(aut["mensagem"], "Sucesso");

  // R$150 in 3 credit installments. The receipt writes the amount with a decimal comma, "VALOR=
  // 150,00".
  const std::int64_t pagamento =
      s.Iniciar("/v1/pagamentos", {{"valor", 150.0}, {"parcelas", 3}, {"forma", "credito"}, {"cartao", kCartao}});
  json pago = guardar(s.Concluir(pagamento));
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  const std::string recibo = pago["comprovante"];
  EXPECT_THAT(recibo, HasSubstr("VIA CLIENTE\r\n"));
  EXPECT_THAT(recibo, HasSubstr("VIA LOJISTA"));
  EXPECT_THAT(recibo, HasSubstr("VALOR= 150,00"));
  // The result's control number is in the receipt as "CONTROLE= <n>", and it is the key that the
  // reprint and the cancellation below use.
  const std::string controle = pago["numeroControle"];
  EXPECT_THAT(recibo, HasSubstr("CONTROLE= " + controle));

  json reimpresso = guardar(s.Concluir(s.Iniciar("/v1/reimpressoes", {{"via", "cliente"}, {"numeroControle", controle}})));
  EXPECT_EQ(reimpresso["estado"], "aprovada");
  EXPECT_THAT(reimpresso["comprovante"].get<std::string>(), HasSubstr("REIMPRESSAO"));

  // A cancellation needs the password, the control number and the card again.
  json cancelado = guardar(s.Concluir(
      s.Iniciar("/v1/cancelamentos", {{"senha", "1234"}, {"numeroControle", controle}, {"cartao", kCartao}})));
  EXPECT_EQ(cancelado["estado"], "aprovada") << cancelado.dump();
  EXPECT_THAT(cancelado["comprovante"].get<std::string>(), HasSubstr("ESTORNO"));

  // The result stays readable after the end.
  EXPECT_EQ(guardar(s.Get(Id(pagamento)).Json())["comprovante"], recibo);
  // The card data was kept for those operations only.
  json config = guardar(s.Get("/v1/configuracao").Json());
  EXPECT_EQ(config["CARTAO"]["NumeroCartao"], "");
  EXPECT_EQ(config["CARTAO"]["CreditoCodigoSeguranca"], "");

  // The ids run payment, reprint (pagamento + 1) and cancellation (pagamento + 2). Events come in
  // order, so seeing one of the cancellation's events means all of the payment's events have been
  // read.
  ASSERT_TRUE(eventos.Esperar("\"operacao\":" + std::to_string(pagamento + 2)));
  ASSERT_TRUE(eventos.Esperar("event: fim\ndata: {\"comprovante\""));
  eventos.Parar();
  // Events in order, ids increasing; the payment's progress before its end.
  std::int64_t anterior = 0;
  bool progresso = false, fim = false;
  // Ids must strictly increase across the whole stream, not only within one operation.
  for (const auto& [id, tipo, dados] : eventos.Eventos()) {
    EXPECT_GT(id, anterior);
    anterior = id;
    // Events without an "operacao" field default to 0, which never equals a real id, so they are
    // skipped.
    if (dados.value("operacao", 0) != pagamento) continue;
    // Set to !fim: a matching progress event seen after the payment's end turns it back to false,
    // so the check demands progress before the end.
    if (tipo == "progresso" && dados["mensagem"] == "CREDITO R$ 150,00 EM 3X") progresso = !fim;
    if (tipo == "fim") fim = true;
  }
  EXPECT_TRUE(progresso && fim) << eventos.Texto();

  // Parar returns the exit status; 0 is a clean stop.
  EXPECT_EQ(s.Parar(), 0);
  // Checked after the process has stopped, so nothing more can be written to the directory while
  // it is searched.
  for (const std::string& segredo : {std::string("4111111111111111"), std::string("CHAVE-DE-TESTE-0001")}) {
    EXPECT_THAT(tudo, Not(HasSubstr(segredo)));
    EXPECT_THAT(eventos.Texto(), Not(HasSubstr(segredo)));
    EXPECT_THAT(TodosOsArquivos(s.Dir()), Not(HasSubstr(segredo)));
  }
}

TEST(VexaServidor, PerguntaSemRespostaNoPrazoRecebeARespostaVaziaComoNoControle) {
  // A question deadline of 1 in the SERVIDOR section makes the first question expire during the
  // test.
  ProcessoServidor s(IniPadrao("[SERVIDOR]\nTempoPergunta=1\n"));
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  LeitorDeEventos eventos(s);
  ASSERT_TRUE(eventos.Esperar(": vexa-servidor"));
  const std::int64_t id = s.Iniciar("/v1/pagamentos", {{"valor", 10.0}});
  // Aguardar returns the operation's current state; here the card question is pending.
  json op = s.Aguardar(id);
  ASSERT_EQ(op["pergunta"]["texto"], "Cartao Credito Digite o Cartao");
  // Unanswered: the empty answer makes the simulated PIN pad read the card.
  ASSERT_TRUE(eventos.Esperar("\"motivo\":\"tempo-esgotado\""));
  op = s.Aguardar(id);
  ASSERT_EQ(op["pergunta"]["texto"], "Cartao Credito Digite 4 Ultimos Digitos") << op.dump();
  EXPECT_EQ(op["mensagem"], "CARTAO LIDO ************8884");
  // An answer to the expired question is refused.
  Resposta velha = s.Post(Id(id) + "/respostas", {{"pergunta", op["pergunta"]["id"].get<int>() - 1}, {"resposta", "x"}});
  EXPECT_EQ(velha.status, 409);
  EXPECT_THAT(velha.corpo, HasSubstr("não está pendente"));
  // Every remaining question gets "8884", the last four digits the read card showed.
  json fim = s.Concluir(id, [](const std::string&) { return "8884"; });
  EXPECT_EQ(fim["estado"], "aprovada") << fim.dump();
}

TEST(VexaServidor, MultiCartoesComConfirmacaoFinalPerguntadaAoOperador) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  // Opens a multi-card session of 2 cards; the next two payments belong to it.
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/multicartoes", {{"cartoes", 2}}))["estado"], "aprovada");
  json primeiro = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 30.0}, {"cartao", kCartao}}));
  EXPECT_EQ(primeiro["estado"], "aprovada");
  // The first card's result has no "multicartoes" field; only the session's final payment carries
  // the outcome.
  EXPECT_FALSE(primeiro.contains("multicartoes"));
  // During the session a reprint is refused by the engine.
  json reimpressao = s.Concluir(s.Iniciar("/v1/reimpressoes"));
  EXPECT_EQ(reimpressao["estado"], "falhou");
  EXPECT_EQ(reimpressao["erro"]["classe"], "EzorTEFException");
  EXPECT_EQ(reimpressao["erro"]["mensagem"],
            "Não é possível reimprimir um cupom com uma sessão multitef em andamento.");

  const std::int64_t segundo = s.Iniciar("/v1/pagamentos", {{"valor", 20.0}, {"cartao", kCartao}});
  std::string perguntado, tipo;
  // The callback keeps the question's text and answers " 1 " padded with blanks. The "confirmada"
  // outcome shows the padded answer was taken.
  json fim = s.Concluir(segundo, [&](const std::string& texto) {
    perguntado = texto;
    return " 1 ";
  });
  EXPECT_THAT(perguntado, HasSubstr("Transações Aprovadas."));
  EXPECT_EQ(fim["estado"], "aprovada");
  EXPECT_EQ(fim["multicartoes"], "confirmada");
  // Once the session is confirmed, a reprint works again.
  EXPECT_EQ(s.Concluir(s.Iniciar("/v1/reimpressoes"))["estado"], "aprovada");
}

TEST(VexaServidor, PinPadRetornoExportacaoEImpressao) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  // The PIN pad reading comes back as the operation's "valor".
  json cpf = s.Concluir(s.Iniciar("/v1/pinpad/cpf"));
  EXPECT_EQ(cpf["valor"], "12345678909");
  json pago = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 12.34}, {"forma", "debito"}}));
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  const std::string recibo = pago["comprovante"];

  // The customer receipt is parsed into fields: 12.34 comes back as "12,34", together with the
  // same control number.
  Resposta cliente = s.Post("/v1/retorno/cliente", {{"comprovante", recibo}});
  EXPECT_EQ(cliente.status, 200);
  EXPECT_EQ(cliente.Json()["Valor"], "12,34");
  EXPECT_EQ(cliente.Json()["NumeroControle"], pago["numeroControle"]);
  // Text with no receipt copies is a 422 with the engine's message, not an operation.
  Resposta invalido = s.Post("/v1/retorno/lojista", {{"comprovante", "sem vias"}});
  EXPECT_EQ(invalido.status, 422);
  EXPECT_EQ(invalido.Json()["erro"]["mensagem"], "Via do lojista inválida.");

  // Export is an operation. The file it reports starts with the PDF signature.
  json exportado = s.Concluir(s.Iniciar("/v1/exportacoes", {{"comprovante", recibo}, {"nome", "recibo"}, {"formato", "pdf"}}));
  ASSERT_EQ(exportado["estado"], "aprovada") << exportado.dump();
  EXPECT_EQ(Ler(CaminhoLocal(exportado["arquivo"])).rfind("%PDF", 0), 0u);
  // A name with an extension fails inside the operation, so the message is in the result's "erro".
  json extensao = s.Concluir(s.Iniciar("/v1/exportacoes", {{"comprovante", recibo}, {"nome", "a.txt"}}));
  EXPECT_EQ(extensao["erro"]["mensagem"], "Não é permitido extensão no nome do arquivo.");
  // Printing an empty text does nothing and succeeds, as the control does.
  EXPECT_EQ(s.Concluir(s.Iniciar("/v1/impressoes", {{"comprovante", ""}}))["estado"], "aprovada");
}

// A print that fails after an approval: the payment stays approved with its
// receipt, the failure is the operator's message and the result's
// "erroImpressao"; the next operation that prints nothing clears it.
TEST(VexaServidorLinux, FalhaDaImpressaoAutomaticaFicaEmErroImpressao) {
  // The receipts are exported (the service's default) to a directory that
  // is then replaced by a file: the export cannot write.
  const std::filesystem::path exportacao = std::filesystem::temp_directory_path() /
                                           ("vexa-exportacao-" + std::to_string(::getpid()));
  // Replaces exactly the 21 characters of "ImpressaoAutomatica=0", turning automatic printing on.
  // The text must be in the default settings, or find gives npos.
  std::string ini = IniPadrao("DiretorioImpressao=" + exportacao.string() + "\n");
  ini.replace(ini.find("ImpressaoAutomatica=0"), 21, "ImpressaoAutomatica=1");
  ProcessoServidor s(ini);
  // The service created the export directory at start. The test then swaps it for a regular file
  // so the export after the approval cannot write.
  ASSERT_TRUE(std::filesystem::is_directory(exportacao)) << s.Erros();
  std::filesystem::remove_all(exportacao);
  Gravar(exportacao.string(), "não é um diretório");
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  json pago = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10.0}, {"forma", "debito"}}));
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  EXPECT_THAT(pago["comprovante"].get<std::string>(), HasSubstr("VIA CLIENTE"));
  // The print error names the path it failed on and also becomes the operator's message.
  const std::string erro = pago["erroImpressao"];
  EXPECT_THAT(erro, HasSubstr(exportacao.string()));
  EXPECT_EQ(pago["mensagem"], erro);
  // A denied payment prints nothing, so "erroImpressao" is empty again.
  json negado = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10.51}, {"forma", "debito"}}));
  ASSERT_EQ(negado["estado"], "negada") << negado.dump();
  EXPECT_EQ(negado["erroImpressao"], "");
  // Removes the regular file left in the directory's place.
  std::filesystem::remove(exportacao);
}

// The homologation printer with a failing job, in homologation mode on the
// built-in simulator: the payment stays approved, the failure is the
// operator's message and "erroImpressao", as a real printer's would be; the
// next job prints and is kept as evidence.
TEST(VexaServidorLinux, ImpressoraDeHomologacaoFalhaNoTrabalhoPedido) {
  ProcessoServidor s(IniPadrao("NomeImpressora=VEXA-HOMOLOGACAO\n[SERVIDOR]\nModoImpressao=imprimir\n")
                         .replace(IniPadrao().find("ImpressaoAutomatica=0"), 21, "ImpressaoAutomatica=1"));
  // The case file tells the homologation printer to fail a job. The results show the first job
  // failing and the second one printing.
  Gravar(s.Arq("vexa-homologacao-caso.json"), R"({"caso":"H17","tentativa":1,"impressora":{"falharTrabalho":1}})");
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  json pago = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10.0}, {"forma", "debito"}}));
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  EXPECT_EQ(pago["erroImpressao"],
            "Não foi possível imprimir na impressora \"VEXA-HOMOLOGACAO\" (Impressora não responde).");
  EXPECT_EQ(pago["mensagem"], pago["erroImpressao"]);

  json segundo = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 11.0}, {"forma", "debito"}}));
  ASSERT_EQ(segundo["estado"], "aprovada") << segundo.dump();
  EXPECT_EQ(segundo["erroImpressao"], "");
  const std::string controle = segundo["numeroControle"];
  // Evidence files are numbered by job: "002-" is the second job, named with its control number.
  EXPECT_EQ(Ler(s.Arq("vexa-homologacao-impressoes/002-" + controle + ".pdf")).rfind("%PDF", 0), 0u);
  std::vector<json> linhas;
  std::istringstream jsonl(Ler(s.Arq("vexa-homologacao-impressoes/impressoes.jsonl")));
  for (std::string linha; std::getline(jsonl, linha);) linhas.push_back(json::parse(linha));
  // One JSON line per job, in order: the failed job first, then the printed one.
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0]["resultado"], "falha");
  EXPECT_EQ(linhas[0]["controle"], pago["numeroControle"]);
  EXPECT_EQ(linhas[1]["resultado"], "ok");
  EXPECT_EQ(linhas[1]["controle"], controle);
}

TEST(VexaServidorLinux, EmHomologacaoOSimuladorEmbutidoSegueOCasoEGravaATranscricao) {
  ProcessoServidor s(IniPadrao());
  // Stopped first so that the case file exists before the next start.
  ASSERT_EQ(s.Parar(), 0);
  const std::string caso = s.Arq("vexa-homologacao-caso.json");
  // Under this rule a payment ending in 61 cents is denied with code 6 and this reason, so 10.61
  // is denied.
  Gravar(caso, R"({"caso": "H11", "tentativa": 1, "simulador": {"regrasPorCentavos": [
                    {"centavos": 61, "codigo": 6, "motivo": "Transação negada por falta de conexão"}]}})");
  // Restarts the service on the same directory.
  s.Iniciar();
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  json negado = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10.61}, {"forma", "debito"}}));
  ASSERT_EQ(negado["estado"], "negada") << negado.dump();
  EXPECT_THAT(negado.dump(), HasSubstr("falta de conexão"));
  // The next case, with the service running: read at the next operation.
  Gravar(caso, R"({"caso": "H04", "tentativa": 1})");
  json pago = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10.61}, {"forma", "debito"}}));
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  EXPECT_THAT(pago["comprovante"].get<std::string>(), HasSubstr("HOMOLOGACAO - SEM VALOR"));
  // Kept before the stop because every transcript line carries the process id.
  const std::string pid = std::to_string(s.Pid());
  EXPECT_EQ(s.Parar(), 0);
  std::istringstream t(Ler(s.Arq("vexa-simulador-transcricao.jsonl")));
  std::vector<std::string> casos;
  int linhas = 0;
  for (std::string linha; std::getline(t, linha); ++linhas) {
    EXPECT_EQ(linha.rfind("{\"ts\":\"", 0), 0u) << linha;
    EXPECT_NE(linha.find("\",\"pid\":" + pid + ",\"chamada\":\""), std::string::npos) << linha;
    const size_t c = linha.find("\"chamada\":\"Caso\",\"caso\":\"");
    // 25 is the length of the searched text up to the opening quote of the case name; the next 3
    // characters are a name such as H11.
    if (c != std::string::npos) casos.push_back(linha.substr(c + 25, 3));
  }
  EXPECT_GT(linhas, 6);
  // Exactly two case lines, in the order the cases were in force.
  EXPECT_EQ(casos, (std::vector<std::string>{"H11", "H04"}));
}

// The length of UTF-8 `texto` in UTF-16 code units.
std::size_t UnidadesUtf16(const std::string& texto) {
  std::size_t n = 0;
  // Counts each byte that does not start with the bits 10 (not a continuation byte). Lead bytes
  // from 0xF0 start 4-byte sequences and count 2 (a surrogate pair). So "aΩ" is 1 + 1 = 2, and "a"
  // followed by a 4-byte character is 3.
  for (unsigned char c : texto) n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
  return n;
}

// The lines of a JSON-lines file (none when it does not exist).
std::vector<json> LinhasJson(const std::string& arquivo) {
  std::vector<json> linhas;
  // A missing file gives no lines, so a test can check that a transcript has not been written yet.
  if (!std::filesystem::exists(arquivo)) return linhas;
  std::istringstream texto(Ler(arquivo));
  for (std::string linha; std::getline(texto, linha);) linhas.push_back(json::parse(linha));
  return linhas;
}

// The kit writes its case file while the service runs: the next operation is
// in homologation mode; removed, the service is the plain simulator again,
// with the same journal all along.
TEST(VexaServidorLinux, ModoDeHomologacaoLigaEDesligaComOArquivoDoCasoSemReiniciar) {
  ProcessoServidor s(IniPadrao());
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  const std::string caso = s.Arq("vexa-homologacao-caso.json");
  const std::string transcricao = s.Arq("vexa-simulador-transcricao.jsonl");
  const std::string marca = "HOMOLOGACAO - SEM VALOR";
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  auto pagar = [&](double valor) {
    json r = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", valor}, {"cartao", kCartao}}));
    EXPECT_EQ(r["estado"], "aprovada") << r.dump();
    return r;
  };

  const json antes = pagar(10.0);
  EXPECT_THAT(antes["comprovante"].get<std::string>(), Not(HasSubstr(marca)));
  // Without a case file the simulator writes no transcript.
  EXPECT_FALSE(std::filesystem::exists(transcricao));

  // Attempt 2 is stored on the transcript's first line with the case name.
  Gravar(caso, R"({"caso": "H04", "tentativa": 2})");
  const json durante = pagar(11.0);
  EXPECT_THAT(durante["comprovante"].get<std::string>(), HasSubstr(marca));
  // The payment made before the case is in the same journal: cancelled now.
  json cancelado = s.Concluir(s.Iniciar(
      "/v1/cancelamentos", {{"senha", "1234"}, {"numeroControle", antes["numeroControle"]}, {"cartao", kCartao}}));
  EXPECT_EQ(cancelado["estado"], "aprovada") << cancelado.dump();
  EXPECT_THAT(cancelado["comprovante"].get<std::string>(), HasSubstr(marca));
  const std::vector<json> emHomologacao = LinhasJson(transcricao);
  ASSERT_FALSE(emHomologacao.empty());
  // The line is compared whole with its own "ts" copied in, so every other field must match
  // exactly.
  EXPECT_EQ(emHomologacao.front(), (json{{"ts", emHomologacao.front()["ts"]}, {"pid", s.Pid()}, {"chamada", "Caso"},
                                         {"caso", "H04"}, {"tentativa", 2}}));
  bool credito = false;
  for (const json& l : emHomologacao) {
    EXPECT_EQ(l["pid"], s.Pid()) << l.dump();
    EXPECT_TRUE(l["ts"].is_string()) << l.dump();
    // The payment with card data and no "forma" shows up in the transcript as a credit call.
    credito = credito || l["chamada"] == "StartCreditPayment";
  }
  EXPECT_TRUE(credito);

  std::filesystem::remove(caso);
  const json depois = pagar(12.0);
  EXPECT_THAT(depois["comprovante"].get<std::string>(), Not(HasSubstr(marca)));
  // With the case file gone, the later payment adds nothing to the transcript.
  EXPECT_EQ(LinhasJson(transcricao), emHomologacao);
  EXPECT_EQ(s.Parar(), 0);
}

// The POS's requests are its calls in the record the kit reads
// (Log/vexa-chamadas.jsonl), with the progress and questions each raised,
// masked, and no answer.
TEST(VexaServidorLinux, PedidosDoPdvFicamNoRegistroDeChamadas) {
  ProcessoServidor s(IniPadrao());
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  json negado = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10.51}, {"forma", "debito"}}));
  ASSERT_EQ(negado["estado"], "negada") << negado.dump();
  json pago = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 20.0}, {"parcelas", 1}}),
                         [](const std::string& texto) { return texto.find("4 Ultimos") != std::string::npos ? "8884" : ""; });
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  const std::string controle = pago["numeroControle"];
  ASSERT_EQ(s.Post("/v1/retorno/cliente", {{"comprovante", pago["comprovante"]}}).status, 200);
  // This password makes the engine deny the cancellation, and the log masks it.
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/cancelamentos", {{"senha", "9876"}, {"numeroControle", controle}}))["estado"],
            "negada");
  // An unknown control number; the reprint is denied.
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/reimpressoes", {{"via", "cliente"}, {"numeroControle", "00000000999"}}))["estado"],
            "negada");
  EXPECT_EQ(s.Parar(), 0);

  const std::vector<json> linhas = LinhasJson(s.Arq("Log/vexa-chamadas.jsonl"));
  std::vector<json> chamadas;
  std::vector<std::string> progresso;
  std::vector<json> perguntas;
  for (const json& l : linhas) {
    EXPECT_TRUE(l["ts"].is_string() && l["pid"].is_number_integer()) << l.dump();
    // Three kinds of lines: calls (with their duration "ms"), OnProgress messages, and
    // OnParametrosRequisitados questions, which never carry the answer.
    if (l.contains("chamada")) {
      EXPECT_TRUE(l["ms"].is_number_integer()) << l.dump();
      // Only the call, its arguments and its outcome are kept, so timings and timestamps do not
      // enter the comparison.
      chamadas.push_back({{"chamada", l["chamada"]}, {"argumentos", l["argumentos"]}, {"desfecho", l["desfecho"]}});
    } else if (l["evento"] == "OnProgress") {
      progresso.push_back(l["mensagem"]);
    } else {
      EXPECT_EQ(l["evento"], "OnParametrosRequisitados") << l.dump();
      EXPECT_FALSE(l.contains("resposta")) << l.dump();
      perguntas.push_back({{"texto", l["texto"]}, {"respondida", l["respondida"]}});
    }
  }
  const std::string recibo = pago["comprovante"];
  // The expected calls, in order. A debit payment logs aPagamento 1 and the default logs 0. The
  // password is logged as "****". The receipt text is logged only as its UTF-16 length and control
  // number. The customer copy is aVia 2.
  const std::vector<json> esperadas = {
      {{"chamada", "Autenticar"}, {"argumentos", json::object()}, {"desfecho", {{"tipo", "ok"}}}},
      {{"chamada", "Pagar"},
       {"argumentos", {{"aValor", 10.51}, {"aParcelas", 1}, {"aPagamento", 1}}},
       {"desfecho", {{"tipo", "negada"}, {"codigo", 6}}}},
      {{"chamada", "Pagar"},
       {"argumentos", {{"aValor", 20}, {"aParcelas", 1}, {"aPagamento", 0}}},
       {"desfecho", {{"tipo", "aprovada"}, {"numeroControle", controle}}}},
      {{"chamada", "GetRetornoCliente"},
       {"argumentos", {{"aRetornoTxt", {{"tamanho", UnidadesUtf16(recibo)}, {"numeroControle", controle}}}}},
       {"desfecho", {{"tipo", "ok"}}}},
      {{"chamada", "Cancelar"},
       {"argumentos", {{"aSenha", "****"}, {"aNumeroControle", controle}}},
       {"desfecho", {{"tipo", "negada"}, {"codigo", 1}}}},
      {{"chamada", "Reimprimir"},
       {"argumentos", {{"aVia", 2}, {"aNumeroControle", "00000000999"}}},
       {"desfecho", {{"tipo", "negada"}, {"codigo", 5}}}},
  };
  // Compared as whole arrays, so any extra call or a change in the order fails.
  EXPECT_EQ(json(chamadas), json(esperadas));
  EXPECT_THAT(progresso, ::testing::Contains("AGUARDANDO RESPOSTA DA REDE"));
  EXPECT_THAT(progresso, ::testing::Contains("CARTAO LIDO ************8884"));
  EXPECT_EQ(json(perguntas), (json{{{"texto", "Cartao Credito Digite o Cartao"}, {"respondida", true}},
                                   {{"texto", "Cartao Credito Digite 4 Ultimos Digitos"}, {"respondida", true}}}));
  const std::string texto = Ler(s.Arq("Log/vexa-chamadas.jsonl"));
  // The token, the password used above and the key must be absent from the raw file, not only from
  // the parsed fields.
  for (const std::string& segredo : {s.Token(), std::string("9876"), std::string("CHAVE-DE-TESTE-0001")})
    EXPECT_THAT(texto, Not(HasSubstr(segredo)));
}

// --- the scripted simulator ---------------------------------------------------------
// (VexaServidorLinux: tests of what the Linux build alone has, left out of
// the run against the Windows build under Wine, scripts/test-wine)

const char kRoteiro[] = R"({
  "operacoes": [
    {"passos": [{"mensagem": "AGUARDE"}, {"pergunta": "Informe o codigo do vendedor"},
      {"aprovacao": {"CupomCliente": ["VIA CLIENTE", "L", "BANDEIRA TESTE", "T", "TERMINAL", "02/01/2020 10:15", "A",
                                      "VALOR= 10,00", "CONTROLE= 00000000042", "CAPPTA CARTOES"],
                     "CupomLojista": "VIA LOJISTA\r\nCONTROLE= 00000000042", "NumeroControle": "00000000042"}}]},
    {"passos": [{"negacao": {"codigo": 5, "motivo": "Transação não encontrada ou não autorizada"}}]},
    {"passos": [{"mensagem": "PROCESSANDO"}]}
  ],
  "falhas": [{"chamada": "NextIteration", "ocorrencia": 6, "descricao": "Falha simulada do provedor"}]
})";

// The script's operations are used in order, one per engine operation. Its failure entry makes the
// sixth NextIteration call fail.
TEST(VexaServidorLinux, RoteiroPerguntaOcupadoNegacaoEFalhaComClasseEMensagem) {
  vexa::testing::TempDir roteiroDir;
  const std::string roteiro = roteiroDir.NativePath() + "roteiro.json";
  Gravar(roteiro, kRoteiro);
  ProcessoServidor s(IniPadrao(), {"--roteiro", roteiro});
  ASSERT_GT(s.Porta(), 0) << s.Erros();

  // Script operation 1: a message, a question, then the approval.
  const std::int64_t a = s.Iniciar("/v1/pagamentos", {{"valor", 10}});
  json op = s.Aguardar(a);
  ASSERT_EQ(op["pergunta"]["texto"], "Informe o codigo do vendedor");
  EXPECT_EQ(op["mensagem"], "AGUARDE");
  // While it runs every other engine call is refused; status reads work.
  for (const Resposta& r : {s.Post("/v1/pagamentos", {{"valor", 5}}), s.Get("/v1/configuracao")}) {
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.Json()["emAndamento"], a);
  }
  EXPECT_EQ(s.Post("/v1/autenticar").Json()["erro"]["mensagem"],
            "Já há uma operação em andamento (operação " + std::to_string(a) + "); aguarde o fim dela.");
  EXPECT_EQ(s.Get("/v1/operacoes").Json()["emAndamento"], a);
  json fim = s.Concluir(a, [](const std::string&) { return "77"; });
  EXPECT_EQ(fim["estado"], "aprovada");
  EXPECT_EQ(fim["numeroControle"], "00000000042");

  // Script operation 2 denies with code 5. The result gives the code, the reason, and the text
  // "codigo,motivo".
  json negada = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10}, {"forma", "crediario"}, {"parcelas", 2}}));
  EXPECT_EQ(negada["estado"], "negada");
  EXPECT_EQ(negada["negacao"], json({{"codigo", 5},
                                     {"motivo", "Transação não encontrada ou não autorizada"},
                                     {"texto", "5,Transação não encontrada ou não autorizada"}}));

  // Script operation 3 shows "PROCESSANDO" and then hits the scripted provider failure. It ends as
  // "falhou" with the failure's class and text, and keeps the last progress message.
  json falhou = s.Concluir(s.Iniciar("/v1/pagamentos", {{"valor", 10}, {"forma", "debito"}}));
  EXPECT_EQ(falhou["estado"], "falhou");
  EXPECT_EQ(falhou["erro"]["classe"], "EComError");
  EXPECT_EQ(falhou["erro"]["mensagem"], "Falha simulada do provedor");
  EXPECT_EQ(falhou["mensagem"], "PROCESSANDO");
  // The first result is still there.
  EXPECT_EQ(s.Get(Id(a)).Json()["comprovante"], fim["comprovante"]);
}

// --- events -----------------------------------------------------------------------------

TEST(VexaServidor, ClienteQueReconectaComLastEventIdRecebeOQuePerdeu) {
  ProcessoServidor s(IniPadrao());
  const std::int64_t a = s.Iniciar("/v1/autenticar");
  s.Concluir(a);
  const std::int64_t b = s.Iniciar("/v1/pinpad/telefone");
  s.Concluir(b);
  // Last-Event-ID "0" replays every kept event from the first one.
  LeitorDeEventos todos(s, "0");
  ASSERT_TRUE(todos.Esperar("\"valor\":\"11987654321\""));
  todos.Parar();
  auto lista = todos.Eventos();
  ASSERT_GE(lista.size(), 3u);
  const std::int64_t primeiro = std::get<0>(lista[0]);
  // Reconnecting after the first event replays the rest, in order.
  LeitorDeEventos resto(s, std::to_string(primeiro));
  ASSERT_TRUE(resto.Esperar("\"valor\":\"11987654321\""));
  resto.Parar();
  auto replay = resto.Eventos();
  ASSERT_EQ(replay.size(), lista.size() - 1);
  for (std::size_t i = 0; i < replay.size(); ++i) EXPECT_EQ(std::get<0>(replay[i]), std::get<0>(lista[i + 1]));
}

// --- settings -------------------------------------------------------------------------

TEST(VexaServidor, ConfiguracaoMascaraSegredosAlteraGravaEVerifica) {
  // The settings carry a card number and a SERVIDOR section, so the test can check masking and
  // that the service's section is hidden.
  ProcessoServidor s(IniPadrao("[CARTAO]\nNumeroCartao=5555666677778884\n[SERVIDOR]\nTempoPergunta=30\n"));
  json c = s.Get("/v1/configuracao").Json();
  EXPECT_EQ(c["TEF"]["CNPJ"], "12345678000190");
  // Masking keeps the last four characters and stars the rest.
  EXPECT_EQ(c["TEF"]["ChaveAutenticacao"], "***************0001");
  EXPECT_EQ(c["CARTAO"]["NumeroCartao"], "************8884");
  EXPECT_FALSE(c.contains("SERVIDOR"));

  // The masked key sent back leaves the key as it was.
  Resposta r = s.Put("/v1/configuracao", {{"TEF", {{"NumeroPDV", 7}, {"ChaveAutenticacao", "***************0001"}}}});
  ASSERT_EQ(r.status, 200) << r.corpo;
  EXPECT_EQ(r.Json()["TEF"]["NumeroPDV"], 7);
  const std::string ini = Ler(s.Arq("tefConfig.ini"));
  EXPECT_THAT(ini, HasSubstr("NumeroPDV=7"));
  // Saving keeps the service's own section even though the API never shows it.
  EXPECT_THAT(ini, HasSubstr("TempoPergunta=30"));
  EXPECT_THAT(ini, Not(HasSubstr("CHAVE-DE-TESTE-0001")));  // sealed on save
  // Authentication still succeeds, so the key kept through the save is still the working one.
  EXPECT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["mensagem"], "Sucesso");

  // A 3-digit card number fails the engine's own check and comes back as 422 with its class and
  // message.
  Resposta cartao = s.Put("/v1/configuracao", {{"CARTAO", {{"NumeroCartao", "123"}}}});
  EXPECT_EQ(cartao.status, 422);
  EXPECT_EQ(cartao.Json()["erro"], json({{"classe", "EzorTEFCheckParams"},
                                         {"mensagem", "O número do cartão deve conter 16 dígitos."}}));

  const std::string chaveLonga = "CHAVE-LONGA-DEMAIS-0123456789-ABCDEFGHIJ";
  // A 40-character key is saved (200); only the verification rejects it as over 36 characters, and
  // its message masks the key.
  ASSERT_EQ(s.Put("/v1/configuracao", {{"TEF", {{"ChaveAutenticacao", chaveLonga}}}}).status, 200);
  Resposta v = s.Post("/v1/configuracao/verificacao");
  EXPECT_EQ(v.status, 422);
  EXPECT_EQ(v.Json()["erro"]["classe"], "EzorTEFException");
  EXPECT_THAT(v.corpo, HasSubstr("A chave de autenticação pode conter no máximo 36 dígitos. ****"));
  EXPECT_THAT(v.corpo, Not(HasSubstr(chaveLonga)));
}

// --- the token file -------------------------------------------------------------------
// (POSIX permissions; the Windows access list: PlataformaWin32_test.cpp)

TEST(VexaServidorLinux, TokenCriadoSoParaODonoEReusadoETokenLegivelPorOutrosImpedeOInicio) {
  ProcessoServidor s(IniPadrao());
  struct stat st {};
  ASSERT_EQ(::stat(s.Arq("vexa-servidor.token").c_str(), &st), 0);
  // The token file is created with owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string token = s.Token();
  EXPECT_EQ(token.size(), 64u);
  ASSERT_EQ(s.Parar(), 0);
  s.Iniciar();
  // A restart reuses the existing token instead of making a new one.
  EXPECT_EQ(s.Token(), token);
  EXPECT_EQ(s.Get("/v1/operacoes").status, 200);
  ASSERT_EQ(s.Parar(), 0);

  ::chmod(s.Arq("vexa-servidor.token").c_str(), 0644);
  // With the file readable by others the service refuses to start: exit status 2 with a message.
  s.Iniciar();
  EXPECT_EQ(s.AguardarFim(), 2);
  EXPECT_THAT(s.Erros(), HasSubstr("pode ser lido por outros usuários"));
}

// --- hostile requests -----------------------------------------------------------------

struct Hostil {
  // The case's name, used in failure messages.
  const char* caso;
  std::string metodo, caminho;
  httplib::Headers cabecalhos;
  std::string corpo;
  std::string tipo;  // Content-Type
  // Whether the valid bearer token is added to the request.
  bool token;
  int status;
  // A part the error message must contain.
  const char* mensagem;
};

TEST(VexaServidor, PedidosHostisSaoRecusadosComStatusEMensagemSemTocarOMotor) {
  // One listed origin, so the CORS checks after the loop have an allowed origin to use.
  ProcessoServidor s(IniPadrao("[SERVIDOR]\nOrigens=http://localhost:5173\n"));
  const std::string p = std::to_string(s.Porta());
  const std::string json_ = "application/json";
  const std::string pagamento = R"({"valor": 10})";
  // Each case must be refused before the engine with its status and message. Preflights and the
  // public page's API document need no token. The escaped duplicate key is reported as "valor", so
  // duplicates are found after unescaping. 70 KiB bodies exceed the 64 KiB limit.
  const std::vector<Hostil> casos = {
      {"sem token", "POST", "/v1/pagamentos", {}, pagamento, json_, false, 401, "Token ausente ou inválido"},
      {"token errado", "POST", "/v1/pagamentos", {{"Authorization", "Bearer " + std::string(64, 'a')}}, pagamento,
       json_, false, 401, "Token ausente ou inválido"},
      {"token noutro esquema", "GET", "/v1/operacoes", {{"Authorization", "Basic " + s.Token()}}, "", "", false, 401,
       "Token ausente ou inválido"},
      {"Host estranho (DNS rebinding)", "GET", "/v1/operacoes", {{"Host", "vexa.exemplo:" + p}}, "", "", true, 403,
       "Host não permitido"},
      {"Host com outra porta", "GET", "/v1/operacoes", {{"Host", "127.0.0.1:1"}}, "", "", true, 403,
       "Host não permitido"},
      {"origem estranha", "POST", "/v1/pagamentos", {{"Origin", "http://evil.exemplo"}}, pagamento, json_, true, 403,
       "Origem não permitida: http://evil.exemplo"},
      {"origem null", "GET", "/v1/operacoes", {{"Origin", "null"}}, "", "", true, 403, "Origem não permitida"},
      {"pré-verificação de origem estranha", "OPTIONS", "/v1/pagamentos",
       {{"Origin", "http://evil.exemplo"}, {"Access-Control-Request-Method", "POST"}}, "", "", false, 403,
       "Origem não permitida"},
      {"JSON inválido", "POST", "/v1/pagamentos", {}, "{\"valor\": 10", json_, true, 400, "não é um JSON válido"},
      {"corpo que não é objeto", "POST", "/v1/pagamentos", {}, "[10]", json_, true, 400, "deve ser um objeto JSON"},
      {"tipo errado", "POST", "/v1/pagamentos", {}, R"({"valor": "10"})", json_, true, 400,
       "O campo \"valor\" deve ser um número"},
      {"valor negativo", "POST", "/v1/pagamentos", {}, R"({"valor": -1})", json_, true, 400,
       "maior que zero"},
      {"três casas decimais", "POST", "/v1/pagamentos", {}, R"({"valor": 1.005})", json_, true, 400,
       "até 2 casas decimais"},
      {"parcelas fora do intervalo", "POST", "/v1/pagamentos", {}, R"({"valor": 10, "parcelas": 0})", json_, true,
       400, "\"parcelas\" deve ser um número inteiro de 1 a 99"},
      {"forma desconhecida", "POST", "/v1/pagamentos", {}, R"({"valor": 10, "forma": "pix"})", json_, true, 400,
       "\"forma\" deve ser \"credito\", \"debito\" ou \"crediario\""},
      {"chave repetida: valor", "POST", "/v1/pagamentos", {}, R"({"valor": 10, "valor": 2000})", json_, true, 400,
       "O campo \"valor\" aparece mais de uma vez"},
      {"chave repetida: forma", "POST", "/v1/pagamentos", {}, R"({"valor": 10, "forma": "debito", "forma": "credito"})",
       json_, true, 400, "O campo \"forma\" aparece mais de uma vez"},
      {"chave repetida escrita com escape", "POST", "/v1/pagamentos", {}, R"({"valor": 10, "val\u006fr": 2000})", json_,
       true, 400, "O campo \"valor\" aparece mais de uma vez"},
      {"chave repetida no cartão", "POST", "/v1/pagamentos", {},
       R"({"valor": 10, "cartao": {"numero": "4111111111111111", "numero": "5555666677778884"}})", json_, true, 400,
       "O campo \"numero\" aparece mais de uma vez"},
      {"chave repetida na configuração", "PUT", "/v1/configuracao", {},
       R"({"TEF": {"NumeroPDV": 7}, "TEF": {"NumeroPDV": 8}})", json_, true, 400, "O campo \"TEF\" aparece mais de uma vez"},
      {"Idempotency-Key longa demais", "POST", "/v1/pagamentos", {{"Idempotency-Key", std::string(256, 'k')}}, pagamento,
       json_, true, 400, "Idempotency-Key deve ter de 1 a 255"},
      {"Idempotency-Key com espaço", "POST", "/v1/pagamentos", {{"Idempotency-Key", "venda 42"}}, pagamento, json_, true,
       400, "Idempotency-Key deve ter"},
      {"Idempotency-Key fora do ASCII", "POST", "/v1/pagamentos", {{"Idempotency-Key", "venda-\xc3\xa9"}}, pagamento,
       json_, true, 400, "Idempotency-Key deve ter"},
      {"Idempotency-Key com aspas abertas", "POST", "/v1/autenticar", {{"Idempotency-Key", "\"venda-42"}}, "", "", true,
       400, "Idempotency-Key deve ter"},
      {"duas Idempotency-Key", "POST", "/v1/pagamentos", {{"Idempotency-Key", "a"}, {"Idempotency-Key", "b"}}, pagamento,
       json_, true, 400, "campo idempotency-key repetido"},
      {"campo desconhecido", "POST", "/v1/pagamentos", {}, R"({"valor": 10, "desconto": 1})", json_, true, 400,
       "Campo desconhecido: \"desconto\""},
      {"campo desconhecido no cartão", "POST", "/v1/pagamentos", {},
       R"({"valor": 10, "cartao": {"numero": "4111111111111111", "cvv": "1"}})", json_, true, 400,
       "Campo desconhecido: \"cvv\""},
      {"falta campo", "POST", "/v1/cancelamentos", {}, R"({"senha": "1234"})", json_, true, 400,
       "O campo \"numeroControle\" é obrigatório"},
      {"texto longo demais", "POST", "/v1/reimpressoes", {}, "{\"numeroControle\": \"" + std::string(600, '1') + "\"}",
       json_, true, 400, "passa de 512 caracteres"},
      {"corpo grande demais", "POST", "/v1/impressoes", {},
       "{\"comprovante\": \"" + std::string(70 * 1024, 'x') + "\"}", json_, true, 413, "passa do limite de 64 KiB"},
      {"corpo sem ser JSON", "POST", "/v1/pagamentos", {}, "valor=10", "application/x-www-form-urlencoded", true, 415,
       "Content-Type: application/json"},
      {"seção do serviço", "PUT", "/v1/configuracao", {}, R"({"SERVIDOR": {"Origens": "http://evil.exemplo"}})", json_,
       true, 400, "Campo desconhecido: \"SERVIDOR\""},
      {"configuração de tipo errado", "PUT", "/v1/configuracao", {}, R"({"TEF": {"NumeroPDV": "7"}})", json_, true,
       400, "\"TEF.NumeroPDV\" deve ser um número inteiro"},
      {"caminho desconhecido", "GET", "/v1/segredos", {}, "", "", true, 404, "Caminho não encontrado: GET /v1/segredos"},
      {"operação desconhecida", "GET", "/v1/operacoes/999", {}, "", "", true, 404, "Operação desconhecida: 999"},
      {"id inválido", "GET", "/v1/operacoes/abc", {}, "", "", true, 404, "Operação desconhecida: abc"},
      {"aguardar inválido", "GET", "/v1/operacoes/1?aguardar=999", {}, "", "", true, 400,
       "\"aguardar\" deve ser um número de segundos de 0 a 60"},
      {"resposta a operação desconhecida", "POST", "/v1/operacoes/5/respostas", {}, R"({"pergunta": 1, "resposta": ""})",
       json_, true, 404, "Operação desconhecida: 5"},
      {"PIN pad desconhecido", "POST", "/v1/pinpad/cartao", {}, "", "", true, 404, "Dado do PIN pad desconhecido"},
      {"multicartões com 1 cartão", "POST", "/v1/multicartoes", {}, R"({"cartoes": 1})", json_, true, 400,
       "\"cartoes\" deve ser um número inteiro de 2 a 99"},
      {"API sem token na página pública", "GET", "/openapi.json", {}, "", "", false, 401, "Token ausente"},
  };
  for (const Hostil& c : casos) {
    httplib::Client cli = s.Cliente(c.token);
    httplib::Request req;
    req.method = c.metodo;
    req.path = c.caminho;
    req.headers = c.cabecalhos;
    req.body = c.corpo;
    // httplib::Headers is a multimap, so the case's own headers, including two Idempotency-Key, go
    // out as listed, plus these.
    if (!c.tipo.empty()) req.headers.emplace("Content-Type", c.tipo);
    if (c.token) req.headers.emplace("Authorization", "Bearer " + s.Token());
    Resposta r = ProcessoServidor::De(cli.send(req));
    EXPECT_EQ(r.status, c.status) << c.caso << ": " << r.corpo;
    EXPECT_THAT(r.Json()["erro"]["mensagem"].get<std::string>(), HasSubstr(c.mensagem)) << c.caso;
    // No refusal grants cross-origin access.
    EXPECT_EQ(r.Cabecalho("Access-Control-Allow-Origin"), "") << c.caso;
  }
  // Nothing reached the engine: no operation, no event.
  json resumo = s.Get("/v1/operacoes").Json();
  // Event id 0 and no operations prove that no case started anything in the engine.
  EXPECT_EQ(resumo["ultimoEvento"], 0);
  EXPECT_TRUE(resumo["operacoes"].empty());

  // A listed origin is answered, preflight included.
  httplib::Client cli = s.Cliente(false);
  // A preflight from the listed origin gets 204, that origin back, and Authorization among the
  // allowed headers.
  Resposta pre = ProcessoServidor::De(cli.Options("/v1/pagamentos", {{"Origin", "http://localhost:5173"},
                                                                     {"Access-Control-Request-Method", "POST"}}));
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.Cabecalho("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_THAT(pre.Cabecalho("Access-Control-Allow-Headers"), HasSubstr("Authorization"));
  Resposta listada = ProcessoServidor::De(s.Cliente().Get("/v1/operacoes", {{"Origin", "http://localhost:5173"}}));
  EXPECT_EQ(listada.status, 200);
  EXPECT_EQ(listada.Cabecalho("Access-Control-Allow-Origin"), "http://localhost:5173");
  // The page and the API document.
  Resposta pagina = ProcessoServidor::De(s.Cliente(false).Get("/"));
  EXPECT_EQ(pagina.status, 200);
  EXPECT_THAT(pagina.Cabecalho("Content-Security-Policy"), HasSubstr("frame-ancestors 'none'"));
  EXPECT_THAT(pagina.corpo, Not(HasSubstr(s.Token())));
  EXPECT_EQ(s.Get("/openapi.json").Json()["openapi"], "3.1.0");
}

// --- operations that outlive the process; Idempotency-Key ---------------------------

void Matar(ProcessoServidor& s) {
  ::kill(s.Pid(), SIGKILL);
  // SIGKILL gives the service no chance to clean up. AguardarFim waits for the process to end.
  s.AguardarFim();
}

// The provider simulator's journal: in DIR natively; under Wine,
// VexaSimulador.dll keeps it in its host program's directory (that of
// vexa-servidor.exe), one for every test.
std::string DiarioDoSimulador(const ProcessoServidor& s) {
  // Natively the journal is in the test's directory; under Wine it sits next to vexa-servidor.exe
  // and is shared by every test.
  if (!SobWine()) return s.Arq("vexa-simulador.diario");
  const std::string exe = CaminhoLocal(ComandoDoServidor().back());
  return exe.substr(0, exe.find_last_of('/') + 1) + "vexa-simulador.diario";
}

// Lines of the simulator's journal that begin with `tipo` and hold `campo`.
int LinhasDoDiario(const ProcessoServidor& s, const std::string& tipo, const std::string& campo = "") {
  std::istringstream diario(Ler(DiarioDoSimulador(s)));
  int n = 0;
  for (std::string linha; std::getline(diario, linha);)
    n += linha.rfind(tipo + ";", 0) == 0 && linha.find(campo) != std::string::npos ? 1 : 0;
  return n;
}

Resposta PostComChave(const ProcessoServidor& s, const std::string& caminho, const std::string& corpo,
                      const std::string& chave) {
  // A JSON POST carrying the given Idempotency-Key header.
  return ProcessoServidor::De(s.Cliente().Post(caminho.c_str(), {{"Idempotency-Key", chave}}, corpo, "application/json"));
}

TEST(VexaServidor, IdsNaoSeRepetemEResultadosVoltamDepoisDeUmSigkill) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  const std::int64_t a = s.Iniciar("/v1/pagamentos", {{"valor", 12.0}, {"cartao", kCartao}});
  const json pago = s.Concluir(a);
  ASSERT_EQ(pago["estado"], "aprovada") << pago.dump();
  Matar(s);
  s.Iniciar();
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  // After SIGKILL the finished payment's result reads back exactly as it was.
  EXPECT_EQ(s.Get(Id(a)).Json(), pago);
  EXPECT_EQ(s.Get("/v1/operacoes").Json()["operacoes"][0], json({{"operacao", a}, {"tipo", "pagamento"}, {"estado", "aprovada"}}));
  // Ids keep growing across processes, but the engine's authentication does not carry over.
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");  // each process authenticates

  const std::int64_t b = s.Iniciar("/v1/pagamentos", {{"valor", 99.0}, {"cartao", kCartao}});
  // The new process does not reuse ids: the next one is above the last one recorded.
  EXPECT_GT(b, a);
  EXPECT_THAT(s.Concluir(b)["comprovante"].get<std::string>(), HasSubstr("VALOR= 99,00"));
  EXPECT_THAT(s.Get(Id(a)).Json()["comprovante"].get<std::string>(), HasSubstr("VALOR= 12,00"));
  EXPECT_EQ(s.Parar(), 0);
  // Nothing of the card or the key in the record.
  const std::string registro = Ler(s.Arq("vexa-servidor.operacoes"));
  EXPECT_THAT(registro, HasSubstr("VALOR= 99,00"));
  // The record keeps receipts but not the card number, its expiry, or the key.
  for (const std::string segredo : {"4111111111111111", "1230", "CHAVE-DE-TESTE-0001"})
    EXPECT_THAT(registro, Not(HasSubstr(segredo)));
}

// Killed at any moment of a payment, the service never leaves the POS
// without word of it, and never says what the simulator's journal denies:
// after the restart the operation reads "aprovada" with its receipt (the
// payment was taken), or "interrompida" with the simulator's own state of it
// (the receipt where it was confirmed), or "desconhecido" where the engine
// kept no open record (it never reached the provider, or its result was
// returned but not yet kept by the service) or the provider's client offers
// no view of its books (under Wine): the POS is told to look.
// Each round kills a little later; whatever moment it hits, the answer must
// agree with the journal.
TEST(VexaServidor, PagamentoMortoEmQualquerMomentoNuncaSomeDoPdv) {
  std::map<std::string, int> vistos;
  for (int rodada = 0; rodada < 16; ++rodada) {
    // Each round runs on a fresh directory with the same default settings.
    std::string ini = IniPadrao();  // a pause after each provider message spreads the payment out
    // Replaces the 13 characters of "TempoEspera=0" with a pause of 8.
    ini.replace(ini.find("TempoEspera=0"), 13, "TempoEspera=8");
    ProcessoServidor s(ini);
    ASSERT_GT(s.Porta(), 0) << s.Erros();
    ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
    // Under Wine the journal outlives each test's directory: count what this round adds.
    const int cobradosAntes = LinhasDoDiario(s, "PAGAMENTO", "centavos=1234");
    const int confirmacoesAntes = LinhasDoDiario(s, "CONFIRMACAO");
    const std::int64_t a = s.Iniciar("/v1/pagamentos", {{"valor", 12.34}, {"cartao", kCartao}});
    // Rounds 0 to 15 wait from 0 to 52.5 ms (15 × 3500 µs) before the kill.
    std::this_thread::sleep_for(std::chrono::microseconds(rodada * 3500));  // picks the moment, waits for nothing
    Matar(s);
    // Read between the kill and the restart, so they reflect only what the killed process reached.
    const int cobrados = LinhasDoDiario(s, "PAGAMENTO", "centavos=1234") - cobradosAntes;
    const bool confirmado = LinhasDoDiario(s, "CONFIRMACAO") > confirmacoesAntes;
    s.Iniciar();
    ASSERT_GT(s.Porta(), 0) << s.Erros();
    const json op = s.Get(Id(a)).Json();
    SCOPED_TRACE("rodada " + std::to_string(rodada) + ": " + op.dump());
    // However the kill falls, there is never more than one charge.
    ASSERT_LE(cobrados, 1);
    const std::string estado = op.value("estado", "");
    const std::string provedor = estado == "interrompida" ? op["provedor"].value("estado", "") : "";
    ++vistos[estado + (provedor.empty() ? "" : " " + provedor)];
    if (estado == "aprovada") {
      EXPECT_EQ(cobrados, 1);
      EXPECT_THAT(op["comprovante"].get<std::string>(), HasSubstr("VALOR= 12,34"));
      continue;
    }
    ASSERT_EQ(estado, "interrompida");
    if (provedor == "desconhecido") continue;
    // The expected provider state from the journal. No charge gives "nao-encontrada". A charge
    // with a confirmation added this round gives "confirmada". A charge without one gives
    // "pendente".
    const std::string doDiario = cobrados == 0 ? "nao-encontrada" : confirmado ? "confirmada" : "pendente";
    EXPECT_EQ(provedor, doDiario);
    if (provedor == "confirmada") {
      EXPECT_THAT(op["comprovante"].get<std::string>(), HasSubstr("VALOR= 12,34"));
    }
  }
  // Prints how often each outcome was seen, formatted like gtest's own lines.
  for (const auto& [como, vezes] : vistos) std::cout << "[          ] " << como << ": " << vezes << "\n";
}

TEST(VexaServidor, PagamentoMortoNoMeioFicaInterrompidoComOQueOProvedorDizDele) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  // Without card data the payment asks the operator: it is running in the engine.
  const std::int64_t a = s.Iniciar("/v1/pagamentos", {{"valor", 12.34}});
  const json op = s.Aguardar(a);
  ASSERT_FALSE(op["pergunta"].is_null()) << op.dump();
  Matar(s);
  s.Iniciar();
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  const json interrompida = s.Get(Id(a)).Json();
  EXPECT_EQ(interrompida["estado"], "interrompida") << interrompida.dump();
  EXPECT_EQ(interrompida["tipo"], "pagamento");
  // What the engine's record says of it, with the amount it recorded: the
  // simulator's journal has no such payment (natively the service asks it;
  // under Wine the provider's client offers no view: unknown).
  EXPECT_EQ(interrompida["provedor"]["estado"], SobWine() ? "desconhecido" : "nao-encontrada") << interrompida.dump();
  // The amount and installments come from the engine's record: 12.34 and the default of 1.
  EXPECT_EQ(interrompida["provedor"]["valor"], 12.34);
  EXPECT_EQ(interrompida["provedor"]["parcelas"], 1);
  EXPECT_FALSE(interrompida.contains("comprovante"));
  // The next operation gets a new id, and the state stays as it was read.
  const std::int64_t b = s.Iniciar("/v1/reimpressoes");
  EXPECT_GT(b, a);
  s.Concluir(b);
  ASSERT_EQ(s.Parar(), 0);
  s.Iniciar();
  // After a clean restart the state is returned exactly as it was first read.
  EXPECT_EQ(s.Get(Id(a)).Json(), interrompida);
}

TEST(VexaServidor, MesmaIdempotencyKeyEMesmoPedidoDaoAMesmaOperacaoEUmSoPagamento) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  // What the journal held before (under Wine it is shared with the other tests).
  const int pagamentos = LinhasDoDiario(s, "PAGAMENTO", "centavos=3790"), confirmacoes = LinhasDoDiario(s, "CONFIRMACAO");
  // Read as one request through its key and content: the numbers below are checked for 37.90
  // ("centavos=3790").
  const std::string corpo = R"({"valor": 37.9, "cartao": {"numero": "4111111111111111", "validade": "1230", "codigoSeguranca": "123"}})";
  // The first request's connection is closed before its answer is read.
  {
    httplib::Client c = s.Cliente();
    httplib::Request req;
    req.method = "POST";
    req.path = "/v1/pagamentos";
    req.body = corpo;
    req.headers = {{"Idempotency-Key", "venda-42"}, {"Content-Type", "application/json"},
                   {"Authorization", "Bearer " + s.Token()}};
    // 1000 µs: the client gives up at once, and the first request goes on in the service.
    c.set_read_timeout(0, 1000);  // gives up on the answer at once
    c.send(req);
  }
  // The retry: 409 PedidoEmAndamento while the first request is still being taken in.
  Resposta r = PostComChave(s, "/v1/pagamentos", corpo, "venda-42");
  // Up to 500 retries, 10 ms apart, while the service answers that the first request is still
  // being taken in.
  for (int i = 0; i < 500 && r.status == 409 && r.Json()["erro"]["classe"] == "PedidoEmAndamento"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r = PostComChave(s, "/v1/pagamentos", corpo, "venda-42");
  }
  // The retry ends with the first request's operation: 202 with a Location header pointing to it.
  ASSERT_EQ(r.status, 202) << r.corpo;
  const std::int64_t id = r.Json()["operacao"];
  EXPECT_EQ(r.Cabecalho("Location"), Id(id));
  ASSERT_EQ(s.Concluir(id)["estado"], "aprovada");
  // The same request in other words (quoted key, blanks, 37.90) is the same request.
  EXPECT_EQ(PostComChave(s, "/v1/pagamentos", R"({ "cartao": {"codigoSeguranca": "123", "validade": "1230", "numero": "4111111111111111"}, "valor": 37.90 })", "\"venda-42\"").Json()["operacao"], id);
  // Another request with that key is refused, on the same path or another.
  for (const auto& [caminho, outro] : std::vector<std::pair<std::string, std::string>>{
           {"/v1/pagamentos", R"({"valor": 38})"}, {"/v1/reimpressoes", "{}"}}) {
    // The key now belongs to the first request. Another body, on the same path or another, is
    // refused with 422 and this class.
    const Resposta conflito = PostComChave(s, caminho, outro, "venda-42");
    EXPECT_EQ(conflito.status, 422) << caminho;
    EXPECT_EQ(conflito.Json()["erro"]["classe"], "ChaveDeIdempotenciaReutilizada");
  }
  // Still so after a crash and a restart.
  Matar(s);
  s.Iniciar();
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  // After SIGKILL and a restart, the key still maps to the same operation, and another body is
  // still refused.
  const Resposta depois = PostComChave(s, "/v1/pagamentos", corpo, "venda-42");
  EXPECT_EQ(depois.status, 202);
  EXPECT_EQ(depois.Json()["operacao"], id);
  EXPECT_EQ(PostComChave(s, "/v1/pagamentos", R"({"valor": 38})", "venda-42").status, 422);
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  // Despite the aborted call, the retries, the rephrased body and the crash, the journal gained
  // one charge and one confirmation.
  EXPECT_EQ(LinhasDoDiario(s, "PAGAMENTO", "centavos=3790"), pagamentos + 1);
  EXPECT_EQ(LinhasDoDiario(s, "CONFIRMACAO"), confirmacoes + 1);
  // Another key is another sale.
  const Resposta outra = PostComChave(s, "/v1/pagamentos", corpo, "venda-43");
  ASSERT_EQ(outra.status, 202);
  EXPECT_GT(outra.Json()["operacao"].get<std::int64_t>(), id);
  EXPECT_EQ(s.Concluir(outra.Json()["operacao"])["estado"], "aprovada");
  // A new key is a new sale: a second charge of the same amount.
  EXPECT_EQ(LinhasDoDiario(s, "PAGAMENTO", "centavos=3790"), pagamentos + 2);
  EXPECT_THAT(Ler(s.Arq("vexa-servidor.operacoes")), Not(HasSubstr("4111111111111111")));
}

TEST(VexaServidor, OutroServicoNoMesmoDiretorioNaoIniciaEnquantoOPrimeiroVive) {
  ProcessoServidor s(IniPadrao());
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  const std::int64_t a = s.Iniciar("/v1/autenticar");
  ASSERT_EQ(s.Concluir(a)["estado"], "aprovada");
  const std::string registro = Ler(s.Arq("vexa-servidor.operacoes"));
  const std::string token = s.Token();
  {
    // A second process on the same directory.
    ProcessoServidor outro(ProcessoServidor::NoDiretorio{s.Dir()});
    // Port 0 means it never bound; it must end with exit status 3 and name the directory held.
    ASSERT_EQ(outro.Porta(), 0) << "um segundo serviço iniciou no mesmo diretório";
    EXPECT_EQ(outro.AguardarFim(), 3);
    EXPECT_THAT(outro.Erros(), HasSubstr("Outro vexa-servidor já está em execução com o diretório"));
  }
  // The first one still serves, and nothing of its directory changed.
  EXPECT_EQ(s.Get(Id(a)).Json()["estado"], "aprovada");
  // The refused process wrote nothing: the record and the token are byte for byte the same.
  EXPECT_EQ(Ler(s.Arq("vexa-servidor.operacoes")), registro);
  EXPECT_EQ(s.Token(), token);
  // A killed service leaves no lock behind: the next one starts and goes on with the ids.
  Matar(s);
  // The killed process's lock went with it. The new one starts, reads the old results, and gives a
  // higher id.
  ProcessoServidor depois(ProcessoServidor::NoDiretorio{s.Dir()});
  ASSERT_GT(depois.Porta(), 0) << depois.Erros();
  EXPECT_EQ(depois.Get(Id(a)).Json()["estado"], "aprovada");
  const std::int64_t b = depois.Iniciar("/v1/autenticar");
  EXPECT_GT(b, a);
  EXPECT_EQ(depois.Concluir(b)["estado"], "aprovada");
  EXPECT_EQ(depois.Parar(), 0);
}

// A directory named with letters outside the Windows ANSI code page: the
// service reads its arguments as Unicode and works there, not in a mangled
// name.
TEST(VexaServidor, TrabalhaNumDiretorioComLetrasForaDaPaginaDeCodigos) {
  vexa::testing::TempDir base;
  std::string dir = base.NativePath();
  if (dir.back() != '/') dir += '/';
  // "á" and "Ω" are outside the Windows ANSI code page, so a mangled argument would point to
  // another directory.
  dir += "Usuários-Ω";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  Gravar(dir + "/tefConfig.ini", IniPadrao());
  ProcessoServidor s(ProcessoServidor::NoDiretorio{dir});
  ASSERT_GT(s.Porta(), 0) << s.Erros();
  // The token file was created in this directory, so the path reached the service intact.
  EXPECT_FALSE(s.Token().empty()) << "no token file in " << dir;
  EXPECT_EQ(s.Get("/v1/configuracao").status, 200);
  EXPECT_EQ(s.Parar(), 0);
}

// --- the HTTP layer: framing, deadlines, connections ---------------------------------

std::string Pedido(const ProcessoServidor& s, const std::string& linhaEMais, const std::string& corpo = "") {
  // `linhaEMais` is the request line plus any extra header lines, each ending in CRLF. Host and
  // the bearer token are added after it, then the blank line and the body.
  return linhaEMais + "Host: 127.0.0.1:" + std::to_string(s.Porta()) + "\r\nAuthorization: Bearer " + s.Token() +
         "\r\n\r\n" + corpo;
}

TEST(VexaServidor, EnquadramentoAmbiguoOuMalformadoERecusadoSemIniciarNada) {
  ProcessoServidor s(IniPadrao());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.Porta()) + "\r\n";
  const std::string token = "Authorization: Bearer " + s.Token() + "\r\n";
  const std::string pagar = "POST /v1/pagamentos HTTP/1.1\r\nContent-Type: application/json\r\n";
  // 13 bytes, written "d" in hexadecimal in the chunked cases.
  const std::string corpo = R"({"valor": 10})";  // 13 bytes
  struct Caso {
    const char* caso;
    std::string bytes;
    int status;
  };
  // Framing the service refuses. Even two equal Content-Length values are refused. A NUL in a
  // header is 400, while plain trailing text after the token reaches the token check and is 401.
  // "3" announces a chunk shorter than what follows. 9000 bytes pass the 8 KiB header limit, and
  // 80 fields are refused though small. 70000 bytes, or 20 chunks of 0x1000 = 4096 bytes (81920 in
  // all), pass 64 KiB.
  const std::vector<Caso> casos = {
      {"Content-Length com Transfer-Encoding",
       pagar + host + token + "Content-Length: 13\r\nTransfer-Encoding: chunked\r\n\r\nd\r\n" + corpo + "\r\n0\r\n\r\n",
       400},
      {"dois Content-Length diferentes", pagar + host + token + "Content-Length: 13\r\nContent-Length: 5\r\n\r\n" + corpo,
       400},
      {"dois Content-Length iguais", pagar + host + token + "Content-Length: 13\r\nContent-Length: 13\r\n\r\n" + corpo,
       400},
      {"Content-Length com sinal", pagar + host + token + "Content-Length: +13\r\n\r\n" + corpo, 400},
      {"Content-Length em lista", pagar + host + token + "Content-Length: 13, 13\r\n\r\n" + corpo, 400},
      {"dois Host (o nosso e um estranho)", pagar + host + "Host: vexa.exemplo\r\n" + token +
                                                "Content-Length: 13\r\n\r\n" + corpo, 400},
      {"sem Host", pagar + token + "Content-Length: 13\r\n\r\n" + corpo, 400},
      {"NUL depois do token", pagar + host + "Authorization: Bearer " + s.Token() + std::string(1, '\0') + "lixo\r\n" +
                                  "Content-Length: 13\r\n\r\n" + corpo, 400},
      {"token com lixo depois", pagar + host + "Authorization: Bearer " + s.Token() + " lixo\r\n" +
                                    "Content-Length: 13\r\n\r\n" + corpo, 401},
      {"campo dobrado (obs-fold)", pagar + host + token + "X-Dobra: a\r\n b\r\nContent-Length: 13\r\n\r\n" + corpo, 400},
      {"branco antes dos dois-pontos", pagar + host + token + "Content-Length : 13\r\n\r\n" + corpo, 400},
      {"fim de linha sem CR", "POST /v1/pagamentos HTTP/1.1\n" + host + token + "Content-Length: 13\r\n\r\n" + corpo, 400},
      {"Transfer-Encoding desconhecido", pagar + host + token + "Transfer-Encoding: gzip, chunked\r\n\r\n", 400},
      {"tamanho de pedaço inválido", pagar + host + token + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + corpo + "\r\n0\r\n\r\n",
       400},
      {"pedaço maior que o anunciado", pagar + host + token + "Transfer-Encoding: chunked\r\n\r\n3\r\n" + corpo + "\r\n0\r\n\r\n",
       400},
      {"Idempotency-Key repetido", pagar + host + token + "Idempotency-Key: a\r\nIdempotency-Key: b\r\n" +
                                       "Content-Length: 13\r\n\r\n" + corpo, 400},
      {"versão desconhecida", "POST /v1/pagamentos HTTP/2.0\r\n" + host + token + "Content-Length: 13\r\n\r\n" + corpo, 400},
      {"alvo absoluto", "POST http://127.0.0.1/v1/pagamentos HTTP/1.1\r\n" + host + token + "Content-Length: 13\r\n\r\n" +
                            corpo, 400},
      {"cabeçalho grande demais", pagar + host + token + "X-Grande: " + std::string(9000, 'x') + "\r\n\r\n", 431},
      {"campos demais", [&] {
         std::string campos;
         for (int i = 0; i < 80; ++i) campos += "X-" + std::to_string(i) + ": 1\r\n";
         return pagar + host + token + campos + "Content-Length: 13\r\n\r\n" + corpo;
       }(), 431},
      {"corpo grande demais anunciado", pagar + host + token + "Content-Length: 70000\r\n\r\n" + std::string(70000, ' '), 413},
      {"corpo grande demais em pedaços", pagar + host + token + "Transfer-Encoding: chunked\r\n\r\n" +
                                             [] {
                                               std::string p;
                                               for (int i = 0; i < 20; ++i) p += "1000\r\n" + std::string(4096, ' ') + "\r\n";
                                               return p + "0\r\n\r\n";
                                             }(), 413},
      {"Expect desconhecido", pagar + host + token + "Expect: tudo\r\nContent-Length: 13\r\n\r\n" + corpo, 417},
  };
  for (const Caso& c : casos) {
    ConexaoCrua conexao(s.Porta());
    ASSERT_TRUE(conexao.Conectada());
    conexao.Enviar(c.bytes);
    // Each refusal is a JSON error with "Connection: close", and the service then closes the
    // socket.
    Resposta r = conexao.LerResposta();
    EXPECT_EQ(r.status, c.status) << c.caso << ": " << r.corpo;
    EXPECT_TRUE(r.Json()["erro"]["mensagem"].is_string()) << c.caso << ": " << r.corpo;
    EXPECT_EQ(r.Cabecalho("Connection"), "close") << c.caso;
    EXPECT_TRUE(conexao.AguardarFechamento()) << c.caso;
  }
  // Nothing reached the engine: no operation, no event.
  json resumo = s.Get("/v1/operacoes").Json();
  EXPECT_EQ(resumo["ultimoEvento"], 0);
  EXPECT_TRUE(resumo["operacoes"].empty()) << resumo.dump();
}

TEST(VexaServidor, PostSemCorpoFuncionaEAConexaoFicaAbertaAlemDeCincoPedidos) {
  ProcessoServidor s(IniPadrao());
  ConexaoCrua conexao(s.Porta());
  // No body and no Content-Length: a request with an empty body.
  ASSERT_TRUE(conexao.Enviar(Pedido(s, "POST /v1/autenticar HTTP/1.1\r\n")));
  Resposta aut = conexao.LerResposta();
  ASSERT_EQ(aut.status, 202) << aut.corpo;
  const std::int64_t id = aut.Json()["operacao"];
  // 12 long polls on one connection. None of them carries "Connection", so the connection stays
  // open well past five requests.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(conexao.Enviar(Pedido(s, "GET /v1/operacoes/" + std::to_string(id) + "?aguardar=30 HTTP/1.1\r\n")))
        << "pedido " << i;
    Resposta r = conexao.LerResposta();
    ASSERT_EQ(r.status, 200) << "pedido " << i;
    EXPECT_EQ(r.Cabecalho("Connection"), "");
  }
  EXPECT_EQ(s.Get(Id(id)).Json()["estado"], "aprovada");
  // Two requests sent at once are answered in order on the same connection.
  ASSERT_TRUE(conexao.Enviar(Pedido(s, "GET /v1/operacoes/999 HTTP/1.1\r\n") + Pedido(s, "GET /v1/operacoes HTTP/1.1\r\n")));
  EXPECT_EQ(conexao.LerResposta().status, 404);
  EXPECT_EQ(conexao.LerResposta().status, 200);
}

TEST(VexaServidor, CabecalhosLentosSaoCortadosNoPrazoEOPdvEAtendidoEnquantoIsso) {
  ProcessoServidor s(IniPadrao());
  // 40 local connections without a token, each trickling its header one byte at a time.
  std::vector<std::unique_ptr<ConexaoCrua>> lentas;
  // 40 connections with no token. At one byte every 100 ms their roughly 4 KB header would take
  // minutes, so only the header deadline closes them.
  for (int i = 0; i < 40; ++i) lentas.push_back(std::make_unique<ConexaoCrua>(s.Porta()));
  const std::string cabecalho = "GET /v1/operacoes HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.Porta()) +
                                "\r\nX-Lento: " + std::string(4000, 'a');
  std::atomic<bool> parar{false};
  std::atomic<int> rodadas{0};
  std::thread gotejador([&] {
    for (std::size_t k = 0; k < cabecalho.size() && !parar; ++k) {
      for (auto& c : lentas) c->Enviar(std::string(1, cabecalho[k]));
      ++rodadas;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  while (rodadas < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The POS is served while they trickle: a status read and a payment.
  Resposta leitura = s.Get("/v1/operacoes");
  EXPECT_EQ(leitura.status, 200) << leitura.corpo;
  const std::int64_t id = s.Iniciar("/v1/autenticar");
  EXPECT_GT(id, 0);
  EXPECT_FALSE(parar);  // still trickling
  EXPECT_EQ(s.Concluir(id)["estado"], "aprovada");
  // Each trickling connection is closed by the service (at its header deadline at the latest).
  for (std::size_t i = 0; i < lentas.size(); ++i) EXPECT_TRUE(lentas[i]->AguardarFechamento()) << "conexão " << i;
  // Stops the dripping only after all are closed; the thread also ends by itself once the header
  // is sent.
  parar = true;
  gotejador.join();
}

TEST(VexaServidor, FluxosDeEventosEConexoesOciosasNaoTomamOLugarDoPdv) {
  // Four request connections at most.
  ProcessoServidor s(IniPadrao("[SERVIDOR]\nMaxConexoes=4\n"));
  // Event streams have places of their own.
  std::vector<std::unique_ptr<LeitorDeEventos>> fluxos;
  // Six event streams, more than the four request places, all open while a GET still works:
  // streams have their own count.
  for (int i = 0; i < 6; ++i) {
    fluxos.push_back(std::make_unique<LeitorDeEventos>(s));
    ASSERT_TRUE(fluxos.back()->Esperar(": vexa-servidor"));
  }
  EXPECT_EQ(s.Get("/v1/operacoes").status, 200);
  // Idle connections, authenticated or not, make room for a new one.
  std::vector<std::unique_ptr<ConexaoCrua>> ociosas;
  for (int i = 0; i < 4; ++i) {
    ociosas.push_back(std::make_unique<ConexaoCrua>(s.Porta()));
    // Half of them make one authenticated request and go idle; the other half never send anything.
    // A new connection is still served, because an idle one is closed to make room.
    if (i % 2 == 0) {
      ociosas.back()->Enviar(Pedido(s, "GET /v1/operacoes HTTP/1.1\r\n"));
      ASSERT_EQ(ociosas.back()->LerResposta().status, 200);
    }
  }
  EXPECT_EQ(s.Get("/v1/operacoes").status, 200);
  EXPECT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  // Only when every place has a request in progress does a new connection get 429.
  std::vector<std::unique_ptr<ConexaoCrua>> ocupadas;
  // Each of the four announces a 100-byte body it never sends, so every place holds a request in
  // progress.
  for (int i = 0; i < 4; ++i) {
    ocupadas.push_back(std::make_unique<ConexaoCrua>(s.Porta()));
    // A body announced and not sent: the request stays in progress.
    ocupadas.back()->Enviar(Pedido(s, "PUT /v1/configuracao HTTP/1.1\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 100\r\n"));
  }
  Resposta excedente;
  // Connects again and again, up to 100 times, until one connection is answered 429.
  for (int i = 0; i < 100 && excedente.status != 429; ++i) {
    ConexaoCrua mais(s.Porta());
    mais.Enviar(Pedido(s, "GET /v1/operacoes HTTP/1.1\r\n"));
    excedente = mais.LerResposta();
  }
  EXPECT_EQ(excedente.status, 429);
  EXPECT_THAT(excedente.corpo, HasSubstr("Conexões demais com o serviço (máximo 4"));
}

// The frames of an event stream read raw: (id, type) in order; `fim` tells
// whether the stream ended with its last chunk.
std::vector<std::pair<std::int64_t, std::string>> QuadrosSse(const std::string& bruto, bool& fim) {
  std::vector<std::pair<std::int64_t, std::string>> r;
  // Chunked data starts after the response header's blank line. With no blank line there is
  // nothing to read.
  const std::size_t corpo = bruto.find("\r\n\r\n");
  std::string texto;  // the chunks' data
  std::size_t p = corpo == std::string::npos ? bruto.size() : corpo + 4;
  fim = false;
  while (p < bruto.size()) {
    const std::size_t eol = bruto.find("\r\n", p);
    if (eol == std::string::npos) break;
    // Chunk sizes are hexadecimal: "1a" is 26 bytes. A size of 0 is the final chunk.
    const std::size_t n = std::stoul(bruto.substr(p, eol - p), nullptr, 16);
    if (n == 0) {
      fim = true;
      break;
    }
    // A chunk not yet fully received is left out.
    if (eol + 2 + n > bruto.size()) break;
    texto += bruto.substr(eol + 2, n);
    p = eol + 2 + n + 2;
  }
  std::size_t q = 0;
  // Pairs each "id: " with the next "event: " line, so a frame must have an id followed by an
  // event.
  while ((q = texto.find("id: ", q)) != std::string::npos) {
    const std::size_t e = texto.find("event: ", q);
    r.emplace_back(std::atoll(texto.c_str() + q + 4), texto.substr(e + 7, texto.find('\n', e) - e - 7));
    q = e;
  }
  return r;
}

TEST(VexaServidor, LeitorDeEventosLentoECortadoSemLacunaERetomaComLastEventId) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  ConexaoCrua lento(s.Porta(), 4096);
  // This connection subscribes and then reads nothing while events pile up on the service.
  ASSERT_TRUE(lento.Enviar(Pedido(s, "GET /v1/eventos HTTP/1.1\r\n")));
  std::string bruto;
  ASSERT_TRUE(lento.LerAte(": vexa-servidor", bruto));
  // Many events while it reads nothing; all of them still kept by the service.
  httplib::Client c = s.Cliente();
  c.set_keep_alive(true);
  const std::string pagamento = json{{"valor", 1.0}, {"cartao", kCartao}}.dump();
  std::int64_t ultimoEvento = 0;
  // Pays until event id 1000 is reached, far more than the unread stream is allowed to fall behind
  // before it is cut.
  while (ultimoEvento < 1000) {
    auto r = c.Post("/v1/pagamentos", pagamento, "application/json");
    ASSERT_TRUE(r && r->status == 202);
    const std::string id = std::to_string(json::parse(r->body)["operacao"].get<std::int64_t>());
    auto fim = c.Get(("/v1/operacoes/" + id + "?aguardar=30").c_str());
    ASSERT_TRUE(fim && json::parse(fim->body)["estado"] == "aprovada") << (fim ? fim->body : "");
    ultimoEvento = s.Get("/v1/operacoes").Json()["ultimoEvento"];
  }
  // The stream was cut off: what came has no gap and no end chunk.
  ASSERT_TRUE(lento.AguardarFechamento(&bruto));
  bool terminou = false;
  auto quadros = QuadrosSse(bruto, terminou);
  EXPECT_FALSE(terminou);
  ASSERT_FALSE(quadros.empty());
  EXPECT_EQ(quadros.front().first, 3);  // the first after the authentication's two
  // The ids received are consecutive: no event was skipped before the cut.
  for (std::size_t i = 1; i < quadros.size(); ++i) ASSERT_EQ(quadros[i].first, quadros[i - 1].first + 1);
  // The cut came before the last event, so some were never sent on this stream.
  EXPECT_LT(quadros.back().first, ultimoEvento);
  // Reconnecting with the last id read resumes right after it.
  LeitorDeEventos retomado(s, std::to_string(quadros.back().first));
  // Resuming with the last id read reaches the newest event, so the service still kept every event
  // in between.
  ASSERT_TRUE(retomado.Esperar("id: " + std::to_string(ultimoEvento) + "\n"));
  retomado.Parar();
  auto eventos = retomado.Eventos();
  ASSERT_FALSE(eventos.empty());
  EXPECT_EQ(std::get<0>(eventos.front()), quadros.back().first + 1);
  EXPECT_THAT(retomado.Texto(), Not(HasSubstr("eventos-perdidos")));
}

TEST(VexaServidor, EncerramentoDuranteUmaPerguntaAvisaOFluxoAntesDeSair) {
  ProcessoServidor s(IniPadrao());
  ASSERT_EQ(s.Concluir(s.Iniciar("/v1/autenticar"))["estado"], "aprovada");
  LeitorDeEventos eventos(s);
  ASSERT_TRUE(eventos.Esperar(": vexa-servidor"));
  const std::int64_t id = s.Iniciar("/v1/pagamentos", {{"valor", 10.0}});
  ASSERT_EQ(s.Aguardar(id)["pergunta"]["texto"], "Cartao Credito Digite o Cartao");
  ASSERT_TRUE(eventos.Esperar("event: pergunta\n"));
  // The stop happens while the card question is pending.
  EXPECT_EQ(s.Parar(), 0);
  // Before closing, the stream gets the question ended with reason "servico-encerrado" and the
  // "pergunta-encerrada" event.
  EXPECT_TRUE(eventos.Esperar("\"motivo\":\"servico-encerrado\"")) << eventos.Texto();
  EXPECT_THAT(eventos.Texto(), HasSubstr("event: pergunta-encerrada\n"));
}

// --- the sample page's pairing ------------------------------------------------------------

TEST(VexaServidor, CodigoDePareamentoValeUmaVezEAbreSessaoQueAPaginaNaoLe) {
  ProcessoServidor s(IniPadrao("[SERVIDOR]\nOrigens=http://localhost:5173\n"));
  const std::string propria = "http://127.0.0.1:" + std::to_string(s.Porta());
  // Only a token holder can ask for a code. It comes back as 201, with a link to the page carrying
  // the code in the address fragment.
  Resposta par = s.Post("/v1/pareamentos");
  ASSERT_EQ(par.status, 201) << par.corpo;
  const std::string codigo = par.Json()["codigo"];
  EXPECT_EQ(par.Json()["link"], propria + "/#codigo=" + codigo);
  EXPECT_THAT(codigo, Not(HasSubstr(s.Token())));

  auto trocar = [&](const std::string& origem, const std::string& cod) {
    httplib::Client cli = s.Cliente(false);
    httplib::Headers h;
    if (!origem.empty()) h.emplace("Origin", origem);
    return ProcessoServidor::De(cli.Post("/v1/sessao", h, json{{"codigo", cod}}.dump(), "application/json"));
  };
  // Only the page's own origin may exchange a code; a listed origin or no Origin is 403.
  EXPECT_EQ(trocar("http://localhost:5173", codigo).status, 403);  // a listed origin is not the page
  EXPECT_EQ(trocar("", codigo).status, 403);
  Resposta sessao = trocar(propria, codigo);
  ASSERT_EQ(sessao.status, 200) << sessao.corpo;
  const std::string cookie = sessao.Cabecalho("Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("; HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("; SameSite=Strict"));
  EXPECT_THAT(cookie, HasSubstr("; Max-Age="));
  // The session id travels only in the cookie, never in the response body.
  EXPECT_THAT(sessao.corpo, Not(HasSubstr(cookie.substr(0, cookie.find(';')))));
  // A code works once: the second exchange gets 401 "CodigoInvalido".
  Resposta denovo = trocar(propria, codigo);
  EXPECT_EQ(denovo.status, 401);
  EXPECT_EQ(denovo.Json()["erro"]["classe"], "CodigoInvalido");
  // A code never issued is refused with the same 401.
  EXPECT_EQ(trocar(propria, std::string(64, '0')).status, 401);

  const std::string valor = cookie.substr(0, cookie.find(';'));
  auto comCookie = [&](const std::string& metodo, const std::string& caminho, const std::string& origem) {
    httplib::Client cli = s.Cliente(false);
    httplib::Request req;
    req.method = metodo;
    req.path = caminho;
    req.headers.emplace("Cookie", valor);
    if (!origem.empty()) req.headers.emplace("Origin", origem);
    if (metodo == "POST") {
      req.body = "{}";
      req.headers.emplace("Content-Type", "application/json");
    }
    return ProcessoServidor::De(cli.send(req)).status;
  };
  EXPECT_EQ(comCookie("GET", "/v1/operacoes", ""), 200);
  EXPECT_EQ(comCookie("GET", "/v1/operacoes", propria), 200);
  // With the session cookie, reads need no Origin. Changes need the page's own origin: none or a
  // listed one gets 401. Asking for pairing codes stays token-only (403).
  EXPECT_EQ(comCookie("POST", "/v1/autenticar", ""), 401);  // a change must say its Origin
  EXPECT_EQ(comCookie("POST", "/v1/autenticar", "http://localhost:5173"), 401);
  EXPECT_EQ(comCookie("POST", "/v1/pareamentos", propria), 403);  // only the token asks for codes
  EXPECT_EQ(comCookie("POST", "/v1/autenticar", propria), 202);
  EXPECT_EQ(comCookie("GET", "/v1/operacoes", ""), 200);
  // The icon needs nothing.
  Resposta icone = ProcessoServidor::De(s.Cliente(false).Get("/favicon.ico"));
  // The icon is served with no token or cookie, with its content type and a body starting with the
  // icon format's fixed 4-byte prefix.
  EXPECT_EQ(icone.status, 200);
  EXPECT_EQ(icone.Cabecalho("Content-Type"), "image/x-icon");
  EXPECT_EQ(icone.corpo.substr(0, 4), std::string("\0\0\1\0", 4));
}

}  // namespace
}  // namespace vexa::servidor::teste
