/*
 * Builds the exception base. The constructor stores the class name, the message and its UTF-8
 * copy, then appends one stamped line to the log file in the resolved directory through a
 * TzorOrvoUtils made for this call. CarimboExcecao takes the stamp from the current environment's
 * clock and regional separators.
 */
#include "common/zorTEFException.h"

#include <memory>

#include "common/zorOrvoUtils.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"

namespace vexa {
namespace {

// Zero-padded to at least two digits, e.g. 7 becomes "07".
std::u16string Two(int v) { return Format(u"%.2d", {std::int64_t{v}}); }

// `dir` and `name` joined by exactly one delimiter.
std::u16string JoinLogPath(const std::u16string& dir, const std::u16string& name) {
  return IncludeTrailingPathDelimiter(dir) + name;
}

}  // namespace

std::u16string CarimboExcecao() {
  auto* env = platform::CurrentEnv();
  platform::LocalDateTime t = env->Now();
  platform::RegionalFormats r = env->Regional();
  std::u16string d(1, r.dateSeparator);
  std::u16string s(1, r.timeSeparator);
  // Milliseconds are padded to three digits (7 prints as "007"), and the time separator also
  // stands before them.
  return Two(t.day) + d + Two(t.month) + d + Format(u"%.4d", {std::int64_t{t.year}}) + u" " + Two(t.hour) + s +
         Two(t.minute) + s + Two(t.second) + s + Format(u"%.3d", {std::int64_t{t.millisecond}});
}

EzorException::EzorException(const char* className, const std::u16string& nomeLog, const std::u16string& message,
                             const std::u16string& aPathLog)
    : className_(className, className + std::char_traits<char>::length(className)),
      nomeLog_(nomeLog),
      message_(message),
      utf8_(U8(message)) {
  // A non-empty aPathLog goes through ResolverCaminho, which can raise EzorTEFDirNotFoundException
  // when the host directory is missing; this runs before the empty-name return.
  std::u16string dir = aPathLog.empty() ? DiretorioExecutavel() : ResolverCaminho(aPathLog);
  auto utils = std::make_unique<TzorOrvoUtils>();
  if (nomeLog_.empty()) return;
  std::u16string line =
      Format(u"[%s] %d - %s : %s", {CarimboExcecao(), std::int64_t{platform::CurrentEnv()->CurrentThreadId()},
                                   className_, message_});
  // If the append fails, its error leaves this constructor, so the exception being built never
  // reaches the raise site.
  utils->AppendToFile(line, JoinLogPath(dir, nomeLog_));
}

}  // namespace vexa
