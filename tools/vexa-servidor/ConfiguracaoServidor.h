// The service's own settings: section "SERVIDOR" of the INI file
// (tefConfig.ini in the program directory), read once at start.
//
//   Porta          TCP port on 127.0.0.1 (default 7431; 0: any free port)
//   Origens        browser origins allowed to call the service besides its
//                  own page, separated by commas or blanks, e.g.
//                  "http://localhost:5173, https://pdv.exemplo"
//   TempoPergunta  seconds an operator question waits for its answer
//                  before it gets the empty answer (default 120; 1..3600)
//   MaxConexoes    connections served at once (default 32; 4..256)
//   ModoImpressao  what automatic printing does after an approval:
//                  "txt" (default) or "pdf" export to the print
//                  directory, "imprimir" prints
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vexa::servidor {

inline constexpr int kPortaPadrao = 7431;

struct ConfiguracaoServidor {
  int porta = kPortaPadrao;
  std::vector<std::string> origens;
  std::chrono::milliseconds prazoPergunta{120000};
  int maxConexoes = 32;
  std::string modoImpressao = "txt";
};

// Reads the section (a missing file or key gives the default). A value out
// of range raises ErroDeInicio; an origin that is not "http(s)://host[:port]"
// is left out and named in `avisos`.
ConfiguracaoServidor LerConfiguracaoServidor(const std::string& arquivoIni, std::vector<std::string>& avisos);

}  // namespace vexa::servidor
