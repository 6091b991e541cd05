// The boundary between the automation members and everything below them:
// every failure becomes a status and an error record for the calling thread.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include <vexa/vexa.h>

#include "automation/RegistroChamadas.h"

namespace vexa::automation {

// A failure of the automation layer itself (an object bound to nothing, an
// approved-operation object with no response, a date the provider sent that
// cannot be shown). Carries a Portuguese message; writes no log line.
class EzorAutomacaoException : public std::exception {
 public:
  explicit EzorAutomacaoException(std::u16string message);
  const std::u16string& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

// Replaces the calling thread's error record.
void SetErrorRecord(TErrorRecord record) noexcept;

// Must be called from inside a catch handler. Turns the exception being
// handled into the member's status (the provider's status when it carries a
// negative one, kE_UNEXPECTED otherwise) and publishes the error record:
// `iid`, `progId`, the exception's message, no help file, help context 0.
HResult HandleException(const TGuid& iid, const char16_t* progId) noexcept;

// Runs `body`; kS_OK when it returns, else what HandleException makes of the
// exception it threw. The one place where automation members catch.
template <class F>
HResult SafeCall(const TGuid& iid, const char16_t* progId, F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return kS_OK;
  } catch (...) {
    return HandleException(iid, progId);
  }
}

// SafeCall that also writes the call to the record of calls `registro`
// (null: none) while it records: the name `chamada`, the masked arguments
// `argumentos()` (a JSON object), and the outcome: `desfecho()` (a JSON
// object) when the body returns, the exception's class and message when it
// throws (see automation/RegistroChamadas.h). While the record is off,
// neither function is called. Writing the record never changes the status.
template <class Registro, class A, class D, class F>
HResult SafeCallRegistrada(const TGuid& iid, const char16_t* progId, Registro* registro, const char* chamada,
                           A&& argumentos, D&& desfecho, F&& body) noexcept {
  if (registro == nullptr || !registro->Ligado()) return SafeCall(iid, progId, std::forward<F>(body));
  registro->Comecar();
  const auto inicio = std::chrono::steady_clock::now();
  std::string resultado;
  HResult status = kS_OK;
  try {
    std::forward<F>(body)();
    try {
      resultado = desfecho();
    } catch (...) {
      resultado = DesfechoDaExcecao();
    }
  } catch (...) {
    status = HandleException(iid, progId);
    try {
      resultado = DesfechoDaExcecao();
    } catch (...) {
      // Out of memory: the line says less.
    }
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
  std::string args;
  try {
    args = argumentos();
  } catch (...) {
    // The record is best effort: the line goes without its arguments.
  }
  registro->RegistrarChamada(chamada, args.empty() ? std::string("{}") : args, resultado,
                             static_cast<std::int64_t>(ms));
  return status;
}

}  // namespace vexa::automation
