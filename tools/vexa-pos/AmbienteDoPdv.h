// The Env vexa-pos runs the library under: the real one, with the host
// program directory placed in --dir and the library's own dialogs routed to
// the operator at the console.
#pragma once

#include <optional>
#include <string>

#include "platform/Env.h"
#include "tools/vexa-pos/Operador.h"

namespace vexa::pos {

class AmbienteDoPdv : public platform::EnvWrapper {
 public:
  AmbienteDoPdv(platform::Env* alvo, std::optional<std::u16string> dir, Operador& operador)
      : EnvWrapper(alvo), dir_(std::move(dir)), operador_(operador) {}
  std::u16string ExecutablePath() override { return dir_ ? *dir_ + u"/vexa-pos" : EnvWrapper::ExecutablePath(); }
  bool InputBox(const std::u16string&, const std::u16string& prompt, std::u16string& value) override {
    value = operador_.Perguntar(prompt);
    return true;
  }
  bool ConfirmOkCancel(const std::u16string& message) override { return operador_.Confirmar(message); }

 private:
  std::optional<std::u16string> dir_;
  Operador& operador_;
};

}  // namespace vexa::pos
