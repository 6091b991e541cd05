#include "BuscaDeSegredos.h"

#include <tuple>

namespace vexa::homologacao {
namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }
bool Alfanumerico(char c) {
  return Digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

bool Luhn(const std::string& digitos) {
  int soma = 0;
  bool dobra = false;
  for (auto it = digitos.rbegin(); it != digitos.rend(); ++it) {
    int d = *it - '0';
    if (dobra) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    soma += d;
    dobra = !dobra;
  }
  return soma % 10 == 0;
}

// Whether a card number stands alone from `inicio` in `linha`: returns the
// length of the number's text (0 when there is none). Digits run together,
// or groups of 4 split by one space or hyphen (the last group 1 to 4 digits).
std::size_t NumeroDeCartao(std::string_view linha, std::size_t inicio) {
  auto sozinho = [&](std::size_t fim) { return fim >= linha.size() || !Alfanumerico(linha[fim]); };
  // A date-time stamp (aaaammddhhmmss..., as the journal's dates and the ids of the record of
  // operations) is not a card: no issuer range starts with 20.
  auto carimbo = [](const std::string& d) {
    return d.size() >= 14 && d.compare(0, 2, "20") == 0 && d.substr(4, 2) >= "01" && d.substr(4, 2) <= "12" &&
           d.substr(6, 2) >= "01" && d.substr(6, 2) <= "31";
  };
  auto valido = [&](const std::string& d) {
    return d.size() >= 13 && d.size() <= 19 && d[0] != '0' && !carimbo(d) && Luhn(d);
  };
  std::size_t i = inicio;
  std::string digitos;
  while (i < linha.size() && Digito(linha[i])) digitos.push_back(linha[i++]);
  if (sozinho(i) && valido(digitos)) return i - inicio;
  if (digitos.size() != 4) return 0;
  // Grouped: 4 digits, then separator + up to 4 digits, repeated.
  char separador = i < linha.size() ? linha[i] : '\0';
  if (separador != ' ' && separador != '-') return 0;
  while (i + 1 < linha.size() && linha[i] == separador && Digito(linha[i + 1]) && digitos.size() < 19) {
    std::size_t j = i + 1, n = 0;
    while (j < linha.size() && Digito(linha[j]) && n < 5) digitos.push_back(linha[j++]), ++n;
    if (n > 4) return 0;
    i = j;
    if (n < 4) break;
  }
  return sozinho(i) && valido(digitos) ? i - inicio : 0;
}

// The name of a JSON member that holds a security code or a password, in
// lower case without separators.
bool NomeDeSegredo(std::string nome, std::string& tipo) {
  std::string n;
  for (char c : nome) {
    if (c == '_' || c == '-' || c == ' ') continue;
    n.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  for (const char* s : {"cvv", "cvc", "codigoseguranca", "codigodeseguranca", "securitycode", "codseguranca"}) {
    if (n.find(s) != std::string::npos) {
      tipo = "código de segurança em claro";
      return true;
    }
  }
  for (const char* s : {"senha", "password", "passwd"}) {
    if (n.find(s) != std::string::npos) {
      tipo = "senha em claro";
      return true;
    }
  }
  return false;
}

bool Mascarado(const std::string& valor) {
  for (char c : valor) {
    if (c != '*') return false;
  }
  return true;
}

// The length of a member name at `i`: letters, digits, '_', '-', ' '.
std::size_t NomeEm(std::string_view linha, std::size_t i) {
  std::size_t n = 0;
  while (i + n < linha.size() && n <= 64 &&
         (Alfanumerico(linha[i + n]) || linha[i + n] == '_' || linha[i + n] == '-' || linha[i + n] == ' ')) {
    ++n;
  }
  return n;
}

// A JSON member starting with the quote at `aspas`: "name": "value" or
// "name": 123, its quotes possibly escaped (\"). Returns the value (a string
// value up to its closing quote or first backslash) and sets `depois` past
// it; `depois` stays 0 when there is no member there.
std::string MembroEm(std::string_view linha, std::size_t aspas, std::size_t& depois) {
  std::size_t i = aspas + 1, n = NomeEm(linha, i);
  if (n == 0 || n > 64) return {};
  i += n;
  while (i < linha.size() && linha[i] == '\\') ++i;
  if (i >= linha.size() || linha[i] != '"') return {};
  ++i;
  while (i < linha.size() && (linha[i] == ' ' || linha[i] == '\t')) ++i;
  if (i >= linha.size() || linha[i] != ':') return {};
  ++i;
  while (i < linha.size() && (linha[i] == ' ' || linha[i] == '\t')) ++i;
  std::size_t barras = i;
  while (i < linha.size() && linha[i] == '\\') ++i;
  std::string valor;
  if (i < linha.size() && linha[i] == '"') {
    for (++i; i < linha.size() && linha[i] != '"' && linha[i] != '\\'; ++i) valor.push_back(linha[i]);
  } else if (i == barras) {
    if (i < linha.size() && linha[i] == '-') valor.push_back(linha[i++]);
    while (i < linha.size() && Digito(linha[i])) valor.push_back(linha[i++]);
    if (valor == "-") valor.clear();
  }
  depois = i;
  return valor;
}

// HTML text as it reads: the entities the report writes turned back.
std::string SemEntidades(std::string_view linha) {
  static const std::pair<std::string_view, char> kEntidades[] = {
      {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  for (std::size_t i = 0; i < linha.size();) {
    bool trocou = false;
    for (const auto& [entidade, c] : kEntidades) {
      if (linha.substr(i, entidade.size()) == entidade) {
        out.push_back(c);
        i += entidade.size();
        trocou = true;
        break;
      }
    }
    if (!trocou) out.push_back(linha[i++]);
  }
  return out;
}

void BuscarNaLinha(const std::string& arquivo, int numero, std::string_view linha,
                   const std::string& senhaAdministrador, std::vector<Segredo>& achados) {
  for (std::size_t i = 0; i < linha.size(); ++i) {
    if (!Digito(linha[i]) || (i > 0 && Alfanumerico(linha[i - 1]))) continue;
    if (std::size_t n = NumeroDeCartao(linha, i)) {
      achados.push_back({arquivo, numero, "número de cartão completo"});
      i += n;
    }
  }
  for (std::size_t i = linha.find('"'); i != std::string_view::npos; i = linha.find('"', i + 1)) {
    std::string tipo;
    std::size_t depois = 0;
    std::string valor = MembroEm(linha, i, depois);
    if (depois == 0) continue;
    if (NomeDeSegredo(std::string(linha.substr(i + 1, NomeEm(linha, i + 1))), tipo) && !valor.empty() &&
        !Mascarado(valor)) {
      achados.push_back({arquivo, numero, tipo});
    }
  }
  if (!senhaAdministrador.empty()) {
    for (std::size_t p = linha.find(senhaAdministrador); p != std::string_view::npos;
         p = linha.find(senhaAdministrador, p + 1)) {
      std::size_t fim = p + senhaAdministrador.size();
      if ((p == 0 || !Alfanumerico(linha[p - 1])) && (fim >= linha.size() || !Alfanumerico(linha[fim]))) {
        achados.push_back({arquivo, numero, "senha do administrador"});
        break;
      }
    }
  }
}

}  // namespace

bool Segredo::operator<(const Segredo& o) const {
  return std::tie(arquivo, linha, tipo) < std::tie(o.arquivo, o.linha, o.tipo);
}

std::string Segredo::Texto() const { return arquivo + ":" + std::to_string(linha) + ": " + tipo; }

std::vector<Segredo> BuscarSegredos(const std::string& arquivo, std::string_view conteudo,
                                    const std::string& senhaAdministrador) {
  bool html = arquivo.size() >= 5 && arquivo.compare(arquivo.size() - 5, 5, ".html") == 0;
  std::vector<Segredo> achados;
  int numero = 0;
  for (std::size_t inicio = 0; inicio <= conteudo.size();) {
    std::size_t fim = conteudo.find('\n', inicio);
    if (fim == std::string_view::npos) fim = conteudo.size();
    std::string_view linha = conteudo.substr(inicio, fim - inicio);
    ++numero;
    if (html) {
      BuscarNaLinha(arquivo, numero, SemEntidades(linha), senhaAdministrador, achados);
    } else {
      BuscarNaLinha(arquivo, numero, linha, senhaAdministrador, achados);
    }
    inicio = fim + 1;
  }
  return achados;
}

}  // namespace vexa::homologacao
