// The engine's exceptions. Every one carries a Portuguese message and, when
// built, appends one line to "TEF_exception.log":
//
//   [dd/mm/yyyy hh:mm:ss:zzz] <thread id> - <class name> : <message>
//
// in the directory given to the constructor (resolved against the host
// program directory) or, when that is empty, in the host program directory.
// The line is written through a utilities component made for this exception
// alone. When the line cannot be written, the constructor lets that failure
// out instead: the caller receives it and never sees this exception.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "common/TextUtils.h"

namespace vexa {

class EzorException : public std::exception {
 public:
  const std::u16string& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }
  // The class name as constructed, e.g. "EzorTEFCheckParams".
  const std::u16string& ClassName() const { return className_; }
  // The log file name; empty means no line is written.
  const std::u16string& NomeLog() const { return nomeLog_; }

 protected:
  // Builds the message and writes the log line (see above).
  EzorException(const char* className, const std::u16string& nomeLog, const std::u16string& message,
                const std::u16string& aPathLog);

 private:
  std::u16string className_;
  std::u16string nomeLog_;
  std::u16string message_;
  std::string utf8_;
};

// The name of the exception log file.
inline constexpr char16_t kNomeLogExcecoes[] = u"TEF_exception.log";

class EzorTEFException : public EzorException {
 public:
  explicit EzorTEFException(const std::u16string& message, const std::u16string& aPathLog = {})
      : EzorTEFException("EzorTEFException", message, aPathLog) {}
  // The message is `format` filled with `args` (see Format).
  EzorTEFException(FmtTag, const std::u16string& format, const std::vector<FormatArg>& args,
                   const std::u16string& aPathLog = {})
      : EzorTEFException("EzorTEFException", Format(format, args), aPathLog) {}

 protected:
  EzorTEFException(const char* className, const std::u16string& message, const std::u16string& aPathLog)
      : EzorException(className, kNomeLogExcecoes, message, aPathLog) {}
};

#define VEXA_TEF_EXCEPTION(Name)                                                                 \
  class Name : public EzorTEFException {                                                         \
   public:                                                                                       \
    explicit Name(const std::u16string& message, const std::u16string& aPathLog = {})            \
        : EzorTEFException(#Name, message, aPathLog) {}                                          \
    Name(FmtTag, const std::u16string& format, const std::vector<FormatArg>& args,                \
         const std::u16string& aPathLog = {})                                                    \
        : EzorTEFException(#Name, Format(format, args), aPathLog) {}                             \
  }

// Authentication failures and unexpected provider result codes.
VEXA_TEF_EXCEPTION(EzorTEFAutenticaException);
// Failures while reading or writing the settings.
VEXA_TEF_EXCEPTION(EzorTEFConfigException);
// Rejected card data; missing password or control number on cancellation.
VEXA_TEF_EXCEPTION(EzorTEFCheckParams);
// Configuration file not found, INI object absent.
VEXA_TEF_EXCEPTION(EzorConfigINIException);
// The host executable's directory does not exist.
VEXA_TEF_EXCEPTION(EzorTEFDirNotFoundException);
// Export file name with an extension.
VEXA_TEF_EXCEPTION(EzorTEFNomeArquivoComExtensaoException);
// Export file name with a directory.
VEXA_TEF_EXCEPTION(EzorTEFNomeArquivoComDiretorioException);
// The print directory cannot be created.
VEXA_TEF_EXCEPTION(EzorTEFDiretorioImpressaoNaoFoiCriadoException);
// Receipt text without a customer or merchant copy.
VEXA_TEF_EXCEPTION(EzorTEFConteudoImpressaoInvalidoException);
// Customer copy missing or unreadable.
VEXA_TEF_EXCEPTION(EzorTEFImpressaoViaClienteInvalidaException);
// Merchant copy missing or unreadable.
VEXA_TEF_EXCEPTION(EzorTEFImpressaoViaLojistaInvalidaException);

#undef VEXA_TEF_EXCEPTION

// The local date and time as the exception log writes it:
// "dd/mm/yyyy hh:mm:ss:zzz" with the user's date and time separators.
std::u16string CarimboExcecao();

}  // namespace vexa
