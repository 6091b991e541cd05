// Vexa's own report component: the in-process implementation of IzorOrvoX.
//
// It reads the template named by ReportFile (see report/README.md), fills
// it with the JSON ReportData and either writes ExportFileName (ExportFormat
// 3: UTF-8 text, 1: PDF) or prints the laid-out pages on PrinterName through
// the current Env (empty name: the default printer). A relative ReportFile or
// ExportFileName is taken against the host program directory. StartupOption
// is kept and has no effect.
//
// Every failure raises EComError with a Portuguese description naming the
// file or printer. An export never leaves a partly written file: the file is
// replaced atomically, and a failed export leaves any earlier file as it was.
// Used on one thread; not safe for concurrent calls.
#pragma once

#include <memory>

#include "common/zorOrvoX.h"

namespace vexa::report {

class TzorReportComponent : public IzorOrvoX {
 public:
  TzorReportComponent();
  std::shared_ptr<IPrintSettings> PrintSettings() override;
  void PrintReport() override;
  void ExportReport() override;

 private:
  std::shared_ptr<IPrintSettings> FSettings;
};

// Installs this component as the report component the core connects to
// (components::SetReportFactory); each connection without a running instance
// makes a new one.
void InstallReportComponent();

}  // namespace vexa::report
