// Receipts: field reading, report-data serialisation, and export of a
// two-copy receipt to PDF and TXT through our report component, with CUPS's
// own text-to-PDF filter timed on the same receipt for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Components.h"
#include "common/zorOrvoX.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/Text.h"
#include "receipts/zorDataSet.h"
#include "receipts/zorReportSerializer.h"
#include "receipts/zorTEFVias.h"
#include "report/ReportComponent.h"
#include "testsupport/TestHost.h"

namespace {

using namespace vexa;

// Builds one receipt copy: the marker as the first line, then the same fixed lines joined by CR
// LF.
std::u16string Via(const std::u16string& marcador) {
  return marcador + u"\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n"
                    u"02/01/2020 10:15\r\nAUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= 00000000042\r\n"
                    u"CAPPTA CARTOES";
}

// Built once on the first call, as a function-local static: the client copy, CR LF, then the store
// copy. Later calls return the same string, so the timed loops never pay for building it.
const std::u16string& Recibo() {
  static const std::u16string recibo = Via(u"VIA CLIENTE") + u"\r\n" + Via(u"VIA LOJISTA");
  return recibo;
}

void BM_GetRetornoCliente(benchmark::State& state) {
  testing::TestHost host;
  for (auto _ : state) benchmark::DoNotOptimize(LerRetornoCliente(Recibo()));
  // Items processed equal iterations, so the reported items per second is calls per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRetornoCliente);

// The print dataset "Dados" with one record of both copies.
void PreencherDados(TzorDataSet& dados) {
  // Both fields are declared before Append adds the record that the two SetValue calls then fill.
  dados.AddField(u"ViaCliente", TzorFieldType::ftString, 500);
  dados.AddField(u"ViaEstabelecimento", TzorFieldType::ftString, 500);
  dados.Append();
  dados.SetValue(u"ViaCliente", Via(u"VIA CLIENTE"));
  dados.SetValue(u"ViaEstabelecimento", Via(u"VIA LOJISTA"));
}

void BM_SerializePrintDataSet(benchmark::State& state) {
  testing::TestHost host;
  TzorDataSet dados(u"Dados");
  PreencherDados(dados);
  // The dataset, its source and the list are built once outside the loop, so only
  // SerializeDataSources is timed.
  TzorDataSource fonte(&dados);
  TzorDataSourceList lista{&fonte};
  for (auto _ : state) benchmark::DoNotOptimize(SerializeDataSources(&lista));
}
BENCHMARK(BM_SerializePrintDataSet)->Unit(benchmark::kMicrosecond);

// Builds the same data as BM_SerializePrintDataSet in locals that die on return; only the
// serialised string outlives them.
std::u16string DadosJson() {
  TzorDataSet dados(u"Dados");
  PreencherDados(dados);
  TzorDataSource fonte(&dados);
  TzorDataSourceList lista{&fonte};
  return SerializeDataSources(&lista);
}

std::string Repo() {
  // The VEXA_SOURCE_DIR environment variable, when set, takes precedence over the compiled-in
  // VEXA_SOURCE_DIR.
  const char* root = std::getenv("VEXA_SOURCE_DIR");
  return root != nullptr ? root : VEXA_SOURCE_DIR;
}

void Export(benchmark::State& state, std::int32_t formato, const char16_t* nome) {
  testing::TestHost host;
  // Everything before the loop is setup: the component, the report file from the source tree, the
  // data, the format and the output file inside the host directory.
  report::InstallReportComponent();
  auto component = components::ConnectReport();
  auto settings = component->PrintSettings();
  settings->SetReportFile(platform::FromUtf8(Repo() + "/Impressao/tef.rtm"));
  settings->SetReportData(DadosJson());
  settings->SetExportFormat(formato);
  settings->SetExportFileName(host.Dir() + nome);
  // Each iteration exports again to the same file name.
  for (auto _ : state) component->ExportReport();
  components::ResetFactories();
}

void BM_ExportPdf(benchmark::State& state) { Export(state, kExportFormatPdf, u"recibo.pdf"); }
void BM_ExportTxt(benchmark::State& state) { Export(state, kExportFormatText, u"recibo.txt"); }
BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportTxt)->Unit(benchmark::kMicrosecond);

// CUPS's text-to-PDF filter on the same receipt text, as a process
// (cupsfilter), for comparison. Skipped when cupsfilter is not installed.
void BM_CupsfilterTextToPdf(benchmark::State& state) {
  testing::TempDir dir;
  std::string txt = dir.NativePath() + "recibo.txt";
  platform::DefaultEnv()->ReplaceFileAtomically(platform::FromUtf8(txt), platform::ToUtf8(Recibo()));
  std::string cmd = "cupsfilter -m application/pdf '" + txt + "' > '" + dir.NativePath() + "out.pdf' 2>/dev/null";
  // `command -v` exits non-zero when cupsfilter is not found, so the benchmark is skipped before
  // any iteration.
  if (std::system("command -v cupsfilter > /dev/null 2>&1") != 0) {
    state.SkipWithError("cupsfilter is not installed");
    return;
  }
  for (auto _ : state) {
    // The time covers the whole system() call, shell start included, and is reported through
    // manual timing.
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("cupsfilter failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
// A fixed ten iterations, since each one spawns a shell and a cupsfilter process.
BENCHMARK(BM_CupsfilterTextToPdf)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
