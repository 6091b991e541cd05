// Where the outside report and utilities components come from: what stands
// for their class registrations. Without an installed factory the utilities
// component is the in-process OrvoUtilsComponent; the report component must
// be installed by the host (report/ provides ours).
#pragma once

#include <functional>
#include <memory>

#include "common/zorOrvoUtils.h"
#include "common/zorOrvoX.h"

namespace vexa::components {

using UtilsFactory = std::function<std::shared_ptr<IzorOrvoUtils>()>;
using ReportFactory = std::function<std::shared_ptr<IzorOrvoX>()>;

// Replaces the factory; an empty function makes the component unavailable
// (every connection fails with EComError kClassNotRegistered).
void SetUtilsFactory(UtilsFactory factory);
void SetReportFactory(ReportFactory factory);
// Back to the built-in choices: the in-process utilities component, no
// report component.
void ResetFactories();

// A new utilities component. Raises EComError when none is available.
std::shared_ptr<IzorOrvoUtils> CreateUtils();
// The running report component when one is alive, else a new one. Raises
// EComError when none is available.
std::shared_ptr<IzorOrvoX> ConnectReport();

}  // namespace vexa::components
