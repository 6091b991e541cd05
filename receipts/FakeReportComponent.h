// Test double for the report component: records every setting and call in
// order and fails the test on anything the core is not expected to do
// (reading a setting back). Tests take the journal with TakeCalls and must
// leave none unchecked (see VerifyNoUncheckedCalls).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ComError.h"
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
  void PrintReport() override { Record("PrintReport", ""); }
  void ExportReport() override { Record("ExportReport", ""); }

  // IPrintSettings: the core only writes.
  std::u16string ReportFile() override { return Unexpected("ReportFile read"); }
  void SetReportFile(const std::u16string& v) override { Record("ReportFile", U8(v)); }
  std::u16string PrinterName() override { return Unexpected("PrinterName read"); }
  void SetPrinterName(const std::u16string& v) override { Record("PrinterName", U8(v)); }
  std::u16string ExportFileName() override { return Unexpected("ExportFileName read"); }
  void SetExportFileName(const std::u16string& v) override { Record("ExportFileName", U8(v)); }
  std::int32_t StartupOption() override {
    Unexpected("StartupOption read");
    return 0;
  }
  void SetStartupOption(std::int32_t v) override { Record("StartupOption", std::to_string(v)); }
  std::u16string ReportData() override { return Unexpected("ReportData read"); }
  void SetReportData(const std::u16string& v) override { Record("ReportData", U8(v)); }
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
  std::u16string Unexpected(const std::string& what) {
    ADD_FAILURE() << "unexpected report component call: " << what;
    return {};
  }

  std::vector<std::string> calls_;
  std::map<std::string, std::u16string> failures_;
  int fetched_ = 0;
};

}  // namespace vexa::testing
