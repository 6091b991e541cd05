/*
 * Drives the report component end to end against the homologation printer. It covers refusal, the
 * evidence files, numbering across processes, a forced failure and a simulated power loss. The
 * fixture installs the default report model in a test host directory, selects the homologation
 * printer with a receipt written in the provider's "CONTROLE= " form, and makes the provider query
 * answer "simulated". Each test writes its own case file, and Print, JobLines and PdfText read
 * back what the printer left. EXPECT_EXIT forks a child that stands for another process.
 */
#include "report/HomologationPrinter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ComError.h"
#include "common/SimulatedProvider.h"
#include "platform/Text.h"
#include "report/ReportComponent.h"
#include "testsupport/TestHost.h"
#include "testsupport/report/ReportTestSupport.h"

namespace vexa::report {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;
using testing::DadosJson;
using testing::kViaCliente;
using testing::InstalarModeloPadrao;
using testing::kViaEstabelecimento;
using testing::Lines;
using testing::RunCommand;

// Passed by address to SetSimulatedProviderQuery to choose the answer that the printer's
// ProviderIsSimulated check receives.
bool Simulated() { return true; }
bool NotSimulated() { return false; }

// The trailing slash lets file names be appended directly.
constexpr char16_t kJobs[] = u"vexa-homologacao-impressoes/";
// The component's wrapping of the printer's reason: this one carries "a impressora não existe",
// and kNoResponse carries the forced failure's text.
const std::string kRefused = "Não foi possível imprimir na impressora \"VEXA-HOMOLOGACAO\" (a impressora não existe).";
const std::string kNoResponse =
    "Não foi possível imprimir na impressora \"VEXA-HOMOLOGACAO\" (Impressora não responde).";

// The control number stands one character after the "=", as the provider
// writes it.
std::u16string AsProviderWrites(std::u16string copy) {
  // "CONTROLE=00000000042" becomes "CONTROLE= 00000000042", which is the spacing ReadJobText steps
  // over; text without the marker is returned unchanged.
  size_t p = copy.find(u"CONTROLE=");
  return p == std::u16string::npos ? copy : copy.insert(p + 9, u" ");
}

// The receipt of a reprint, customer copy only, control 00000000077.
const std::u16string kReimpressaoCliente =
    u"CAPPTA CARTOES\r\nVIA CLIENTE\r\nREIMPRESSAO\r\nVALOR: R$ 5,00\r\nCONTROLE= 00000000077\r\n";

class HomologationPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test when the model cannot be installed, before any print.
    ASSERT_TRUE(InstalarModeloPadrao(host.Dir()));
    settings = component.PrintSettings();
    settings->SetReportFile(u"Impressao\\tef.rtm");
    settings->SetPrinterName(kHomologationPrinterName);
    Receipt(AsProviderWrites(kViaCliente), AsProviderWrites(kViaEstabelecimento));
    // TearDown clears this again, so later suites do not see a simulated provider.
    components::SetSimulatedProviderQuery(&Simulated);
  }
  void TearDown() override { components::SetSimulatedProviderQuery(nullptr); }

  void Receipt(const std::u16string& cliente, const std::u16string& lojista) {
    settings->SetReportData(DadosJson(cliente, lojista));
  }
  void WriteCase(const std::string& json) {
    platform::CurrentEnv()->ReplaceFileAtomically(host.Dir() + u"vexa-homologacao-caso.json", json);
  }
  bool Exists(const std::u16string& name) { return platform::CurrentEnv()->FileExists(host.Dir() + name); }
  std::string Native(const std::u16string& name) { return ToUtf8(host.Dir() + name); }

  // "" when the job printed, else the failure's description.
  std::string Print() {
    try {
      component.PrintReport();
      return "";
    } catch (const EComError& e) {
      // Every failure the printer raises must reach the caller with this status, not just with its
      // message.
      EXPECT_EQ(e.Status(), kUnspecifiedFailure);
      return ToUtf8(e.Message());
    }
  }

  // The PDF the component exports from the same data: the pages a printer
  // gets.
  std::string ExportedPdf() {
    // Exports the same data, and tests compare it byte for byte with the stored job, so the
    // printer's PDF must equal the export exactly.
    settings->SetExportFormat(kExportFormatPdf);
    settings->SetExportFileName(host.Dir() + u"exportado.pdf");
    component.ExportReport();
    return host.Read(host.Dir() + u"exportado.pdf");
  }

  std::vector<nlohmann::json> JobLines() {
    std::vector<nlohmann::json> out;
    if (!Exists(std::u16string(kJobs) + u"impressoes.jsonl")) return out;
    for (const std::string& line : Lines(host.Read(host.Dir() + kJobs + u"impressoes.jsonl")))
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  std::string PdfText(const std::u16string& name) {
    int status = 0;
    // Runs the external qpdf and pdftotext tools, which must be installed. A nonzero status fails
    // the expectation and shows the tool's output.
    std::string check = RunCommand("qpdf --check '" + Native(name) + "' 2>&1", status);
    EXPECT_EQ(status, 0) << check;
    std::string text = RunCommand("pdftotext -layout '" + Native(name) + "' - 2>&1", status);
    EXPECT_EQ(status, 0) << text;
    return text;
  }

  vexa::testing::TestHost host;
  TzorReportComponent component;
  std::shared_ptr<IPrintSettings> settings;
};

// Outside homologation mode, or with the provider's own client, the name is
// an unknown printer's: the job fails and leaves nothing behind.
TEST_F(HomologationPrinterTest, RefusedUnlessInHomologationModeWithTheSimulator) {
  struct Case {
    const char* name;
    bool caseFile;
    bool simulated;
  } cases[] = {
      {"no case file, simulator", false, true},
      {"case file, provider's own client", true, false},
      {"neither", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case file is removed each round because an earlier round may have written it.
    platform::CurrentEnv()->RemoveFile(host.Dir() + u"vexa-homologacao-caso.json");
    if (c.caseFile) WriteCase(R"({"caso":"H04","tentativa":1})");
    components::SetSimulatedProviderQuery(c.simulated ? &Simulated : &NotSimulated);
    EXPECT_EQ(Print(), kRefused);
    // No jobs folder means the refusal came before CreateDirectories.
    EXPECT_FALSE(platform::CurrentEnv()->DirectoryExists(host.Dir() + kJobs));
  }
}

// Each job: the PDF of the pages a printer gets, and one line telling its
// number, control number, copies and markers.
TEST_F(HomologationPrinterTest, KeepsEachJobAsPdfAndOneLine) {
  // "simulador" is ignored by the printer, and an empty "impressora" forces neither a failure nor
  // a power loss.
  WriteCase(R"({"caso":"H04","tentativa":1,"simulador":{"latenciaMs":0},"impressora":{}})");
  const std::string sale = ExportedPdf();
  ASSERT_EQ(Print(), "");
  // The second job is a customer-only reprint with control 00000000077, so its file is
  // "002-00000000077.pdf" and its line has one copy and reimpressao true.
  Receipt(kReimpressaoCliente, u"");
  const std::string reprint = ExportedPdf();
  ASSERT_EQ(Print(), "");

  // Byte equality ties each stored PDF to the export made from the same receipt data.
  EXPECT_EQ(host.Read(host.Dir() + kJobs + u"001-00000000042.pdf"), sale);
  EXPECT_EQ(host.Read(host.Dir() + kJobs + u"002-00000000077.pdf"), reprint);
  const std::string text = PdfText(std::u16string(kJobs) + u"001-00000000042.pdf");
  // The PDF text keeps the space after "=", as AsProviderWrites put it there.
  for (const char* expected : {"VIA CLIENTE", "VIA LOJISTA", "CONTROLE= 00000000042", "TRANSAÇÃO APROVADA"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  auto lines = JobLines();
  ASSERT_EQ(lines.size(), 2u);
  struct Expected {
    int n;
    const char* controle;
    std::vector<std::string> vias;
    bool reimpressao;
  } expected[] = {{1, "00000000042", {"VIA CLIENTE", "VIA LOJISTA"}, false},
                  {2, "00000000077", {"VIA CLIENTE"}, true}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& l = lines[i];
    EXPECT_EQ(l.at("n"), expected[i].n);
    EXPECT_EQ(l.at("controle"), expected[i].controle);
    EXPECT_EQ(l.at("vias").get<std::vector<std::string>>(), expected[i].vias);
    EXPECT_EQ(l.at("reimpressao"), expected[i].reimpressao);
    EXPECT_EQ(l.at("estorno"), false);
    EXPECT_EQ(l.at("resultado"), "ok");
    EXPECT_EQ(l.at("pid"), platform::CurrentEnv()->ProcessId());
    // Only the timestamp's width is checked against a fixed-format sample, since its value changes
    // per run.
    EXPECT_EQ(l.at("ts").get<std::string>().size(), std::string("2026-12-13T17:50:01.123").size());
  }
}

// A job printed by another process counts: the next one here is number 2.
TEST_F(HomologationPrinterTest, JobsAreNumberedOnAcrossProcesses) {
  WriteCase(R"({"caso":"H20","tentativa":1})");
  // The block runs in a forked child, and std::_Exit(0) leaves without destructors or TearDown.
  // Job 1 is then recorded under the child's process id.
  EXPECT_EXIT(
      {
        component.PrintReport();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  Receipt(kReimpressaoCliente, u"");
  ASSERT_EQ(Print(), "");
  auto lines = JobLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("n"), 1);
  EXPECT_EQ(lines[1].at("n"), 2);
  // Different pids show that the second job was numbered from the child's line, not from state in
  // this process.
  EXPECT_NE(lines[0].at("pid"), lines[1].at("pid"));
  EXPECT_TRUE(Exists(std::u16string(kJobs) + u"001-00000000042.pdf"));
  EXPECT_TRUE(Exists(std::u16string(kJobs) + u"002-00000000077.pdf"));
}

// Job n fails as a printer that does not answer; the jobs around it print.
TEST_F(HomologationPrinterTest, FailsJobNAsAPrinterThatDoesNotAnswer) {
  WriteCase(R"({"caso":"H17","tentativa":2,"impressora":{"falharTrabalho":2}})");
  EXPECT_EQ(Print(), "");
  EXPECT_EQ(Print(), kNoResponse);
  EXPECT_EQ(Print(), "");
  auto lines = JobLines();
  ASSERT_EQ(lines.size(), 3u);
  const char* results[] = {"ok", "falha", "ok"};
  for (size_t i = 0; i < 3; ++i) {
    // Numbers are i + 1 because the failed job still took number 2.
    EXPECT_EQ(lines[i].at("n"), i + 1);
    EXPECT_EQ(lines[i].at("resultado"), results[i]);
    EXPECT_EQ(lines[i].at("controle"), "00000000042");
  }
  EXPECT_TRUE(Exists(std::u16string(kJobs) + u"001-00000000042.pdf"));
  // A failed job leaves no PDF, only its "falha" line.
  EXPECT_FALSE(Exists(std::u16string(kJobs) + u"002-00000000042.pdf"));
  EXPECT_TRUE(Exists(std::u16string(kJobs) + u"003-00000000042.pdf"));
}

// A power loss at job n ends the printing process with code 86 after the
// transcript's marker and the queda file; job n is not recorded. Once the
// loss is recorded, the same job prints.
TEST_F(HomologationPrinterTest, PowerLossAtJobNEndsTheProcess) {
  WriteCase(R"({"caso":"H16","tentativa":3,"impressora":{"quedaNoTrabalho":2}})");
  ASSERT_EQ(Print(), "");
  // The child reaches n = 2, finds no recorded loss and exits with 86; the parent then inspects
  // what it left.
  EXPECT_EXIT(component.PrintReport(), ::testing::ExitedWithCode(86), "");

  ASSERT_EQ(JobLines().size(), 1u);
  EXPECT_FALSE(Exists(std::u16string(kJobs) + u"002-00000000042.pdf"));
  auto transcript = Lines(host.Read(host.Dir() + u"vexa-simulador-transcricao.jsonl"));
  ASSERT_FALSE(transcript.empty());
  auto marker = nlohmann::json::parse(transcript.front());
  EXPECT_EQ(marker.at("chamada"), "Imprimir");
  EXPECT_EQ(marker.at("queda"), "antes");
  // The marker line starts with the "ts" key, the same opening as the jobs file's lines.
  EXPECT_EQ(transcript.front().rfind("{\"ts\":\"", 0), 0u);
  auto queda = nlohmann::json::parse(host.Read(host.Dir() + u"vexa-homologacao-queda.json"));
  EXPECT_EQ(queda.at("caso"), "H16");
  EXPECT_EQ(queda.at("tentativa"), 3);
  EXPECT_EQ(queda.at("chamada"), "Imprimir");
  EXPECT_EQ(queda.at("ocorrencia"), 2);
  EXPECT_EQ(queda.at("momento"), "antes");
  EXPECT_EQ(queda.at("pid"), marker.at("pid"));
  // The queda file names the child that lost power, not this test process.
  EXPECT_NE(queda.at("pid"), platform::CurrentEnv()->ProcessId());

  // After the restart the job prints as job 2.
  ASSERT_EQ(Print(), "");
  auto lines = JobLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("n"), 2);
  EXPECT_EQ(lines[1].at("resultado"), "ok");
}

}  // namespace
}  // namespace vexa::report
