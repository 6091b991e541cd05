// The boundary between the automation members and everything below them:
// every failure becomes a status and an error record for the calling thread.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <vexa/vexa.h>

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

}  // namespace vexa::automation
