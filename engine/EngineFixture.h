// Test fixture: an engine in a temporary host directory, talking to a
// scripted provider, with strict operator dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ComError.h"
#include "common/Components.h"
#include "engine/zorTEF.h"
#include "simulator/ScriptedProvider.h"
#include "testsupport/TestHost.h"

namespace vexa::testing {

// A copy of a receipt in the provider's layout, lines joined by CR LF.
inline std::u16string Via(const std::u16string& marcador, const std::u16string& controle) {
  return marcador + u"\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n"
                    u"02/01/2020 10:15\r\nAUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= " +
         controle + u"\r\nCAPPTA CARTOES";
}

// An approval with both copies for `controle`.
inline sim::Aprovacao Aprovada(const std::u16string& controle) {
  sim::Aprovacao a;
  a.CupomCliente = Via(u"VIA CLIENTE", controle);
  a.CupomLojista = Via(u"VIA LOJISTA", controle);
  a.NumeroControle = controle;
  return a;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : scoped(&provider) { engine = std::make_unique<TzorTEF>(); }
  ~EngineTest() override {
    engine.reset();
    components::ResetFactories();
  }
  void TearDown() override {
    EXPECT_TRUE(provider.Unexpected().empty()) << provider.Unexpected().front();
    EXPECT_EQ(provider.PassosRestantes(), 0u) << "scripted steps never asked for";
  }

  // Sets a progress callback that records the messages.
  void GravarProgresso() {
    engine->SetOnProgress([this](const std::u16string& m) { progresso.push_back(m); });
  }
  // Sets a question callback answering from `respostas` in order; a
  // question beyond them fails the test.
  void Responder(std::vector<std::u16string> respostas) {
    respostas_ = std::move(respostas);
    engine->SetOnParametrosRequisitados([this](const std::u16string& m, std::u16string& p) {
      perguntas.push_back(m);
      if (respostas_.empty()) {
        ADD_FAILURE() << "unexpected question: " << U8(m);
        return;
      }
      p = respostas_.front();
      respostas_.erase(respostas_.begin());
    });
  }

  TestHost host;
  sim::ScriptedProvider provider;
  sim::ScopedProvider scoped;
  std::unique_ptr<TzorTEF> engine;
  std::vector<std::u16string> progresso;
  std::vector<std::u16string> perguntas;

 private:
  std::vector<std::u16string> respostas_;
};

}  // namespace vexa::testing

namespace vexa::testing {

// A report component that records what it is asked to do.
class RecordingReport : public IzorOrvoX, public IPrintSettings, public std::enable_shared_from_this<RecordingReport> {
 public:
  std::shared_ptr<IPrintSettings> PrintSettings() override { return shared_from_this(); }
  void PrintReport() override {
    calls.push_back("PrintReport(" + U8(reportData_) + ")");
    if (!falha.empty()) throw EComError(kUnspecifiedFailure, falha);
  }
  void ExportReport() override {
    calls.push_back("ExportReport(" + U8(exportFileName_) + ")");
    if (!falha.empty()) throw EComError(kUnspecifiedFailure, falha);
  }
  std::u16string ReportFile() override { return reportFile_; }
  void SetReportFile(const std::u16string& v) override { reportFile_ = v; }
  std::u16string PrinterName() override { return printerName_; }
  void SetPrinterName(const std::u16string& v) override { printerName_ = v; }
  std::u16string ExportFileName() override { return exportFileName_; }
  void SetExportFileName(const std::u16string& v) override { exportFileName_ = v; }
  std::int32_t StartupOption() override { return startup_; }
  void SetStartupOption(std::int32_t v) override { startup_ = v; }
  std::u16string ReportData() override { return reportData_; }
  void SetReportData(const std::u16string& v) override { reportData_ = v; }
  std::int32_t ExportFormat() override { return format_; }
  void SetExportFormat(std::int32_t v) override { format_ = v; }

  std::vector<std::string> calls;
  // When not empty, printing and export fail with this description.
  std::u16string falha;

 private:
  std::u16string reportFile_, printerName_, exportFileName_, reportData_;
  std::int32_t startup_ = 0, format_ = 0;
};

// Installs a RecordingReport as the report component; returns it.
inline std::shared_ptr<RecordingReport> InstalarRelatorio() {
  auto report = std::make_shared<RecordingReport>();
  components::SetReportFactory([report] { return report; });
  return report;
}

}  // namespace vexa::testing
