#include "simulator/LinhaCarimbada.h"

#include <cstdio>

namespace vexa::sim {

std::string LinhaCarimbada(const std::string& objeto) {
  std::string linha = AberturaCarimbada();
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
