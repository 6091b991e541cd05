/*
 * Keeps one process-wide Registry of factories. CreateUtils builds a new utilities component on
 * each call, while ConnectReport reuses the report component for as long as some caller still
 * holds it.
 */
#include "common/Components.h"

#include "common/ComError.h"

namespace vexa::components {
namespace {

std::shared_ptr<IzorOrvoUtils> MakeBuiltInUtils() { return std::make_shared<OrvoUtilsComponent>(); }

struct Registry {
  UtilsFactory utils = MakeBuiltInUtils;
  ReportFactory report;
  // Weak, so the registry never keeps a report alive; once every holder drops it, the next
  // ConnectReport makes a new one.
  std::weak_ptr<IzorOrvoX> runningReport;
};

Registry& Get() {
  static Registry registry;
  return registry;
}

[[noreturn]] void NotRegistered() { throw EComError(kClassNotRegistered, u"Classe não registrada"); }

}  // namespace

void SetUtilsFactory(UtilsFactory factory) { Get().utils = std::move(factory); }

void SetReportFactory(ReportFactory factory) {
  Get().report = std::move(factory);
  // Dropping the cached report makes the next ConnectReport use the new factory.
  Get().runningReport.reset();
}

void ResetFactories() {
  Get().utils = MakeBuiltInUtils;
  SetReportFactory(nullptr);
}

std::shared_ptr<IzorOrvoUtils> CreateUtils() {
  if (!Get().utils) NotRegistered();
  auto utils = Get().utils();
  // A factory that returns null counts as not registered too.
  if (!utils) NotRegistered();
  return utils;
}

std::shared_ptr<IzorOrvoX> ConnectReport() {
  if (auto running = Get().runningReport.lock()) return running;
  if (!Get().report) NotRegistered();
  auto report = Get().report();
  if (!report) NotRegistered();
  Get().runningReport = report;
  return report;
}

}  // namespace vexa::components
