// The base library's exceptions, used by the singleton and cache classes and
// by the line appender. Unlike the engine's family they write no exception
// log of their own: they hand their text to a log-event handler when one is
// given, or append it to their own log file when a class names one.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/TextUtils.h"

namespace vexa::base {

// A log-event handler: the text and a log level. May be empty.
using TzorOnLogEvent = std::function<void(const std::u16string& aMessage, int aLogLevel)>;

using vexa::FmtTag;
using vexa::kFmt;

class EzorBaseException : public std::exception {
 public:
  // Message `msg`; the text "Exceção: <class> - Mensagem: <msg>" goes to the
  // handler (level 1) or, without one, to the class's log file.
  explicit EzorBaseException(const std::u16string& msg, const TzorOnLogEvent& aLogEventHandler = {})
      : EzorBaseException("EzorBaseException", msg, aLogEventHandler) {}
  // Message `format` filled with `args`; the message alone is the text.
  EzorBaseException(FmtTag, const std::u16string& format, const std::vector<FormatArg>& args,
                    const TzorOnLogEvent& aLogEventHandler = {})
      : EzorBaseException("EzorBaseException", kFmt, format, args, aLogEventHandler) {}

  const std::u16string& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }
  const std::u16string& ClassName() const { return className_; }
  // The file this exception appended its text to; empty: none.
  const std::u16string& LogFile() const { return logFile_; }

 protected:
  EzorBaseException(const char* className, const std::u16string& msg, const TzorOnLogEvent& handler,
                    const std::u16string& logFile = {});
  EzorBaseException(const char* className, FmtTag, const std::u16string& format,
                    const std::vector<FormatArg>& args, const TzorOnLogEvent& handler,
                    const std::u16string& logFile = {});

 private:
  void Publish(const std::u16string& text, const TzorOnLogEvent& handler);

  std::u16string className_;
  std::u16string message_;
  std::string utf8_;
  std::u16string logFile_;
};

#define VEXA_BASE_EXCEPTION(Name, Base)                                                             \
  class Name : public Base {                                                                        \
   public:                                                                                          \
    explicit Name(const std::u16string& msg, const TzorOnLogEvent& handler = {})                    \
        : Base(#Name, msg, handler) {}                                                              \
    Name(FmtTag, const std::u16string& format, const std::vector<FormatArg>& args,                  \
         const TzorOnLogEvent& handler = {})                                                        \
        : Base(#Name, kFmt, format, args, handler) {}                                               \
                                                                                                    \
   protected:                                                                                       \
    Name(const char* className, const std::u16string& msg, const TzorOnLogEvent& handler)           \
        : Base(className, msg, handler) {}                                                          \
    Name(const char* className, FmtTag, const std::u16string& format,                               \
         const std::vector<FormatArg>& args, const TzorOnLogEvent& handler)                         \
        : Base(className, kFmt, format, args, handler) {}                                           \
  }

VEXA_BASE_EXCEPTION(EzorException, EzorBaseException);
// Raised by the line appender.
VEXA_BASE_EXCEPTION(EzorLogException, EzorBaseException);
// Raised by TzorCachedStrings.
VEXA_BASE_EXCEPTION(EzorCacheException, EzorException);
// Raised by TzorSingleton::create.
VEXA_BASE_EXCEPTION(EkivException, EzorException);

#undef VEXA_BASE_EXCEPTION

// The line appender: appends `text` and CR LF to `fileName` in the ANSI code
// page (1252), creating the file when missing, under the process-wide lock.
// Raises EzorLogException "Não foi possível gravar o arquivo %s." when the
// file cannot be opened or written.
void AppendLine(const std::u16string& text, const std::u16string& fileName);

}  // namespace vexa::base
