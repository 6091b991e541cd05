/*
 * Checks applied to each request: constant-time token comparison, bearer-token extraction, Host
 * validation, and the origin policy with its settings parser. Hosts and origins are lower-cased by
 * Minusculas before every comparison, so case never affects a match. PoliticaDeOrigens is built
 * once from the bound port and the listed origins and is only read after that.
 */
#include "tools/vexa-servidor/Seguranca.h"

#include <algorithm>
#include <cctype>

namespace vexa::servidor {
namespace {

std::string Minusculas(std::string_view s) {
  std::string r(s);
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// "scheme://host[:port]" with a lower-case scheme and host.
bool OrigemValida(const std::string& o) {
  const std::string m = Minusculas(o);
  std::string resto;
  if (m.rfind("http://", 0) == 0) resto = m.substr(7);
  else if (m.rfind("https://", 0) == 0) resto = m.substr(8);
  else return false;
  // An empty host is refused. Only letters, digits, ".", "-", ":", "[" and "]" may follow the
  // scheme, so any path, slash, query or user part makes the entry invalid.
  if (resto.empty()) return false;
  return std::all_of(resto.begin(), resto.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

}  // namespace

bool TokenConfere(std::string_view recebido, std::string_view esperado) {
  // A length mismatch marks a difference but the loop still runs over all of esperado, reading
  // missing bytes of recebido as 0. volatile keeps the per-byte ORs from being cut short.
  volatile unsigned char diferenca = recebido.size() != esperado.size() ? 1 : 0;
  for (std::size_t i = 0; i < esperado.size(); ++i) {
    const unsigned char r = i < recebido.size() ? static_cast<unsigned char>(recebido[i]) : 0;
    diferenca = diferenca | (r ^ static_cast<unsigned char>(esperado[i]));
  }
  return diferenca == 0;
}

std::string TokenDoCabecalho(std::string_view authorization) {
  // "Bearer " is matched in any case, and spaces around the token are trimmed.
  if (authorization.size() < 7 || Minusculas(authorization.substr(0, 7)) != "bearer ") return "";
  std::string_view token = authorization.substr(7);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  // iguais is the length without the trailing "=" padding. An empty or all-"=" token gives npos +
  // 1 = 0 and is refused. Example: "abc==" gives 3, and only "abc" is checked against the set.
  const std::size_t iguais = token.find_last_not_of('=') + 1;
  const bool valido = iguais > 0 && std::all_of(token.begin(), token.begin() + iguais, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
           c == '/';
  });
  return valido ? std::string(token) : std::string();
}

bool HostPermitido(std::string_view host, int porta) {
  const std::string h = Minusculas(host);
  const std::string p = ":" + std::to_string(porta);
  if (h == "127.0.0.1" + p || h == "localhost" + p) return true;
  // A Host without a port is accepted only when the service listens on 80.
  return porta == 80 && (h == "127.0.0.1" || h == "localhost");
}

PoliticaDeOrigens::PoliticaDeOrigens(int porta, std::vector<std::string> listadas) {
  const std::string p = ":" + std::to_string(porta);
  // Own origins are always http on the bound port. The first one is what Endereco returns.
  proprias_ = {"http://127.0.0.1" + p, "http://localhost" + p};
  for (std::string& o : listadas) listadas_.push_back(Minusculas(o));
}

bool PoliticaDeOrigens::Permitida(std::string_view origem) const {
  const std::string o = Minusculas(origem);
  return std::find(proprias_.begin(), proprias_.end(), o) != proprias_.end() ||
         std::find(listadas_.begin(), listadas_.end(), o) != listadas_.end();
}

bool PoliticaDeOrigens::Propria(std::string_view origem) const {
  return std::find(proprias_.begin(), proprias_.end(), Minusculas(origem)) != proprias_.end();
}

std::vector<std::string> LerOrigens(const std::string& texto, std::vector<std::string>& recusadas) {
  std::vector<std::string> r;
  std::string atual;
  auto fechar = [&] {
    while (!atual.empty() && atual.back() == '/') atual.pop_back();
    if (!atual.empty()) (OrigemValida(atual) ? r : recusadas).push_back(atual);
    atual.clear();
  };
  for (char c : texto) {
    if (c == ',' || c == ' ' || c == '\t' || c == ';') fechar();
    else atual += c;
  }
  fechar();
  return r;
}

}  // namespace vexa::servidor
