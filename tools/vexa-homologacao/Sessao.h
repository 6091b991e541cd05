// A homologation session: the cases run one after another against the POS
// under test, each attempt's evidence copied and judged, the state kept in
// <saida>/estado.json (rewritten atomically after every step, so a real
// power loss or a reboot loses nothing: `continuar` resumes the case at the
// step after the last one done).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexa-homologacao/Caso.h"

namespace vexa::homologacao {

struct OpcoesDaSessao {
  std::string integracao;  // com, cpp or http
  std::string dir;         // the POS's host directory (absolute)
  std::string saida;       // the output directory (absolute)
  std::string casos;       // "H01-H12,H14" or "" (all)
  std::string casosDir;
  std::string servidor, tokenArquivo;
  std::string pdv;
  std::string acionador;
  bool semAtestado = false;
  // Standard input is a person at a terminal. When false it is still read if
  // the session needs a person (no acionador, or attestations asked), as a
  // script of answers; otherwise never (the choices take their defaults).
  // Where a person must answer, the end of input stops the session with its
  // state saved, for `continuar`.
  bool interativo = true;
  // Print the live evidence summaries.
  bool mostrarAoVivo = true;
};

// Exit codes of the kit.
inline constexpr int kSaidaAprovado = 0;
inline constexpr int kSaidaReprovado = 1;
inline constexpr int kSaidaFalha = 2;
inline constexpr int kSaidaUso = 64;

// Starts a new session in `o.saida` and runs it. Throws std::runtime_error
// (Portuguese) on a setup failure.
int IniciarSessao(const OpcoesDaSessao& o);

// Resumes the session of `saida` after a stop (a reboot, a real power loss).
int ContinuarSessao(const std::string& saida, bool interativo);

// Rebuilds the report of `saida` from its state and evidence.
int GerarRelatorioDaSessao(const std::string& saida);

// The state document of `saida` (estado.json).
nlohmann::json LerEstado(const std::string& saida);

}  // namespace vexa::homologacao
