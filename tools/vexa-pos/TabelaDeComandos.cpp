/*
 * Holds the one static command table and the three functions that read it. PedeAjuda spots a
 * request for help. ConferirComando matches argumentos[0] to an entry that has a handler, then
 * checks the options given, the argument count and the entry's preparar step. TextoDeAjuda lays
 * the entries out between a fixed header and footer. The table is built on first use and returned
 * by reference, so the Comando reference ConferirComando hands back stays valid for the whole run.
 * Every check here reports through ErroUso, and nothing in this file touches the library.
 */
#include "tools/vexa-pos/TabelaDeComandos.h"

#include <cstring>

#include "common/ValorEmReais.h"
#include "tools/vexa-pos/Saida.h"

namespace vexa::pos {

namespace {

// Ends right after the "Comandos:" line, so the command rows TextoDeAjuda appends follow it
// directly.
const char* const kCabecalho = R"(Uso: vexa-pos [OPÇÕES] COMANDO [ARGUMENTOS]

Um PDV de linha de comando que recebe pagamentos com cartão pela Vexa, sobre o
simulador do provedor (realista por padrão; roteirizado com --roteiro).

Comandos:
)";

// Starts with a newline, which leaves a blank line between the last command row and the global
// options.
const char* const kRodape = R"(
Opções globais:
  --dir DIR             diretório do programa (tefConfig.ini, Log, comprovantes,
                        diário do simulador); padrão: o diretório do executável
  --config ARQ          arquivo de configuração (padrão: DIR/tefConfig.ini)
  --roteiro ARQ         modo roteirizado: o roteiro JSON do simulador
  --transcricao ARQ     grava cada chamada ao provedor em ARQ (JSON lines)
  --respostas ARQ       respostas do operador, uma por linha, na ordem
  --nao-interativo      pergunta sem resposta recebe resposta vazia; a confirmação
                        multicartões desfaz, a menos que --confirmar seja dado
  --confirmar           confirma a venda multicartões sem perguntar
  --modo-impressao imprimir|txt|pdf
                        o que a impressão automática faz (padrão: txt, exporta)
  --ajuda, -h           esta ajuda
  --versao              a versão da biblioteca

Toda operação com o provedor fica registrada em DIR/vexa-operacoes.diario até o seu
resultado chegar ao PDV. Se o vexa-pos for encerrado no meio de uma, o próximo comando
no mesmo DIR avisa (na saída de erro) com o valor, o que o provedor diz e o que fazer.

Valores: reais com vírgula ou ponto decimal, até 2 casas ("10,50" ou "10.50").
Saída: 0 aprovado ou feito; 1 negado (ou venda multicartões desfeita);
2 falha (mensagem na saída de erro); 64 uso incorreto.
)";

// The help's command list: the usage in a column this wide, the
// description after it (or on the next line, for longer usages).
constexpr std::size_t kColunaDoUso = 35;
// With kColunaDoUso, every description starts at column 37 (2 of indent plus 35 of usage column).
constexpr std::size_t kRecuo = 2;

// pagar and multicartoes: every argument an amount; --parcelas 1 to 99.
void LerValores(Opcoes& o) {
  // Index 0 is the command name, so amounts start at 1. The first amount that does not parse stops
  // the run with its own text quoted. For "multicartoes 10,50 0.01", valores becomes {10.50,
  // 0.01}.
  for (std::size_t i = 1; i < o.argumentos.size(); ++i) {
    const std::string& texto = o.argumentos[i];
    const std::optional<double> valor = LerValorEmReais(texto);
    if (!valor)
      throw ErroUso{"Valor inválido: \"" + texto +
                    "\". Use reais com vírgula ou ponto decimal e até 2 casas, maior que zero (ex.: 10,50)."};
    o.valores.push_back(*valor);
  }
  // --parcelas stays text until here. LerInteiro keeps it within 1 to 99, so "100" raises a usage
  // error that names the option.
  if (o.parcelas) o.numeroParcelas = LerInteiro(*o.parcelas, "--parcelas", 1, 99);
}

// demo: its own configuration; --espera 0 to 5000 ms.
void PrepararDemo(Opcoes& o) {
  // Refused before any directory or file is made, because demo writes its own tefConfig.ini.
  if (o.config)
    throw ErroUso{"A demonstração grava a sua própria configuração em DIR/tefConfig.ini; não use --config."};
  // Without --espera, esperaMs keeps the default Opcoes gives it.
  if (o.espera) o.esperaMs = LerInteiro(*o.espera, "--espera", 0, 5000);
}

// The option list shared by pagar and multicartoes; each of their entries copies it into its own
// vector.
const char* const kTipos[] = {"--parcelas", "--credito", "--debito", "--crediario"};

}  // namespace

const std::vector<Comando>& TabelaDeComandos() {
  // A function-local static, built on first call and shared by the help, the checks and the
  // dispatch. Fields follow Comando's order: name, usage, description, options, minimum, maximum,
  // preparar, executar, semAviso, diretorioNovo. multicartoes takes 2 to 1000 amounts. ajuda is
  // the only entry without a handler, and that null is what both PedeAjuda and ConferirComando
  // test.
  static const std::vector<Comando> tabela = {
      {"autenticar", "autenticar", "autentica o terminal com o provedor", {}, 0, 0, nullptr, CmdAutenticar, false,
       false},
      {"pagar", "pagar VALOR [--parcelas N] [--credito|--debito|--crediario]",
       "um pagamento (crédito à vista por padrão)", {std::begin(kTipos), std::end(kTipos)}, 1, 1, LerValores,
       CmdPagar, false, false},
      {"cancelar", "cancelar SENHA CONTROLE", "cancela o pagamento CONTROLE (SENHA do administrador)", {}, 2, 2,
       nullptr, CmdCancelar, false, false},
      {"reimprimir", "reimprimir [--via todas|cliente|loja] [CONTROLE]",
       "reimprime um comprovante (padrão: o último)", {"--via"}, 0, 1, nullptr, CmdReimprimir, false, false},
      {"imprimir", "imprimir ARQ|-", "imprime o comprovante de ARQ (- = entrada padrão)", {}, 1, 1, nullptr,
       CmdImprimir, false, false},
      {"exportar", "exportar ARQ|- [--nome NOME] [--pdf|--txt]",
       "exporta o comprovante para o diretório de impressão", {"--nome", "--pdf", "--txt"}, 1, 1, nullptr,
       CmdExportar, false, false},
      {"pinpad", "pinpad cpf|telefone|senha", "o que o cliente digitou no PIN pad", {}, 1, 1, nullptr, CmdPinPad,
       false, false},
      {"retorno", "retorno cliente|lojista ARQ|-", "Bandeira, DataHora, Valor e NumeroControle de uma via", {}, 2, 2,
       nullptr, CmdRetorno, false, false},
      {"multicartoes", "multicartoes VALOR VALOR... [--parcelas N] [--credito|--debito|--crediario]",
       "uma venda paga com vários cartões", {std::begin(kTipos), std::end(kTipos)}, 2, 1000, LerValores,
       CmdMultiCartoes, false, false},
      {"interrompidas", "interrompidas [--ciente ID]",
       "lista as operações que não retornaram ao PDV (o programa\n"
       "foi encerrado no meio) e o que o provedor diz de cada uma;\n"
       "com --ciente, dá a operação ID como vista (sai da lista)",
       {"--ciente"}, 0, 0, nullptr, CmdInterrompidas, true, false},
      {"config", "config [mostrar|salvar ARQ]", "mostra a configuração (segredos mascarados) ou a grava", {}, 0, 2,
       nullptr, CmdConfig, false, false},
      {"demo", "demo [--espera MS]", "uma venda completa de demonstração num diretório novo", {"--espera"}, 0, 0,
       PrepararDemo, CmdDemo, false, true},
      {"ajuda", "ajuda", "esta ajuda", {}, 0, 0, nullptr, nullptr, false, false},
  };
  return tabela;
}

bool PedeAjuda(const Opcoes& o) {
  // --ajuda and -h win before the command name is looked at, whatever the command.
  if (o.ajuda) return true;
  if (o.argumentos.empty()) return false;
  // Any entry without a handler counts as help. The argument count is not checked here, so "ajuda
  // 1 2 3" still asks for help.
  for (const Comando& c : TabelaDeComandos())
    if (c.executar == nullptr && o.argumentos[0] == c.nome) return true;
  return false;
}

const Comando& ConferirComando(Opcoes& o) {
  const std::string& nome = o.argumentos[0];
  for (const Comando& c : TabelaDeComandos()) {
    // Entries without a handler are skipped, so "ajuda" arriving here ends as an unknown command.
    if (nome != c.nome || c.executar == nullptr) continue;
    // Each given option must appear in this entry's list; the first one that does not is named in
    // the error.
    for (const std::string& op : o.opcoesDeComando) {
      bool aceita = false;
      for (const char* a : c.opcoes) aceita = aceita || op == a;
      if (!aceita) throw ErroUso{"A opção " + op + " não se aplica ao comando " + nome + "."};
    }
    // The count excludes the name: "cancelar 1234" gives n = 1, below the minimum of 2, so the
    // error quotes the table's usage line.
    const std::size_t n = o.argumentos.size() - 1;
    if (n < c.minimo || n > c.maximo) throw ErroUso{std::string("Uso: vexa-pos ") + c.uso};
    // preparar runs only after the options and count pass, so it can index the arguments it
    // expects. It may fill valores, numeroParcelas or esperaMs, and throws ErroUso on its own.
    if (c.preparar != nullptr) c.preparar(o);
    return c;
  }
  throw ErroUso{"Comando desconhecido: \"" + nome + "\"."};
}

std::string TextoDeAjuda() {
  std::string texto = kCabecalho;
  // The continuation indent, 37 spaces, puts wrapped description lines under the description
  // column.
  const std::string recuo(kRecuo + kColunaDoUso, ' ');
  for (const Comando& c : TabelaDeComandos()) {
    std::string linha = std::string(kRecuo, ' ') + c.uso;
    // A usage shorter than 35 characters is padded to column 37 and the description follows on the
    // same line; "autenticar" gets 2 spaces, its 10 characters, then 25 spaces. A longer usage
    // ends its line, and the description starts on the next line, indented.
    if (std::strlen(c.uso) < kColunaDoUso) linha.resize(kRecuo + kColunaDoUso, ' ');
    else linha += "\n" + recuo;
    const char* d = c.descricao;
    // Each '\n' closes one piece of the description, which is followed by a newline and the
    // indent. The loop leaves d pointing at the last piece.
    for (const char* fim = std::strchr(d, '\n'); fim != nullptr; d = fim + 1, fim = std::strchr(d, '\n'))
      linha += std::string(d, fim) + "\n" + recuo;
    texto += linha + d + "\n";
  }
  return texto + kRodape;
}

}  // namespace vexa::pos
