/*
 * Each accessor makes its object on the first read and returns the kept one afterwards.
 */
#include "common/zorTEFSingletons.h"

#include <utility>

#include "common/ComError.h"

namespace vexa {

TzorSingletonHolder::TzorSingletonHolder(TProviderCreator aCreateTef) : FCreateTef(std::move(aCreateTef)) {}

TzorSingletonHolder::~TzorSingletonHolder() {
  // Explicit order: report wrapper, then utilities, then provider client. Default destruction
  // would free FOrvoUtils before FOrvo.
  FOrvo.reset();
  FOrvoUtils.reset();
  FTef.reset();
}

std::shared_ptr<cappta::IClienteCappta> TzorSingletonHolder::Tef() {
  if (!FTef) {
    if (!FCreateTef) throw EComError(kClassNotRegistered, u"Classe não registrada");
    // Assigned only after the creator returns, so a creator that raises leaves FTef empty.
    FTef = FCreateTef();
  }
  return FTef;
}

TzorOrvoX& TzorSingletonHolder::Orvo() {
  if (!FOrvo) {
    // Stored before the StartupOption call, so a failing call leaves the wrapper kept but never
    // set again.
    FOrvo = std::make_unique<TzorOrvoX>();
    FOrvo->PrintSettings()->SetStartupOption(1);
  }
  return *FOrvo;
}

TzorOrvoUtils& TzorSingletonHolder::OrvoUtils() {
  if (!FOrvoUtils) FOrvoUtils = std::make_unique<TzorOrvoUtils>();
  return *FOrvoUtils;
}

}  // namespace vexa
