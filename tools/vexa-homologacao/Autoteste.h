// The kit checked against a reference POS (vexa-pos driven by the kit's own
// pdv-referencia as the acionador): every case the reference POS can
// perform must pass; then each wrong behaviour runs the cases named to
// catch it, and each of those must fail. Exit 0 only when all of that held.
#pragma once

#include <string>

namespace vexa::homologacao {

// A fresh host directory `nome` in `trabalho` with the settings a POS of the
// simulator has (a demo terminal, automatic printing on the homologation
// printer); its path.
std::string PrepararPdv(const std::string& trabalho, const std::string& nome);

// `kit`: this program's path; `pos`: vexa-pos; `trabalho`: an empty
// directory for the sessions (kept for inspection).
int RodarAutoteste(const std::string& kit, const std::string& pos, const std::string& trabalho);

}  // namespace vexa::homologacao
