/*
 * Builds one stamped line by joining AberturaCarimbada's opening to the object's text after its
 * first brace.
 */
#include "simulator/LinhaCarimbada.h"

namespace vexa::sim {

std::string LinhaCarimbada(const std::string& objeto) {
  std::string linha = AberturaCarimbada();
  const size_t abre = objeto.find('{');
  std::string resto = abre == std::string::npos ? std::string("}") : objeto.substr(abre + 1);
  while (!resto.empty() && (resto.back() == '\n' || resto.back() == '\r')) resto.pop_back();
  size_t p = resto.find_first_not_of(" \t\r\n");
  // A rest of "}" (from "{}" or from text with no brace) gets no comma, so the two stamp members
  // stand alone.
  if (p != std::string::npos && resto[p] != '}') linha += ",";
  return linha + resto + "\n";
}

}  // namespace vexa::sim
