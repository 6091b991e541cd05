// vexa-pos's commands: each runs one operation in a session whose provider
// and control are ready, and returns the exit status (Saida.h).
#pragma once

#include "tools/vexa-pos/Operador.h"
#include "tools/vexa-pos/Opcoes.h"
#include "tools/vexa-pos/Sessao.h"

namespace vexa::pos {

// What a command works with.
struct Contexto {
  Sessao& sessao;
  const Opcoes& opcoes;
  Operador& operador;
};

// With the provider (each authenticates first).
int CmdAutenticar(Contexto& c);
int CmdPagar(Contexto& c);
int CmdCancelar(Contexto& c);
int CmdReimprimir(Contexto& c);
int CmdPinPad(Contexto& c);
int CmdMultiCartoes(Contexto& c);
// With receipt files.
int CmdImprimir(Contexto& c);
int CmdExportar(Contexto& c);
int CmdRetorno(Contexto& c);
// The settings.
int CmdConfig(Contexto& c);
// The demonstration sale.
int CmdDemo(Contexto& c);
// The interrupted operations (Interrompidas.h).
int CmdInterrompidas(Contexto& c);

}  // namespace vexa::pos
