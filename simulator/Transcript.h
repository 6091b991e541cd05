// A transcript of every call a provider receives, as JSON lines.
//
// TranscriptFactory wraps another provider (scripted or realistic) and is
// installed in its place; each call to the client it makes is passed on and
// then appended to the transcript file as one JSON object on one line, with
// the call's name ("chamada"), its arguments, and its result or its failure
// ("falha": status and description). Nothing is buffered: each line is
// written when its call ends. Secrets are masked: the authentication key and
// card numbers keep their last four characters, passwords and security
// codes are replaced by asterisks, and PIN-pad results are not written.
//
// Not thread-safe; both the wrapped provider and the file name must outlive
// the wrapper's use. A line that cannot be written makes the call fail with
// EComError.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/CapptaApi.h"

namespace vexa::sim {

// The answer to the provider's question `pergunta` as a transcript shows it:
// a card number keeps its last four characters, a security code becomes
// asterisks, any other answer is shown as given (UTF-8).
std::string RespostaMascarada(const std::u16string& pergunta, const std::u16string& resposta);

class TranscriptFactory : public cappta::ICapptaFactory {
 public:
  // With `carimbar` (homologation mode), every line starts with "ts" (local
  // time to the millisecond) and "pid" (the writing process), see
  // LinhaCarimbada.h.
  TranscriptFactory(cappta::ICapptaFactory& inner, std::u16string arquivo, bool carimbar = false);
  // Lines are written only while `gravar` answers true; unset: always. The
  // calls that start something (Authenticate, Start...) and ReadPinPad and
  // ApplySettings ask it as they end (the wrapped provider may have changed
  // it); the calls of a running operation (NextIteration, SendAnswer,
  // ConfirmPayments, UndoPayments) ask it first and, with false, pass
  // straight on at no cost.
  void GravarSomenteSe(std::function<bool()> gravar);
  ~TranscriptFactory() override;

  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override;
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override;
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override;
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override;
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override;
  bool Simulador() const override { return inner_.Simulador(); }

  struct Estado;

 private:
  cappta::ICapptaFactory& inner_;
  std::shared_ptr<Estado> estado_;
};

}  // namespace vexa::sim
