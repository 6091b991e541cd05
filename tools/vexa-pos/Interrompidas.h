// The report of interrupted operations: those that never returned to the
// POS (the program was ended mid-way), each with what the provider says of
// it and what the operator should do, with the exact commands.
#pragma once

#include "tools/vexa-pos/Sessao.h"

namespace vexa::pos {

// Before any other command: the interrupted operations, on standard error.
// The command `interrompidas` is CmdInterrompidas (Comandos.h).
void AvisarInterrompidas(Sessao& s);

}  // namespace vexa::pos
