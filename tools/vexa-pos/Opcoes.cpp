/*
 * Parses argv into Opcoes through a single table of known options. LerLinhaDeComando walks the
 * arguments and sends each word starting with "--" to LerOpcao. LerOpcao splits off an inline
 * "=value", finds the table entry with ProcurarOpcao, takes the value inline or from the next
 * argument, and applies the entry's setter. Command options are also recorded in opcoesDeComando
 * so they can be checked against the command. Every other word is positional, and LerInteiro and
 * Pagamento interpret the stored text later.
 */
#include "tools/vexa-pos/Opcoes.h"

#include <cstdlib>
#include <functional>

#include "tools/vexa-pos/Saida.h"

namespace vexa::pos {

using namespace automation;

namespace {

// One option: its name, whether it takes a value, whether it belongs to a
// command (checked against the command's own list) and what it sets.
struct Opcao {
  const char* nome;
  bool comValor;
  bool deComando;
  std::function<void(Opcoes&, const std::string& nome, const std::string& valor)> aplicar;
};

void UmTipo(Opcoes& o, TPagamento t) {
  // Repeating the same kind is allowed; only a different second kind is ErroUso. For example,
  // "--debito --debito" passes and "--debito --credito" fails.
  if (o.pagamento && *o.pagamento != t) throw ErroUso{"Use só uma de --credito, --debito e --crediario."};
  o.pagamento = t;
}

void UmFormato(Opcoes& o, TmodoExportacao f) {
  if (o.formato && *o.formato != f) throw ErroUso{"Use só uma de --pdf e --txt."};
  o.formato = f;
}

void ModoImpressao(Opcoes& o, const std::string& modo) {
  // The value is stored before it is checked, and a bad value throws ErroUso, which ends the
  // parse.
  o.modoImpressao = modo;
  if (modo != "imprimir" && modo != "txt" && modo != "pdf")
    throw ErroUso{"Valor inválido para --modo-impressao: \"" + modo + "\" (use imprimir, txt ou pdf)."};
}

const std::vector<Opcao>& TabelaDeOpcoes() {
  using V = const std::string&;
  // A function-local static, so the table is built once, on the first call.
  static const std::vector<Opcao> tabela = {
      {"--dir", true, false, [](Opcoes& o, V, V v) { o.dir = v; }},
      {"--config", true, false, [](Opcoes& o, V, V v) { o.config = v; }},
      {"--roteiro", true, false, [](Opcoes& o, V, V v) { o.roteiro = v; }},
      {"--transcricao", true, false, [](Opcoes& o, V, V v) { o.transcricao = v; }},
      {"--respostas", true, false, [](Opcoes& o, V, V v) { o.respostas = v; }},
      {"--nao-interativo", false, false, [](Opcoes& o, V, V) { o.naoInterativo = true; }},
      {"--confirmar", false, false, [](Opcoes& o, V, V) { o.confirmar = true; }},
      {"--modo-impressao", true, false, [](Opcoes& o, V, V v) { ModoImpressao(o, v); }},
      {"--ajuda", false, false, [](Opcoes& o, V, V) { o.ajuda = true; }},
      {"--help", false, false, [](Opcoes& o, V, V) { o.ajuda = true; }},
      {"--versao", false, false, [](Opcoes& o, V, V) { o.versao = true; }},
      {"--parcelas", true, true, [](Opcoes& o, V, V v) { o.parcelas = v; }},
      {"--credito", false, true, [](Opcoes& o, V, V) { UmTipo(o, pgCredito); }},
      {"--debito", false, true, [](Opcoes& o, V, V) { UmTipo(o, pgDebito); }},
      {"--crediario", false, true, [](Opcoes& o, V, V) { UmTipo(o, pgCrediario); }},
      {"--via", true, true, [](Opcoes& o, V, V v) { o.via = v; }},
      {"--nome", true, true, [](Opcoes& o, V, V v) { o.nome = v; }},
      {"--pdf", false, true, [](Opcoes& o, V, V) { UmFormato(o, mePDF); }},
      {"--txt", false, true, [](Opcoes& o, V, V) { UmFormato(o, meTXT); }},
      {"--espera", true, true, [](Opcoes& o, V, V v) { o.espera = v; }},
      {"--ciente", true, true, [](Opcoes& o, V, V v) { o.ciente = v; }},
  };
  return tabela;
}

const Opcao& ProcurarOpcao(const std::string& nome) {
  // A linear search for an exact name match. LerOpcao has already removed any "=value", and a
  // prefix such as "--di" is reported as unknown.
  for (const Opcao& op : TabelaDeOpcoes())
    if (nome == op.nome) return op;
  throw ErroUso{"Opção desconhecida: " + nome + "."};
}

// Reads the option at argv[i] ("--nome" or "--nome=valor"), taking its
// value from the next argument when needed (advancing i).
void LerOpcao(Opcoes& o, int argc, char** argv, int& i) {
  const std::string a = argv[i];
  std::string nome = a;
  std::optional<std::string> valorInline;
  // The split is at the first '=', so "--nome=a=b" gives the value "a=b".
  if (std::size_t igual = a.find('='); igual != std::string::npos) {
    nome = a.substr(0, igual);
    valorInline = a.substr(igual + 1);
  }
  const Opcao& op = ProcurarOpcao(nome);
  std::string valor;
  if (op.comValor) {
    // A value option given as the last argument fails. Otherwise the next argument is taken
    // whatever it is, so "--dir --txt" sets dir to "--txt".
    if (!valorInline && i + 1 >= argc) throw ErroUso{"A opção " + nome + " precisa de um valor."};
    // ++i consumes the value, so the outer loop does not read it again.
    valor = valorInline ? *valorInline : argv[++i];
  } else if (valorInline) {
    throw ErroUso{"A opção " + nome + " não aceita valor."};
  }
  op.aplicar(o, nome, valor);
  // The name is recorded after it is applied, once for each time it appears.
  if (op.deComando) o.opcoesDeComando.push_back(nome);
}

}  // namespace

Opcoes LerLinhaDeComando(int argc, char** argv) {
  Opcoes o;
  bool soPosicionais = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The "--" itself is dropped. Every later word, including "-h" and words starting with "--",
    // becomes positional.
    if (!soPosicionais && a == "--") {
      soPosicionais = true;
    } else if (!soPosicionais && a.size() >= 2 && a.compare(0, 2, "--") == 0) {
      LerOpcao(o, argc, argv, i);
    } else if (!soPosicionais && a == "-h") {
      o.ajuda = true;
    } else {
      o.argumentos.push_back(a);
    }
  }
  return o;
}

int LerInteiro(const std::string& texto, const std::string& opcao, int minimo, int maximo) {
  // At most 9 digits keeps atoi within int range, since 999999999 is below 2^31. A sign, a space
  // or an empty text fails. For example, with the range 1 to 12, "12" passes, while "013" reads as
  // 13 and fails, as does "0".
  bool ok = !texto.empty() && texto.size() <= 9;
  for (char c : texto) ok = ok && c >= '0' && c <= '9';
  int v = ok ? std::atoi(texto.c_str()) : 0;
  if (!ok || v < minimo || v > maximo)
    throw ErroUso{"Valor inválido para " + opcao + ": \"" + texto + "\" (use um número de " + std::to_string(minimo) +
                  " a " + std::to_string(maximo) + ")."};
  return v;
}

// Credit is used when no kind was given.
TPagamento Pagamento(const Opcoes& o) { return o.pagamento.value_or(pgCredito); }

}  // namespace vexa::pos
