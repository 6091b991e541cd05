// The report component: prints or exports a report from a template file and
// JSON data. IzorOrvoX is the component's interface; TzorOrvoX is the
// wrapper the core holds, which connects on its first call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vexa {

// Export format codes of IPrintSettings::SetExportFormat.
inline constexpr std::int32_t kExportFormatPdf = 1;
inline constexpr std::int32_t kExportFormatText = 3;

// The settings of the next print or export; values stay until set again.
class IPrintSettings {
 public:
  virtual ~IPrintSettings() = default;
  virtual std::u16string ReportFile() = 0;
  virtual void SetReportFile(const std::u16string& value) = 0;
  virtual std::u16string PrinterName() = 0;
  virtual void SetPrinterName(const std::u16string& value) = 0;
  virtual std::u16string ExportFileName() = 0;
  virtual void SetExportFileName(const std::u16string& value) = 0;
  virtual std::int32_t StartupOption() = 0;
  virtual void SetStartupOption(std::int32_t value) = 0;
  virtual std::u16string ReportData() = 0;
  virtual void SetReportData(const std::u16string& value) = 0;
  virtual std::int32_t ExportFormat() = 0;
  virtual void SetExportFormat(std::int32_t value) = 0;
};

class IzorOrvoX {
 public:
  virtual ~IzorOrvoX() = default;
  // The settings object; the same settings whichever time it is fetched.
  virtual std::shared_ptr<IPrintSettings> PrintSettings() = 0;
  // Prints the report; it has gone to the printer when the call returns.
  virtual void PrintReport() = 0;
  // Writes ExportFileName; the file exists when the call returns.
  virtual void ExportReport() = 0;
};

// Wrapper: created empty; the first call connects to a running report
// component or creates one (Components::CreateReport). Failures are EComError.
class TzorOrvoX : public IzorOrvoX {
 public:
  std::shared_ptr<IPrintSettings> PrintSettings() override;
  void PrintReport() override;
  void ExportReport() override;

 private:
  IzorOrvoX& Component();
  std::shared_ptr<IzorOrvoX> component_;
};

}  // namespace vexa
