/*
 * Each constructor stores the class name, the message and a UTF-8 copy for what(), then Publish
 * gives the text to the handler or else appends it to the log file. AppendLine writes code page
 * 1252 under the process-wide lock and turns platform write errors into EzorLogException.
 */
#include "common/zorException.h"

#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa::base {
namespace {

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Holds the process-wide lock for one scope.
class LockGuard {
 public:
  explicit LockGuard(platform::ProcessLock& lock) : lock_(lock) { lock_.Lock(); }
  ~LockGuard() { lock_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  platform::ProcessLock& lock_;
};

}  // namespace

EzorBaseException::EzorBaseException(const char* className, const std::u16string& msg,
                                     const TzorOnLogEvent& handler, const std::u16string& logFile)
    : className_(Ascii(className)), message_(msg), utf8_(U8(msg)), logFile_(logFile) {
  // Only this constructor prefixes the class name; the format constructor publishes the message
  // alone.
  Publish(Format(u"Exceção: %s - Mensagem: %s", {className_, message_}), handler);
}

EzorBaseException::EzorBaseException(const char* className, FmtTag, const std::u16string& format,
                                     const std::vector<FormatArg>& args, const TzorOnLogEvent& handler,
                                     const std::u16string& logFile)
    : className_(Ascii(className)), message_(Format(format, args)), utf8_(U8(message_)), logFile_(logFile) {
  Publish(message_, handler);
}

void EzorBaseException::Publish(const std::u16string& text, const TzorOnLogEvent& handler) {
  // A handler takes precedence: when one is given, no file is written even if logFile_ is set.
  if (handler) {
    handler(text, 1);
  } else if (!logFile_.empty()) {
    AppendLine(text, logFile_);
  }
}

void AppendLine(const std::u16string& text, const std::u16string& fileName) {
  auto* env = platform::CurrentEnv();
  LockGuard guard(env->GlobalLock());
  try {
    env->AppendToFile(fileName, platform::ToCp1252(text) + "\r\n");
  } catch (const platform::EnvError&) {
    // Raised without a handler or log file, so publishing this exception writes nothing further.
    throw EzorLogException(kFmt, u"Não foi possível gravar o arquivo %s.", {fileName});
  }
}

}  // namespace vexa::base
