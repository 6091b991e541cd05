// The holder of the outside objects that the engine and its companions
// share: the provider client and the report and utilities components. Each
// is made on first use and kept until the holder is destroyed. Owned by the
// engine; the printing and multi-card objects keep a plain reference to it.
// Used on the thread that created it.
//
// The provider client is made by the creator the engine hands in: this layer
// knows the provider's type by name only.
#pragma once

#include <functional>
#include <memory>

#include "common/zorOrvoUtils.h"
#include "common/zorOrvoX.h"

namespace vexa {

namespace cappta {
class IClienteCappta;
}

class TzorSingletonHolder {
 public:
  // Makes the provider client; raises EComError when it cannot (a provider
  // that is not installed: kClassNotRegistered).
  using TProviderCreator = std::function<std::shared_ptr<cappta::IClienteCappta>()>;

  // Without a creator, reading the provider client fails as a provider that
  // is not installed does (EComError kClassNotRegistered).
  explicit TzorSingletonHolder(TProviderCreator aCreateTef = nullptr);
  // Frees the report wrapper, then the utilities wrapper, then releases the
  // provider client.
  ~TzorSingletonHolder();
  TzorSingletonHolder(const TzorSingletonHolder&) = delete;
  TzorSingletonHolder& operator=(const TzorSingletonHolder&) = delete;

  // The provider client, made on first read. A failure to make it (provider
  // not installed) reaches the caller; nothing is kept and the next read
  // tries again.
  std::shared_ptr<cappta::IClienteCappta> Tef();
  // The report wrapper, made on first read; right after, its StartupOption
  // is set to 1, which connects it (and may fail; the wrapper stays kept and
  // later reads return it without setting StartupOption again).
  TzorOrvoX& Orvo();
  // The utilities wrapper, made on first read; connects on its first call.
  TzorOrvoUtils& OrvoUtils();

 private:
  TProviderCreator FCreateTef;
  std::shared_ptr<cappta::IClienteCappta> FTef;
  std::unique_ptr<TzorOrvoX> FOrvo;
  std::unique_ptr<TzorOrvoUtils> FOrvoUtils;
};

}  // namespace vexa
