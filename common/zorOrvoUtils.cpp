/*
 * Implements the in-process utilities component, which writes UTF-8 lines and names the
 * executable's directory. Also implements the wrapper that creates the component on first use and
 * forwards calls to it.
 */
#include "common/zorOrvoUtils.h"

#include "common/ComError.h"
#include "common/Components.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa {

void OrvoUtilsComponent::AppendToFile(const std::u16string& aContent, const std::u16string& aFilename) {
  try {
    platform::CurrentEnv()->AppendToFile(aFilename, platform::ToUtf8(aContent) + "\r\n");
  } catch (const platform::EnvError& e) {
    // Platform errors come out as EComError with an unspecified-failure code, carrying the
    // platform's message.
    throw EComError(kUnspecifiedFailure, U16(e.what()));
  }
}

std::u16string OrvoUtilsComponent::GetActualDir() { return DiretorioExecutavel(); }

IzorOrvoUtils& TzorOrvoUtils::Component() {
  if (!component_) component_ = components::CreateUtils();
  return *component_;
}

void TzorOrvoUtils::AppendToFile(const std::u16string& aContent, const std::u16string& aFilename) {
  Component().AppendToFile(aContent, aFilename);
}

std::u16string TzorOrvoUtils::GetActualDir() { return Component().GetActualDir(); }

}  // namespace vexa
