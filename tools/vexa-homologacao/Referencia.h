// The reference POS used by the self-check: run as the acionador for each
// step, it performs the step with vexa-pos (a real process per command, in
// the POS's host directory). Besides the right behaviour it can behave in
// named wrong ways, each of which some case must catch:
//   certo               does what the step asks;
//   sem-resposta        answers no question (the pending query gets "");
//   repete              pays again after a failed payment or print;
//   sem-reimpressao     never reprints;
//   confirma-incompleta pays a multi-card sale card by card and stops at the
//                       first denial (card 1 stays confirmed).
#pragma once

#include <string>
#include <vector>

namespace vexa::homologacao {

const std::vector<std::string>& ComportamentosDeReferencia();

// `pdv-referencia --pos EXE --comportamento C --dir DIR --passo JSON`:
// vexa-pos's exit code for the step (64 on wrong usage).
int RodarPdvDeReferencia(const std::vector<std::string>& args);

// Writes `valor` as `chave` in `secao` of the INI file `arquivo` (created
// when missing), keeping every other line.
void GravarChaveIni(const std::string& arquivo, const std::string& secao, const std::string& chave,
                    const std::string& valor);

}  // namespace vexa::homologacao
