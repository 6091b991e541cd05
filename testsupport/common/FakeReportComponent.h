// Test double for the report component (the port of common/zorOrvoX.h and
// common/Components.h). It keeps two records:
// - the journal: every setting written and every call, in order, for tests
//   that check the exact conversation; they take it with TakeCalls and must
//   leave none unchecked (see VerifyNoUncheckedCalls);
// - the outputs: each print and each export with what it printed or where it
//   exported, for tests that only check what came out (Outputs).
// It fails the test on anything the core is not expected to do (reading a
// setting back).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ComError.h"
#include "common/Components.h"
#include "common/TextUtils.h"
#include "common/zorOrvoX.h"

namespace vexa::testing {

class FakeReportComponent : public IzorOrvoX,
                            public IPrintSettings,
                            public std::enable_shared_from_this<FakeReportComponent> {
 public:
  // Journal entries are "Name=value" (UTF-8) for settings and the bare name
  // for PrintReport and ExportReport.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  // Makes the next call named `call` ("PrintReport", "ExportReport",
  // "ReportData", ...) record itself and then fail with EComError.
  void FailOn(const std::string& call, std::u16string description) { failures_[call] = std::move(description); }
  // From now on every print and export is recorded and then fails with
  // EComError carrying `description`.
  void FailOutputs(std::u16string description) { outputFailure_ = std::move(description); }
  // "PrintReport(<report data>)" for each print and "ExportReport(<export
  // file name>)" for each export, in order, with the settings in force then.
  const std::vector<std::string>& Outputs() const { return outputs_; }
  // How many times the settings object was fetched.
  int SettingsFetched() const { return fetched_; }
  void VerifyNoUncheckedCalls() {
    EXPECT_TRUE(calls_.empty()) << "unchecked report calls, first: " << (calls_.empty() ? "" : calls_.front());
  }

  // IzorOrvoX
  std::shared_ptr<IPrintSettings> PrintSettings() override {
    ++fetched_;
    return std::shared_ptr<IPrintSettings>(shared_from_this(), static_cast<IPrintSettings*>(this));
  }
  void PrintReport() override {
    Record("PrintReport", "");
    Output("PrintReport(" + reportData_ + ")");
  }
  void ExportReport() override {
    Record("ExportReport", "");
    Output("ExportReport(" + exportFileName_ + ")");
  }

  // IPrintSettings: the core only writes.
  std::u16string ReportFile() override { return Unexpected("ReportFile read"); }
  void SetReportFile(const std::u16string& v) override { Record("ReportFile", U8(v)); }
  std::u16string PrinterName() override { return Unexpected("PrinterName read"); }
  void SetPrinterName(const std::u16string& v) override { Record("PrinterName", U8(v)); }
  std::u16string ExportFileName() override { return Unexpected("ExportFileName read"); }
  void SetExportFileName(const std::u16string& v) override {
    exportFileName_ = U8(v);
    Record("ExportFileName", exportFileName_);
  }
  std::int32_t StartupOption() override {
    Unexpected("StartupOption read");
    return 0;
  }
  void SetStartupOption(std::int32_t v) override { Record("StartupOption", std::to_string(v)); }
  std::u16string ReportData() override { return Unexpected("ReportData read"); }
  void SetReportData(const std::u16string& v) override {
    reportData_ = U8(v);
    Record("ReportData", reportData_);
  }
  std::int32_t ExportFormat() override {
    Unexpected("ExportFormat read");
    return 0;
  }
  void SetExportFormat(std::int32_t v) override { Record("ExportFormat", std::to_string(v)); }

 private:
  void Record(const std::string& name, const std::string& value) {
    bool setting = name != "PrintReport" && name != "ExportReport";
    calls_.push_back(setting ? name + "=" + value : name);
    auto failure = failures_.find(name);
    if (failure != failures_.end()) {
      std::u16string description = failure->second;
      failures_.erase(failure);
      throw EComError(kUnspecifiedFailure, description);
    }
  }
  void Output(const std::string& entry) {
    outputs_.push_back(entry);
    if (!outputFailure_.empty()) throw EComError(kUnspecifiedFailure, outputFailure_);
  }
  std::u16string Unexpected(const std::string& what) {
    ADD_FAILURE() << "unexpected report component call: " << what;
    return {};
  }

  std::vector<std::string> calls_;
  std::map<std::string, std::u16string> failures_;
  int fetched_ = 0;
  std::vector<std::string> outputs_;
  std::u16string outputFailure_;
  std::string reportData_, exportFileName_;
};

// Installs a FakeReportComponent as the report component; returns it.
inline std::shared_ptr<FakeReportComponent> InstalarRelatorio() {
  auto report = std::make_shared<FakeReportComponent>();
  components::SetReportFactory([report] { return report; });
  return report;
}

}  // namespace vexa::testing
