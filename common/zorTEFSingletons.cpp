#include "common/zorTEFSingletons.h"

namespace vexa {

TzorSingletonHolder::~TzorSingletonHolder() {
  FOrvo.reset();
  FOrvoUtils.reset();
  FTef.reset();
}

std::shared_ptr<cappta::IClienteCappta> TzorSingletonHolder::Tef() {
  if (!FTef) FTef = cappta::CoClienteCappta::Create();
  return FTef;
}

TzorOrvoX& TzorSingletonHolder::Orvo() {
  if (!FOrvo) {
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
