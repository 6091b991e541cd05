/*
 * Drives TzorTEFImpressao against a fake report component that records every setting and call as a
 * string, so each test checks the exact order sent. Printing sends the host-directory tef.rtm, the
 * data JSON, the printer and the template, then PrintReport. Export adds the file name and format
 * after the data and ends with ExportReport. The fixture connects the shared holder first, and its
 * destructor fails on any recorded call a test did not take. Other tests cover the TXT space
 * squeeze, code page 1252 and the 500-byte cut, file-name checks that run before any report call,
 * names taken from the control number, passed-through report errors, the exceptions log and the
 * print directory.
 */
#include "receipts/zorTEFImpressao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/ComError.h"
#include "common/Components.h"
#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "platform/Env.h"
#include "testsupport/TestHost.h"
#include "testsupport/common/FakeReportComponent.h"
#include "testsupport/report/ReportTestSupport.h"

namespace vexa {
namespace {

using Calls = std::vector<std::string>;

const std::u16string kCliente =
    u"VIA CLIENTE\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n02/01/2020 10:15\r\n"
    u"AUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES";
const std::u16string kLojista =
    u"VIA LOJISTA\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n02/01/2020 10:15\r\n"
    u"AUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES";
const std::u16string kExemplo = kCliente + u"\r\n" + kLojista;

// The report data of the print dataset for two copies.
std::string Dados(const std::u16string& cliente, const std::u16string& estabelecimento) {
  // Builds the ReportData value the fake records for the two copies, so tests can compare whole
  // strings.
  return U8(report::testing::DadosJson(cliente, estabelecimento));
}

// Passes only when `call` throws E with exactly `message`; any other exception type propagates and
// fails the test.
template <typename E>
void ExpectFailure(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(U8(e.Message()), message);
  }
}

class ImpressaoTest : public ::testing::Test {
 protected:
  ImpressaoTest() {
    // The fixture's fake is returned as the report component; connecting the holder sends
    // StartupOption=1, which is taken here so tests start with an empty call list.
    components::SetReportFactory([this] { return report; });
    holder.Orvo();  // connects the shared instance
    EXPECT_EQ(report->TakeCalls(), Calls{"StartupOption=1"});
  }
  ~ImpressaoTest() override {
    // Fails any test that leaves recorded calls unchecked.
    report->VerifyNoUncheckedCalls();
    components::ResetFactories();
  }
  // Expected paths are the host directory plus `name`, in UTF-8 as the fake records them.
  std::string Host(const std::u16string& name) const { return U8(host.Dir() + name); }

  testing::TestHost host;
  std::shared_ptr<testing::FakeReportComponent> report = std::make_shared<testing::FakeReportComponent>();
  TzorSingletonHolder holder;
  TzorTEFImpressao impressao{&holder};
};

TEST_F(ImpressaoTest, PrintsTheWorkedExample) {
  impressao.SetNomeImpressora(u"Caixa 1");
  impressao.SetModeloRtm(host.Dir() + u"Impressao/tef.rtm");
  // Counting settings reads before and after shows that each setting is fetched again for every
  // use instead of being cached.
  int fetched = report->SettingsFetched();
  impressao.Imprimir(kExemplo);
  // In the JSON each copy is a string field of size 500, and "/" is written as "\/".
  std::string data =
      "[{\"Items\":[[{\"Name\":\"ViaCliente\",\"Value\":\"VIA CLIENTE\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\n"
      "CREDITO A VISTA\r\nTERMINAL 0001\r\n02\\/01\\/2020 10:15\r\nAUTORIZACAO 1234\r\nVALOR= 10,00\r\n"
      "CONTROLE= 00000000042\r\nCAPPTA CARTOES\",\"Size\":500,\"Type\":\"string\"},{\"Name\":"
      "\"ViaEstabelecimento\",\"Value\":\"VIA LOJISTA\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\n"
      "TERMINAL 0001\r\n02\\/01\\/2020 10:15\r\nAUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= 00000000042\r\n"
      "CAPPTA CARTOES\",\"Size\":500,\"Type\":\"string\"}]],\"Name\":\"Dados\"}]";
  // The first ReportFile is always tef.rtm in the host directory and goes before the data; the
  // caller's template is sent last, just before PrintReport.
  EXPECT_EQ(report->TakeCalls(), (Calls{"ReportFile=" + Host(u"tef.rtm"), "ReportData=" + data,
                                        "PrinterName=Caixa 1", "ReportFile=" + Host(u"Impressao/tef.rtm"),
                                        "PrintReport"}));
  EXPECT_EQ(report->SettingsFetched() - fetched, 4);  // fetched anew for each setting
}

TEST_F(ImpressaoTest, EmptyTemplateAndPrinterAreSentAsTheyAre) {
  // With no merchant copy its field is empty; an unset printer and template are still sent, as
  // empty values.
  impressao.Imprimir(kCliente);  // customer copy only
  EXPECT_EQ(report->TakeCalls(), (Calls{"ReportFile=" + Host(u"tef.rtm"), "ReportData=" + Dados(kCliente, u""),
                                        "PrinterName=", "ReportFile=", "PrintReport"}));
}

TEST_F(ImpressaoTest, TxtModeSqueezesPairsOfSpacesAlsoForPrintingPdfKeepsThem) {
  std::u16string cliente = u"VIA CLIENTE\r\nVALOR  =   10,00    X\r\nCAPPTA CARTOES";
  std::u16string lojista = u"VIA LOJISTA\r\nA  B";
  std::u16string texto = cliente + u"\r\n" + lojista;
  for (bool exportar : {false, true}) {
    SCOPED_TRACE(exportar ? "export" : "print");
    // The same text goes through both paths, because the squeeze depends only on the export mode
    // and not on whether the receipt is printed or exported.
    auto run = [&] { exportar ? impressao.Exportar(texto, u"r") : impressao.Imprimir(texto); };
    impressao.SetModoExportacao(meTXT);
    run();
    Calls txt = report->TakeCalls();
    ASSERT_GE(txt.size(), 2u);
    // A pair of spaces is dropped and three leave one: "VALOR  =   10,00    X" gives "VALOR" "=" "
    // 10,00" "X", that is "VALOR= 10,00X".
    EXPECT_EQ(txt[1], "ReportData=" + Dados(u"VIA CLIENTE\r\nVALOR= 10,00X\r\nCAPPTA CARTOES", u"VIA LOJISTA\r\nAB"));
    impressao.SetModoExportacao(mePDF);
    run();
    Calls pdf = report->TakeCalls();
    ASSERT_GE(pdf.size(), 2u);
    EXPECT_EQ(pdf[1], "ReportData=" + Dados(cliente, lojista));
  }
}

TEST_F(ImpressaoTest, CopiesAreStoredInCp1252AndCutTo500Bytes) {
  // A customer copy of 600 characters reaches the report as its first 500.
  std::u16string cliente = u"VIA CLIENTE\r\n";
  while (cliente.size() < 600 - 14) cliente += static_cast<char16_t>(u'a' + cliente.size() % 26);
  cliente += u"CAPPTA CARTOES";
  ASSERT_EQ(cliente.size(), 600u);
  // Characters outside code page 1252 are lost (become "?"); those inside,
  // accented letters and the euro sign included, stay.
  std::u16string lojista = u"VIA LOJISTA\r\nTRANSAÇÃO € \u4E2D\U0001F600";
  impressao.SetModoExportacao(mePDF);
  // PDF mode is set so the squeeze cannot change the text or its length.
  impressao.Imprimir(cliente + u"\r\n" + lojista);
  Calls calls = report->TakeCalls();
  // Printing makes five calls; index 1 is ReportData.
  ASSERT_EQ(calls.size(), 5u);
  // Of the two characters outside the code page, the emoji is two UTF-16 units, and the three are
  // replaced by three "?".
  EXPECT_EQ(calls[1], "ReportData=" + Dados(cliente.substr(0, 500), u"VIA LOJISTA\r\nTRANSAÇÃO € ???"));
}

TEST_F(ImpressaoTest, ExportsUnderTheGivenNameOrTheControlNumber) {
  impressao.SetNomeImpressora(u"P");
  impressao.SetModeloRtm(u"m.rtm");
  impressao.SetModoExportacao(mePDF);
  impressao.Exportar(kExemplo, u"recibo");
  // In PDF mode the caller's name gets ".pdf" and ExportFormat=1, and both are sent right after
  // the data.
  EXPECT_EQ(report->TakeCalls(),
            (Calls{"ReportFile=" + Host(u"tef.rtm"), "ReportData=" + Dados(kCliente, kLojista),
                   "ExportFileName=" + Host(u"recibo.pdf"), "ExportFormat=1", "PrinterName=P", "ReportFile=m.rtm",
                   "ExportReport"}));
  impressao.SetModoExportacao(meTXT);
  // An empty name in TXT mode takes the control number, adds ".txt" and sends ExportFormat=3.
  impressao.Exportar(kExemplo, u"");
  EXPECT_EQ(report->TakeCalls(),
            (Calls{"ReportFile=" + Host(u"tef.rtm"), "ReportData=" + Dados(kCliente, kLojista),
                   "ExportFileName=" + Host(u"00000000042.txt"), "ExportFormat=3", "PrinterName=P",
                   "ReportFile=m.rtm", "ExportReport"}));
}

TEST_F(ImpressaoTest, ExportGoesToThePrintDirectory) {
  // Backslashes become "/", and a relative directory is taken under the host directory.
  impressao.SetDiretorioImpressao(u"Impressao\\Cupons");
  impressao.Exportar(kExemplo, u"recibo");
  Calls calls = report->TakeCalls();
  // An export makes seven calls; index 2 is ExportFileName.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2], "ExportFileName=" + Host(u"Impressao/Cupons/recibo.txt"));
}

TEST_F(ImpressaoTest, UnknownExportModeWritesTextWithoutSqueezing) {
  // Mode 7 is neither meTXT nor mePDF, yet it gets ExportFormat=3 and ".txt", and its data keeps
  // the pair of spaces.
  impressao.SetModoExportacao(static_cast<TModoExportacao>(7));
  impressao.Exportar(u"VIA CLIENTE  X", u"");
  // No "CONTROLE=": the name is the 11 characters from position 10.
  EXPECT_EQ(report->TakeCalls(),
            (Calls{"ReportFile=" + Host(u"tef.rtm"), "ReportData=" + Dados(u"VIA CLIENTE  ", u""),
                   "ExportFileName=" + Host(u"TE  X.txt"), "ExportFormat=3", "PrinterName=", "ReportFile=",
                   "ExportReport"}));
}

TEST_F(ImpressaoTest, BadFileNamesAreRefusedBeforeAnythingElse) {
  struct Caso {
    std::u16string nome;
    bool extensao;
  } casos[] = {
      {u"recibo.txt", true}, {u"pasta\\recibo.x", true}, {u".", true},          {u"..", true},
      {u"pasta\\recibo", false}, {u"C:recibo", false},   {u"pasta/recibo", false}, {u"/tmp", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(U8(c.nome));
    // Even an invalid text: the name is checked first.
    auto call = [&] { impressao.Exportar(u"sem vias", c.nome); };
    if (c.extensao)
      ExpectFailure<EzorTEFNomeArquivoComExtensaoException>(call, "Não é permitido extensão no nome do arquivo.");
    else
      ExpectFailure<EzorTEFNomeArquivoComDiretorioException>(call, "Não é permitido diretório no nome do arquivo.");
    // No ReportFile or ReportData call was made: the name is refused before the report is touched.
    EXPECT_TRUE(report->TakeCalls().empty());
  }
  // Refusals are also written to TEF_exception.log in the host directory, as "class : message".
  std::string log = host.Read(u"TEF_exception.log");
  EXPECT_NE(log.find("EzorTEFNomeArquivoComDiretorioException : Não é permitido diretório no nome do arquivo."),
            std::string::npos);
}

TEST_F(ImpressaoTest, TextWithoutCopiesIsRefusedBeforeTheDataIsTouched) {
  // A successful print comes first so that report data is already set when the failing calls run.
  impressao.Imprimir(kExemplo);
  report->TakeCalls();
  for (const char16_t* texto : {u"", u"RECIBO"}) {
    ExpectFailure<EzorTEFConteudoImpressaoInvalidoException>([&] { impressao.Exportar(texto, u""); },
                                                             "O conteúdo da impressão é inválido");
    ExpectFailure<EzorTEFConteudoImpressaoInvalidoException>([&] { impressao.Imprimir(texto); },
                                                             "O conteúdo da impressão é inválido");
    EXPECT_TRUE(report->TakeCalls().empty());
  }
}

TEST_F(ImpressaoTest, ControlNumberCannotChooseTheDirectory) {
  // "CONTROLE=" is followed by a space, so the name is the 11 characters "../../x/abc", which hold
  // a directory.
  std::u16string texto = u"VIA CLIENTE\r\nCONTROLE= ../../x/abcd\r\nCAPPTA CARTOES";
  ExpectFailure<EzorTEFNomeArquivoComDiretorioException>([&] { impressao.Exportar(texto, u""); },
                                                         "Não é permitido diretório no nome do arquivo.");
  // The data was prepared, but nothing was exported.
  Calls calls = report->TakeCalls();
  // Here, unlike a refused caller name, the data was already sent, because the name is known only
  // after the receipt is read; the export calls are never made.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "ReportFile=" + Host(u"tef.rtm"));
  // A name given by the caller is used instead of the control number.
  impressao.Exportar(texto, u"ok");
  calls = report->TakeCalls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2], "ExportFileName=" + Host(u"ok.txt"));
}

TEST_F(ImpressaoTest, ControlCharactersNeverNameAFile) {
  // The NUL case gives its length so the string keeps the characters after the NUL; the others are
  // CR LF, ESC, tab, DEL and the C1 control 0x9B.
  const std::u16string nomes[] = {u"42\r\nCAPPTA", u"42\x1b[2J", std::u16string(u"42\0abc", 6), u"a\tb", u"a\x7f",
                                  u"a\x9b"};
  for (const std::u16string& nome : nomes) {
    SCOPED_TRACE(U8(nome));
    // Given by the caller: refused before anything else.
    ExpectFailure<EzorTEFNomeArquivoComDiretorioException>(
        [&] { impressao.Exportar(kExemplo, nome); }, "Não é permitido caractere de controle no nome do arquivo.");
    EXPECT_TRUE(report->TakeCalls().empty());
    // Taken from the receipt as its control number: nothing is exported.
    const std::u16string controle = nome + std::u16string(11 - nome.size(), u'0');
    ExpectFailure<EzorTEFNomeArquivoComDiretorioException>(
        [&] { impressao.Exportar(u"VIA CLIENTE\r\nCONTROLE= " + controle + u"\r\nCAPPTA CARTOES", u""); },
        "Não é permitido caractere de controle no nome do arquivo.");
    Calls calls = report->TakeCalls();
    EXPECT_EQ(calls.size(), 2u);
    // rfind with position 0 matches only at the start, so this checks that no call begins with
    // "Export".
    for (const std::string& c : calls) EXPECT_EQ(c.rfind("Export", 0), std::string::npos) << c;
  }
}

TEST_F(ImpressaoTest, ReportFailuresReachTheCallerUnchanged) {
  // The fake raises EComError with this message at that call, and the caller receives the same
  // message.
  report->FailOn("ExportReport", u"Sem espaço em disco");
  try {
    impressao.Exportar(kExemplo, u"recibo");
    ADD_FAILURE() << "no exception";
  } catch (const EComError& e) {
    EXPECT_EQ(U8(e.Message()), "Sem espaço em disco");
  }
  EXPECT_EQ(report->TakeCalls().back(), "ExportReport");
  report->FailOn("PrintReport", u"Impressora desligada");
  EXPECT_THROW(impressao.Imprimir(kExemplo), EComError);
  // Printing sends no export settings: those of the export stay in force.
  EXPECT_EQ(report->TakeCalls(), (Calls{"ReportFile=" + Host(u"tef.rtm"), "ReportData=" + Dados(kCliente, kLojista),
                                        "PrinterName=", "ReportFile=", "PrintReport"}));
}

TEST_F(ImpressaoTest, WithoutAReportComponentTheConnectionFailureIsRaised) {
  // With a null factory a fresh holder cannot connect, so printing raises EComError instead of
  // using the fixture's connected instance.
  components::SetReportFactory(nullptr);
  TzorSingletonHolder outro;
  TzorTEFImpressao semComponente(&outro);
  EXPECT_THROW(semComponente.Imprimir(kExemplo), EComError);
}

// --- settings -------------------------------------------------------------------

TEST_F(ImpressaoTest, FreshSettings) {
  EXPECT_EQ(impressao.ModoExportacao(), meTXT);
  EXPECT_EQ(impressao.ModoImpressao(), miImprimir);
  EXPECT_FALSE(impressao.ImpressaoAutomatica());
  EXPECT_EQ(impressao.NomeImpressora(), u"");
  EXPECT_EQ(impressao.ModeloRtm(), u"");
  // The default print directory is the host directory, which always ends in "/".
  EXPECT_EQ(impressao.DiretorioImpressao(), host.Dir());
  EXPECT_EQ(impressao.DiretorioImpressao().back(), u'/');
}

TEST_F(ImpressaoTest, PrintDirectoryWrites) {
  platform::Env* env = platform::CurrentEnv();
  impressao.SetDiretorioImpressao(u"cupons");
  // Setting the directory creates it at once, and the stored value gets a trailing "/".
  EXPECT_TRUE(env->DirectoryExists(host.Dir() + u"cupons"));  // created at once
  EXPECT_EQ(impressao.DiretorioImpressao(), host.Dir() + u"cupons/");
  impressao.SetDiretorioImpressao(u"");
  EXPECT_EQ(impressao.DiretorioImpressao(), host.Dir());
  std::u16string absoluto = host.Dir() + u"a/b";
  impressao.SetDiretorioImpressao(absoluto);
  EXPECT_TRUE(env->DirectoryExists(absoluto));
  EXPECT_EQ(impressao.DiretorioImpressao(), absoluto + u"/");
  // Reading never creates the directory.
  ASSERT_TRUE(std::filesystem::remove(U8(absoluto)));
  // The stored value is returned as it is, even though the directory no longer exists.
  EXPECT_EQ(impressao.DiretorioImpressao(), absoluto + u"/");
  EXPECT_FALSE(env->DirectoryExists(absoluto));
  // "\Log"-style values are taken under the host directory.
  impressao.SetDiretorioImpressao(u"\\Impressao\\");
  EXPECT_EQ(impressao.DiretorioImpressao(), host.Dir() + u"Impressao/");
}

TEST_F(ImpressaoTest, PrintDirectoryThatCannotBeCreatedKeepsTheOldValue) {
  impressao.SetDiretorioImpressao(u"bom");
  // A regular file called "arquivo" makes "arquivo/sub" impossible to create.
  platform::CurrentEnv()->AppendToFile(host.Dir() + u"arquivo", "x");
  ExpectFailure<EzorTEFDiretorioImpressaoNaoFoiCriadoException>(
      [&] { impressao.SetDiretorioImpressao(u"arquivo/sub"); },
      "Não foi possível criar o diretório de impressão: " + Host(u"arquivo/sub"));
  // The failed set leaves the previous directory in place.
  EXPECT_EQ(impressao.DiretorioImpressao(), host.Dir() + u"bom/");
  std::string log = host.Read(u"TEF_exception.log");
  EXPECT_NE(log.find("EzorTEFDiretorioImpressaoNaoFoiCriadoException : Não foi possível criar o diretório de "
                     "impressão: " +
                     Host(u"arquivo/sub")),
            std::string::npos);
}

}  // namespace
}  // namespace vexa
