// The command table: for each command its name, usage, help text, the
// command options and number of arguments it takes, the checks made before
// the library is touched, and its handler. The help, the checks and the
// dispatch all read it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/vexa-pos/Comandos.h"
#include "tools/vexa-pos/Opcoes.h"

namespace vexa::pos {

struct Comando {
  const char* nome;
  // What follows "vexa-pos " in the help and in a usage error.
  const char* uso;
  // The help's description, one line after another ('\n' between them).
  const char* descricao;
  // The command options it accepts.
  std::vector<const char*> opcoes;
  // How many arguments it takes after its name.
  std::size_t minimo;
  std::size_t maximo;
  // Reads and checks what the options and arguments hold (amounts, limits)
  // before anything is touched; may be null.
  void (*preparar)(Opcoes&);
  // Runs it; null for `ajuda`, which prints the help before anything else.
  int (*executar)(Contexto&);
  // Runs before the interrupted operations are reported (`interrompidas`,
  // which lists them itself).
  bool semAviso;
  // Works in a directory of its own: --dir is created when missing, and
  // without it a new temporary directory is made (`demo`).
  bool diretorioNovo;
};

const std::vector<Comando>& TabelaDeComandos();

// Whether `o` asks for the help (--ajuda, -h, or the command `ajuda`).
bool PedeAjuda(const Opcoes& o);

// The command `o` names (o.argumentos[0], present), with its options,
// arguments and what `preparar` reads checked: ErroUso otherwise.
const Comando& ConferirComando(Opcoes& o);

// The whole help text (vexa-pos --ajuda).
std::string TextoDeAjuda();

}  // namespace vexa::pos
