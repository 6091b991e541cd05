// Scenario files of the scripted mode, and the settings file of the
// realistic mode. Both are JSON (UTF-8); simulator/README.md documents them.
//
// Reading fails with ERoteiroInvalido, whose message is a Portuguese
// sentence naming the file and the place of the fault (invalid JSON, an
// unknown key, an unknown call name, a value of the wrong type).
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "simulator/RealisticProvider.h"
#include "simulator/ScriptedProvider.h"

namespace vexa::sim {

class ERoteiroInvalido : public std::exception {
 public:
  explicit ERoteiroInvalido(std::u16string message);
  const std::u16string& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

// The call names a scenario's failures may name: the members of the
// provider client (Authenticate, NextIteration, SendAnswer, ...).
const std::vector<std::string>& ChamadasConhecidas();

// Adds the scenario in `json` to `provider`: authentication code, whether the
// provider is installed, PIN-pad answers, the steps of every operation in
// order and the injected failures. `origem` names the scenario in messages.
// On failure nothing is guaranteed about what was already added.
void AplicarRoteiro(const std::string& json, ScriptedProvider& provider, const std::u16string& origem);
// The same, reading the file through the current Env.
void CarregarRoteiro(const std::u16string& arquivo, ScriptedProvider& provider);

// The realistic mode's settings: `base` with the keys of the JSON object in
// `json` applied (unknown keys are refused).
ConfiguracaoSimulador AplicarConfiguracaoSimulador(const std::string& json, ConfiguracaoSimulador base,
                                                   const std::u16string& origem);
ConfiguracaoSimulador LerConfiguracaoSimulador(const std::u16string& arquivo);

}  // namespace vexa::sim
