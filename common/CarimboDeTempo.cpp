#include "common/CarimboDeTempo.h"

#include <cstdio>

namespace vexa {

std::string CarimboDeTempo(const platform::LocalDateTime& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return b;
}

std::string AberturaCarimbada() {
  platform::Env* env = platform::CurrentEnv();
  return "{\"ts\":\"" + CarimboDeTempo(env->Now()) + "\",\"pid\":" + std::to_string(env->ProcessId());
}

}  // namespace vexa
