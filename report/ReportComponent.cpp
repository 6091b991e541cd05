/*
 * Builds each report afresh from the current settings: it resolves the template path, loads the
 * template, parses the JSON data and fills the pages, then renders or prints them. Export checks
 * the target name and format first and renders the whole file in memory before it replaces the
 * target. Printing lays the pages out and sends them to the Env, or to the homologation printer
 * together with the data's values as text. Only write and print failures are wrapped in a message
 * naming the file or printer; earlier errors pass through as raised.
 */
#include "report/ReportComponent.h"

#include "common/ComError.h"
#include "common/Components.h"
#include "common/TextUtils.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"
#include "report/HomologationPrinter.h"
#include "report/ReportRender.h"

namespace vexa::report {
namespace {

// Plain property store with no checks. A new instance exports PDF, and StartupOption is stored but
// nothing here reads it.
class TzorReportSettings : public IPrintSettings {
 public:
  std::u16string ReportFile() override { return FReportFile; }
  void SetReportFile(const std::u16string& value) override { FReportFile = value; }
  std::u16string PrinterName() override { return FPrinterName; }
  void SetPrinterName(const std::u16string& value) override { FPrinterName = value; }
  std::u16string ExportFileName() override { return FExportFileName; }
  void SetExportFileName(const std::u16string& value) override { FExportFileName = value; }
  std::int32_t StartupOption() override { return FStartupOption; }
  void SetStartupOption(std::int32_t value) override { FStartupOption = value; }
  std::u16string ReportData() override { return FReportData; }
  void SetReportData(const std::u16string& value) override { FReportData = value; }
  std::int32_t ExportFormat() override { return FExportFormat; }
  void SetExportFormat(std::int32_t value) override { FExportFormat = value; }

 private:
  std::u16string FReportFile;
  std::u16string FPrinterName;
  std::u16string FExportFileName;
  std::int32_t FStartupOption = 0;
  std::u16string FReportData;
  std::int32_t FExportFormat = kExportFormatPdf;
};

// Absolute form of a path; a relative one is taken against the host program
// directory.
std::u16string Resolve(const std::u16string& path) {
  // An empty path stays empty, so ExportReport can still tell that no name was given.
  if (path.empty()) return path;
  auto* env = platform::CurrentEnv();
  return env->FullPath(platform::HasDrivePart(path) ? path : DiretorioExecutavel() + path);
}

constexpr char16_t kPrintTitle[] = u"Comprovante TEF";

// Keeps the template and the parsed data beside the filled pages: PDF rendering needs the
// template, and homologation printing needs the data.
struct Filled {
  ReportTemplate tmpl;
  std::vector<ReportPage> pages;
  std::vector<ReportDataSet> data;
};

Filled Fill(IPrintSettings& settings) {
  std::u16string templatePath = Resolve(settings.ReportFile());
  // Braced initialisers run left to right, so a missing or bad template is reported before bad
  // data.
  Filled out{LoadTemplate(templatePath), {}, ParseReportData(settings.ReportData())};
  out.pages = FillTemplate(out.tmpl, out.data, templatePath);
  return out;
}

// Every value of the data, one a line: the text a job shows.
void AppendValues(const std::vector<ReportDataSet>& data, std::u16string& out) {
  for (const ReportDataSet& set : data)
    for (const ReportRecord& record : set.records) {
      // Depth first: a record's own values come before those of its detail datasets, e.g. fields a
      // and b with a detail field c give "a\r\nb\r\nc\r\n".
      for (const ReportField& field : record.fields) out += field.value + u"\r\n";
      AppendValues(record.details, out);
    }
}

void Print(const std::u16string& printer, const Filled& filled, const std::vector<platform::TextPage>& pages) {
  if (!IsHomologationPrinter(printer)) return platform::CurrentEnv()->PrintPages(printer, kPrintTitle, pages);
  std::u16string text;
  AppendValues(filled.data, text);
  PrintOnHomologationPrinter(pages, text);
}

}  // namespace

TzorReportComponent::TzorReportComponent() : FSettings(std::make_shared<TzorReportSettings>()) {}

std::shared_ptr<IPrintSettings> TzorReportComponent::PrintSettings() { return FSettings; }

void TzorReportComponent::ExportReport() {
  std::u16string target = Resolve(FSettings->ExportFileName());
  // Both checks come before Fill, so a missing name or unknown format fails without reading the
  // template or the data.
  if (target.empty())
    throw EComError(kUnspecifiedFailure, u"Nenhum arquivo de exportação foi informado (ExportFileName).");
  std::int32_t format = FSettings->ExportFormat();
  if (format != kExportFormatPdf && format != kExportFormatText)
    throw EComError(kUnspecifiedFailure,
                    Format(u"Formato de exportação desconhecido: %d (use 1 para PDF ou 3 para texto).", {format}));
  Filled filled = Fill(*FSettings);
  // The file is fully rendered before the write, so a failure in filling or rendering leaves the
  // target untouched.
  std::string bytes = format == kExportFormatPdf ? RenderPdf(filled.tmpl, filled.pages) : RenderText(filled.pages);
  try {
    platform::CurrentEnv()->ReplaceFileAtomically(target, bytes, platform::Env::Durability::kNotFlushed);
  } catch (const std::exception& e) {
    throw EComError(kUnspecifiedFailure,
                    u"Não foi possível gravar o arquivo de exportação \"" + target + u"\" (" + U16(e.what()) + u").");
  }
}

void TzorReportComponent::PrintReport() {
  Filled filled = Fill(*FSettings);
  std::vector<platform::TextPage> laidOut = LayOutPages(filled.tmpl, filled.pages);
  std::u16string printer = FSettings->PrinterName();
  try {
    Print(printer, filled, laidOut);
  } catch (const std::exception& e) {
    // An empty name reads as the default printer; errors from Fill or LayOutPages above are not
    // caught here.
    std::u16string which = printer.empty() ? u"na impressora padrão" : u"na impressora \"" + printer + u"\"";
    throw EComError(kUnspecifiedFailure, u"Não foi possível imprimir " + which + u" (" + U16(e.what()) + u").");
  }
}

void InstallReportComponent() {
  components::SetReportFactory([] { return std::make_shared<TzorReportComponent>(); });
}

}  // namespace vexa::report
