/*
 * Tests template filling directly and the component end to end. Export tests read the written
 * files back, and PDFs are checked with qpdf and converted to text with pdftotext. Failure tests
 * match message prefixes and confirm that no target file is left. Print tests run a private CUPS
 * scheduler and compare each job's spooled document with an export of the same settings.
 */
#include "report/ReportComponent.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/ComError.h"
#include "common/Components.h"
#include "platform/Text.h"
#include "report/ReportRender.h"
#include "testsupport/PrivateCups.h"
#include "testsupport/TestHost.h"
#include "testsupport/report/ReportTestSupport.h"

namespace vexa::report {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;
using testing::DadosJson;
using testing::FieldJson;
using testing::kViaCliente;
using testing::kViaEstabelecimento;
using testing::InstalarModeloPadrao;
using testing::Lines;
using testing::RunCommand;

// Converts to UTF-8 first so that comparisons can use plain std::string literals.
std::vector<std::string> Utf8Lines(const std::u16string& text) { return Lines(ToUtf8(text)); }

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Single quotes keep paths with spaces as one shell argument.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// One entry of pdfinfo's output, e.g. "Pages"; empty when missing.
std::string PdfInfo(const std::string& path, const std::string& key) {
  int status = 0;
  // A line qualifies only if it starts with the key and a colon. For "Pages:          2" the
  // spaces after the colon are skipped, which gives "2".
  for (const auto& line : Lines(RunCommand("pdfinfo " + Quote(path), status))) {
    if (line.rfind(key + ":", 0) != 0) continue;
    size_t value = line.find_first_not_of(' ', key.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return {};
}

// --- filling a template --------------------------------------------------------

std::vector<std::vector<std::string>> Fill(const std::string& tmpl, const std::u16string& json) {
  // Names the template "m.rtm" so that error messages, which quote that name, can be checked
  // exactly.
  auto pages = FillTemplate(ParseTemplate(tmpl, u"m.rtm"), ParseReportData(json), u"m.rtm");
  std::vector<std::vector<std::string>> out;
  for (const auto& page : pages) {
    out.emplace_back();
    for (const auto& line : page) out.back().push_back(ToUtf8(line));
  }
  return out;
}

std::u16string OneRecord(const std::u16string& value) {
  // A single dataset "D" with a single record that holds field F with the given value and field G
  // with "g".
  return u"[{\"Name\":\"D\",\"Items\":[[" + FieldJson(u"F", value) + u"," + FieldJson(u"G", u"g") + u"]]}]";
}

// Each case puts one body under [body] and fills it with a single record.
TEST(ReportFill, MultiLineValuesSplitIntoLinesAroundTheirPlaceholder) {
  using Pages = std::vector<std::vector<std::string>>;
  struct Case {
    const char* body;
    std::u16string value;
    Pages expected;
  } cases[] = {
      {"<{D.F}>", u"a\r\nb\nc\rd\r\n", Pages{{"<a", "b", "c", "d", ">"}}},
      {"{D.F}", u"", Pages{{}}},
      {"{D.F}|{D.G}", u"x\r\ny", Pages{{"x", "y|g"}}},
      {"{d.f}", u"caixa", Pages{{"caixa"}}},
      {"{D.F}", u"a;b;c", Pages{{"a;b;c"}}},
      {"{D.F}", u"ab\tc\t\td", Pages{{"ab      c               d"}}},
      {"{D.F}", u"\x01x\x1by\x7fz\u0085!\u00e7", Pages{{"xyz!ç"}}},
      {"{D.F}\n{page-break}\n{D.G}", u"a", Pages{{"a"}, {"g"}}},
      // Pages with nothing but blank lines are left out.
      {"{page-break}\n{D.F}\n{page-break}\n  \n{page-break}\n{D.G}", u" \r\n", Pages{{"g"}}},
      {"{page-break}", u"", Pages{{}}},
  };
  for (const auto& c : cases) {
    // In the first case CR LF, LF and CR each end a line. Text before the placeholder prefixes the
    // first piece and text after it suffixes the last, so the trailing break leaves ">" alone on a
    // line. In the tab case, tabs stop every 8 columns: "ab" plus 6 spaces reaches column 8, then
    // c, then 7 and 8 spaces reach column 24. Control characters including U+0085 are dropped, and
    // a template with only blank pages still yields one empty page.
    EXPECT_EQ(Fill(std::string("[body]\n") + c.body, OneRecord(c.value)), c.expected)
        << "body: " << c.body << " value: " << ToUtf8(c.value);
  }
}

TEST(ReportFill, BodyRepeatsForEachRecordOfTheFirstPlaceholdersDataSet) {
  std::u16string json =
      u"[{\"Name\":\"Cab\",\"Items\":[[" + FieldJson(u"Loja", u"Loja 1") + u"],[" + FieldJson(u"Loja", u"Loja 2") +
      u"]]},{\"Name\":\"Itens\",\"Items\":[[" + FieldJson(u"Nome", u"café") + u"],[" + FieldJson(u"Nome", u"pão") +
      u"],[" + FieldJson(u"Nome", u"açúcar") + u"]]},{\"Name\":\"Vazio\",\"Items\":[]}]";
  using Pages = std::vector<std::vector<std::string>>;
  // The first placeholder, Itens.Nome, drives the repetition: three records give three pages. Cab
  // contributes only its first record, and the empty Vazio gives empty text.
  EXPECT_EQ(Fill("[body]\n- {Itens.Nome} ({Cab.Loja}){Vazio.X}", json),
            (Pages{{"- café (Loja 1)"}, {"- pão (Loja 1)"}, {"- açúcar (Loja 1)"}}));
  // A driving dataset without records: the body once, its fields empty.
  EXPECT_EQ(Fill("[body]\n[{Vazio.X}] {Cab.Loja}", json), (Pages{{"[] Loja 1"}}));
  // A body without placeholders is written once.
  EXPECT_EQ(Fill("[body]\nsó texto", json), (Pages{{"só texto"}}));
}

TEST(ReportFill, UnknownDataSetOrFieldNamesTheTemplate) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"{Outro.F}", "O modelo de relatório \"m.rtm\" usa o conjunto de dados \"Outro\", que não existe nos dados do "
                    "relatório."},
      {"{D.F} {D.Falta}", "O modelo de relatório \"m.rtm\" usa o campo {D.Falta}, que não existe nos dados do relatório."},
  };
  for (const auto& c : cases) {
    try {
      // ADD_FAILURE runs only when Fill does not throw. The catch checks the whole message.
      Fill(std::string("[body]\n") + c.body, OneRecord(u"v"));
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const EComError& e) {
      EXPECT_EQ(ToUtf8(e.Message()), c.message);
    }
  }
  // An empty report data has no dataset at all.
  EXPECT_THROW(Fill("[body]\n{D.F}", u""), EComError);
}

// --- the component: export and print --------------------------------------------

class ReportComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the shipped template under the host directory. The relative, backslash path set
    // below is resolved against that directory.
    ASSERT_TRUE(InstalarModeloPadrao(host.Dir()));
    settings = component.PrintSettings();
    settings->SetStartupOption(1);
    settings->SetReportFile(u"Impressao\\tef.rtm");
    settings->SetReportData(DadosJson(kViaCliente, kViaEstabelecimento));
  }

  // The UTF-8 path used on command lines and in expected messages.
  std::string Native(const std::u16string& name) { return ToUtf8(host.Dir() + name); }

  // Exports and returns the file's bytes.
  std::string Export(std::int32_t format, const std::u16string& name) {
    settings->SetExportFormat(format);
    settings->SetExportFileName(host.Dir() + name);
    component.ExportReport();
    // Reads the file back from the same path that was passed to ExportFileName.
    return host.Read(host.Dir() + name);
  }

  // The description of the failure of an export or a print.
  std::string ErrorOf(void (TzorReportComponent::*call)()) {
    // Returns "(no error)" when nothing is thrown, so that prefix checks fail with a readable
    // value.
    try {
      (component.*call)();
    } catch (const EComError& e) {
      EXPECT_EQ(e.Status(), kUnspecifiedFailure);
      return ToUtf8(e.Message());
    }
    return "(no error)";
  }
  std::string ExportError() { return ErrorOf(&TzorReportComponent::ExportReport); }
  std::string PrintError() { return ErrorOf(&TzorReportComponent::PrintReport); }

  // pdftotext -layout of a PDF file, checked first with qpdf --check.
  std::vector<std::string> PdfLines(const std::string& path) {
    int status = 0;
    // The status and the summary line are both required. stderr is merged into the output so it
    // shows when either check fails.
    std::string check = RunCommand("qpdf --check " + Quote(path) + " 2>&1", status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    std::string text = RunCommand("pdftotext -layout " + Quote(path) + " - 2>&1", status);
    EXPECT_EQ(status, 0) << text;
    return Lines(text);
  }

  vexa::testing::TestHost host;
  TzorReportComponent component;
  std::shared_ptr<IPrintSettings> settings;
};

// The lines pdftotext gives back for the shipped template: one page per copy
// (a form feed starts the second page's first line), then the final form feed.
std::vector<std::string> ExpectedPdfLines() {
  auto cliente = Utf8Lines(kViaCliente);
  auto estab = Utf8Lines(kViaEstabelecimento);
  // pdftotext writes a form feed at each page break, so the second copy's first line carries it.
  estab[0] = "\f" + estab[0];
  auto lines = Concat(cliente, estab);
  lines.push_back("\f");
  return lines;
}

TEST_F(ReportComponentTest, ExportsTextAsUtf8WithCrLf) {
  std::string text = Export(kExportFormatText, u"00000000042.txt");
  std::string expected;
  // Every line ends in CR LF, and an empty line separates the two copies.
  for (const auto& line : Utf8Lines(kViaCliente)) expected += line + "\r\n";
  expected += "\r\n";
  for (const auto& line : Utf8Lines(kViaEstabelecimento)) expected += line + "\r\n";
  EXPECT_EQ(text, expected);
  EXPECT_NE(text.find("TRANSAÇÃO APROVADA"), std::string::npos);
}

TEST_F(ReportComponentTest, ExportsPdfThatPdfToolsReadBack) {
  std::string pdf = Export(kExportFormatPdf, u"recibo.pdf");
  // Only the header's prefix is compared; rfind(…, 0) == 0 tests for "starts with".
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  // Accented letters travel as code page 1252 bytes in the content stream.
  EXPECT_NE(pdf.find(platform::ToCp1252(u"TRANSAÇÃO")), std::string::npos);
  // Checks for the raw font dictionary text in the file bytes.
  EXPECT_NE(pdf.find("/BaseFont /Courier /Encoding /WinAnsiEncoding"), std::string::npos);
  EXPECT_EQ(PdfLines(Native(u"recibo.pdf")), ExpectedPdfLines());

  EXPECT_EQ(PdfInfo(Native(u"recibo.pdf"), "Pages"), "2");
  // 80 mm wide: 226.77 pt.
  EXPECT_EQ(PdfInfo(Native(u"recibo.pdf"), "Page size").rfind("226.77 x ", 0), 0u);
}

TEST_F(ReportComponentTest, PdfWrapsLongLinesAndSplitsVeryLongPages) {
  // 66 characters: 48 fit the first line, the rest wraps to a second line, and the trailing spaces
  // do not show in pdftotext's output.
  std::u16string longLine = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl" u"mnopqrstuvwxyz    ";
  std::u16string many;
  for (int i = 0; i < 2000; ++i) many += u"linha " + FromUtf8(std::to_string(i)) + u"\r\n";
  settings->SetReportData(DadosJson(longLine, many));
  Export(kExportFormatPdf, u"longo.pdf");
  auto lines = PdfLines(Native(u"longo.pdf"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl");
  EXPECT_EQ(lines[1], "mnopqrstuvwxyz");
  // The second copy starts a new page, so its first line carries a form feed.
  EXPECT_EQ(lines[2], "\flinha 0");
  // 2000 lines of 8.4 pt do not fit one 200-inch page.
  EXPECT_EQ(PdfInfo(Native(u"longo.pdf"), "Pages"), "3");
  size_t count = 0;
  for (const auto& line : lines)
    if (line.find("linha ") != std::string::npos) ++count;
  // Counting every "linha " line shows that no line is lost or repeated at the page split.
  EXPECT_EQ(count, 2000u);
}

TEST_F(ReportComponentTest, EscapesPdfStringDelimiters) {
  // Unbalanced parentheses and a backslash must come back unchanged through the PDF string syntax.
  settings->SetReportData(DadosJson(u"(a) \\ b) ((c", u"x"));
  Export(kExportFormatPdf, u"esc.pdf");
  auto lines = PdfLines(Native(u"esc.pdf"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "(a) \\ b) ((c");
}

TEST_F(ReportComponentTest, FailuresNameTheProblemAndLeaveNoFile) {
  std::u16string target = host.Dir() + u"saida.pdf";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"unknown format", [&] { settings->SetExportFormat(2); },
       "Formato de exportação desconhecido: 2 (use 1 para PDF ou 3 para texto)."},
      {"no file name", [&] { settings->SetExportFileName(u""); },
       "Nenhum arquivo de exportação foi informado (ExportFileName)."},
      {"template missing", [&] { settings->SetReportFile(u"Impressao/outro.rtm"); },
       "O modelo de relatório \"" + Native(u"Impressao/outro.rtm") + "\" não foi encontrado."},
      {"template malformed",
       [&] {
         // The template has no [body] line, so loading it fails after the file has been found.
         platform::CurrentEnv()->ReplaceFileAtomically(host.Dir() + u"ruim.rtm", "font-size = 8\n");
         settings->SetReportFile(host.Dir() + u"ruim.rtm");
       },
       "O modelo de relatório \"" + Native(u"ruim.rtm") + "\" é inválido: falta a linha [body]"},
      {"truncated data", [&] { settings->SetReportData(DadosJson(u"a", u"b").substr(0, 30)); },
       "Os dados do relatório (ReportData) são inválidos: "},
      {"directory missing", [&] { settings->SetExportFileName(host.Dir() + u"nao/existe.pdf"); },
       "Não foi possível gravar o arquivo de exportação \"" + Native(u"nao/existe.pdf") + "\" ("},
      {"target is a directory", [&] { settings->SetExportFileName(host.Dir() + u"Impressao"); },
       "Não foi possível gravar o arquivo de exportação \"" + Native(u"Impressao") + "\" ("},
  };
  for (const auto& c : cases) {
    // Calls SetUp again to restore the fixture's settings between cases; re-installing the
    // template is harmless.
    SetUp();
    settings->SetExportFormat(kExportFormatPdf);
    settings->SetExportFileName(target);
    c.arrange();
    // Prefix match. The second ExportError call runs only when the check fails, to show the actual
    // message.
    EXPECT_EQ(ExportError().rfind(c.message, 0), 0u) << c.what << ": " << ExportError();
    EXPECT_FALSE(host.Exists(target)) << c.what;
  }
  // Nothing but the template folder and the bad template was left behind.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(ToUtf8(host.Dir()))) {
    (void)e;
    ++entries;
  }
  // The two entries are the Impressao folder and ruim.rtm; no export or temporary file remains.
  EXPECT_EQ(entries, 2u);
}

TEST_F(ReportComponentTest, FailedExportKeepsTheEarlierFile) {
  std::string first = Export(kExportFormatText, u"recibo.txt");
  ASSERT_FALSE(first.empty());
  // JSON cut off inside the first field, so parsing fails before any write.
  settings->SetReportData(u"[{\"Name\":\"Dados\",\"Items\":[[{\"Name\":\"ViaCliente\"");
  EXPECT_NE(ExportError().find("são inválidos"), std::string::npos);
  EXPECT_EQ(host.Read(host.Dir() + u"recibo.txt"), first);
  // A later good export replaces it.
  settings->SetReportData(DadosJson(u"outro", u"recibo"));
  // The data is the two texts from DadosJson, so the file holds just the two copies and the blank
  // line between them.
  EXPECT_EQ(Export(kExportFormatText, u"recibo.txt"), "outro\r\n\r\nrecibo\r\n");
}

TEST_F(ReportComponentTest, CoreConnectsToTheInstalledComponent) {
  InstallReportComponent();
  {
    // The wrapper reaches the installed component through the factory; its scope ends before
    // ResetFactories so the instance is released first.
    TzorOrvoX wrapper;
    auto s = wrapper.PrintSettings();
    s->SetStartupOption(1);
    s->SetReportFile(host.Dir() + u"Impressao/tef.rtm");
    s->SetReportData(DadosJson(u"cliente", u"loja"));
    s->SetExportFormat(kExportFormatText);
    s->SetExportFileName(host.Dir() + u"via.txt");
    wrapper.ExportReport();
    // Settings stay with the running instance.
    EXPECT_EQ(wrapper.PrintSettings()->ExportFormat(), kExportFormatText);
    EXPECT_EQ(wrapper.PrintSettings()->StartupOption(), 1);
  }
  components::ResetFactories();
  EXPECT_EQ(host.Read(host.Dir() + u"via.txt"), "cliente\r\n\r\nloja\r\n");
}

TEST_F(ReportComponentTest, PrintingFailsBeforeCupsWhenTheTemplateIsMissing) {
  settings->SetPrinterName(u"vexa-nao-existe");
  // An empty ReportFile stays empty after resolution, and template loading fails before any
  // printer is contacted; this fixture runs no scheduler.
  settings->SetReportFile(u"");
  try {
    component.PrintReport();
    FAIL() << "printing without a template succeeded";
  } catch (const EComError& e) {
    EXPECT_EQ(ToUtf8(e.Message()), "Nenhum modelo de relatório foi informado.");
  }
}

// --- printing through a private CUPS scheduler ---------------------------------

// Each test runs its own cupsd (testsupport/PrivateCups.h) with two queues, the
// second one the server's default. Both keep every job's data in the spool.
class ReportPrintTest : public ReportComponentTest {
 protected:
  static constexpr char kQueue[] = "vexa-recibos";
  static constexpr char kDefaultQueue[] = "vexa-padrao";

  // The base SetUp runs first, so the template and settings are in place. FAIL in SetUp ends the
  // test before its body runs.
  void SetUp() override {
    ReportComponentTest::SetUp();
    try {
      cups = std::make_unique<vexa::testing::PrivateCups>();
      cups->AddQueue(kQueue);
      cups->AddQueue(kDefaultQueue, /*makeDefault=*/true);
    } catch (const std::exception& e) {
      FAIL() << "cannot run a private CUPS scheduler: " << e.what();
    }
  }

  // The one job the scheduler holds, once it has completed.
  vexa::testing::PrivateCups::Job OnlyCompletedJob() {
    // Waits up to 30 s for the scheduler to go idle. The log tail is attached to every failure.
    EXPECT_TRUE(cups->WaitUntilIdle(std::chrono::seconds(30)))
        << "the job did not complete within 30 s\n" << cups->LogTail();
    auto jobs = cups->Jobs();
    EXPECT_EQ(jobs.size(), 1u) << cups->LogTail();
    // Returns a default Job when there is none, so callers continue with expectations failing
    // rather than crashing.
    if (jobs.empty()) return {};
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << cups->LogTail();
    // The fixed job title the component passes when it prints.
    EXPECT_EQ(jobs[0].title, "Comprovante TEF");
    return jobs[0];
  }

  // The job's document as the scheduler stored it must be the PDF the
  // component renders, and read back as the receipt's lines.
  void ExpectReceiptPdfInSpool(int job) {
    std::string path = cups->DataFile(job);
    ASSERT_TRUE(std::filesystem::exists(path)) << "no job data file " << path << "\n" << cups->LogTail();
    std::string printed = vexa::testing::ReadFileBytes(path);
    // The spooled bytes must equal a fresh PDF export of the same settings, so two renders of the
    // same input must give identical bytes.
    EXPECT_EQ(printed, Export(kExportFormatPdf, u"impresso.pdf"));
    EXPECT_EQ(PdfLines(path), ExpectedPdfLines());
  }

  std::unique_ptr<vexa::testing::PrivateCups> cups;
};

TEST_F(ReportPrintTest, PrintsTheReceiptPdfToTheNamedQueue) {
  settings->SetPrinterName(FromUtf8(kQueue));
  component.PrintReport();
  auto job = OnlyCompletedJob();
  EXPECT_EQ(job.dest, kQueue);
  ExpectReceiptPdfInSpool(job.id);
}

// Prints the same receipt as the test above, but with an empty printer name.
TEST_F(ReportPrintTest, EmptyPrinterNamePrintsToTheServersDefaultDestination) {
  settings->SetPrinterName(u"");
  component.PrintReport();
  auto job = OnlyCompletedJob();
  EXPECT_EQ(job.dest, kDefaultQueue);
  ExpectReceiptPdfInSpool(job.id);
}

TEST_F(ReportPrintTest, PrintingToAnUnknownPrinterGivesTheCupsError) {
  settings->SetPrinterName(u"vexa-nao-existe");
  std::string message = PrintError();
  std::string start = "Não foi possível imprimir na impressora \"vexa-nao-existe\" (";
  EXPECT_EQ(message.rfind(start, 0), 0u) << message;
  // The scheduler's reason is carried in the message, including the IPP status code.
  EXPECT_NE(message.find("a impressora não existe (código IPP 0x0406)"), std::string::npos) << message;
  EXPECT_TRUE(cups->Jobs().empty());
}

// Without a default printer, printing to the default one fails with a
// message wholly in Portuguese.
TEST_F(ReportComponentTest, PrintingToTheDefaultPrinterWhenThereIsNoneSaysSoInPortuguese) {
  // A scheduler of its own with one queue that is not made the default, so no default destination
  // exists.
  vexa::testing::PrivateCups cups;
  cups.AddQueue("vexa-sem-padrao");
  settings->SetPrinterName(u"");
  EXPECT_EQ(PrintError(), "Não foi possível imprimir na impressora padrão (nenhuma impressora padrão está configurada).");
  EXPECT_TRUE(cups.Jobs().empty());
}

// A print first succeeds while the scheduler runs; the same settings are then tried against the
// stopped scheduler.
TEST_F(ReportPrintTest, PrintingWithoutAReachableSchedulerFails) {
  // The same print succeeds while the scheduler runs.
  settings->SetPrinterName(FromUtf8(kQueue));
  ASSERT_NO_THROW(component.PrintReport());
  OnlyCompletedJob();
  cups->Stop();
  // Tries both a named queue and the default printer against the stopped scheduler.
  for (const char16_t* printer : {u"vexa-recibos", u""}) {
    settings->SetPrinterName(printer);
    // An empty name is tested through its first character.
    std::string which = *printer ? "na impressora \"vexa-recibos\" (" : "na impressora padrão (";
    std::string message = PrintError();
    EXPECT_EQ(message.rfind("Não foi possível imprimir " + which, 0), 0u) << message;
    // The reason follows: the scheduler's (or the connection's) error text.
    EXPECT_GT(message.size(), ("Não foi possível imprimir " + which + ").").size()) << message;
    if (*printer) {
      EXPECT_NE(message.find("não responde"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace vexa::report
