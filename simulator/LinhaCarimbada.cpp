#include "simulator/LinhaCarimbada.h"

#include <cstdio>

namespace vexa::sim {

std::string CarimboDeTempo(const platform::LocalDateTime& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return b;
}

std::string LinhaCarimbada(const std::string& objeto) {
  platform::Env* env = platform::CurrentEnv();
  std::string linha = "{\"ts\":\"" + CarimboDeTempo(env->Now()) + "\",\"pid\":" + std::to_string(env->ProcessId());
  const size_t abre = objeto.find('{');
  std::string resto = abre == std::string::npos ? std::string("}") : objeto.substr(abre + 1);
  while (!resto.empty() && (resto.back() == '\n' || resto.back() == '\r')) resto.pop_back();
  size_t p = resto.find_first_not_of(" \t\r\n");
  if (p != std::string::npos && resto[p] != '}') linha += ",";
  return linha + resto + "\n";
}

std::string TextoJson(const std::string& texto) {
  std::string s = "\"";
  for (unsigned char c : texto) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

}  // namespace vexa::sim
