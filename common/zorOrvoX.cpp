/*
 * Forwards each report call to a component connected on the first call and kept for later ones.
 */
#include "common/zorOrvoX.h"

#include "common/Components.h"

namespace vexa {

IzorOrvoX& TzorOrvoX::Component() {
  if (!component_) component_ = components::ConnectReport();
  return *component_;
}

std::shared_ptr<IPrintSettings> TzorOrvoX::PrintSettings() { return Component().PrintSettings(); }
void TzorOrvoX::PrintReport() { Component().PrintReport(); }
void TzorOrvoX::ExportReport() { Component().ExportReport(); }

}  // namespace vexa
