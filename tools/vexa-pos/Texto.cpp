/*
 * Converts receipt text between the library's form (UTF-16 with CR LF line ends) and the
 * terminal's form (UTF-8 with LF line ends). It also formats amounts with a decimal comma and
 * reads files named on the command line, turning each problem with such a file into an ErroFalha
 * that names it.
 */
#include "tools/vexa-pos/Texto.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "common/CaminhosDoPrograma.h"
#include "common/TextUtils.h"
#include "platform/Env.h"
#include "tools/vexa-pos/Saida.h"

namespace vexa::pos {

namespace {

// Every line end (CR LF, lone CR, LF) as LF.
std::u16string ComLF(const std::u16string& texto) {
  // CR LF is replaced first so its CR does not become a second line end: "a\r\nb" gives "a\nb",
  // not "a\n\nb".
  return ReplaceAll(ReplaceAll(texto, u"\r\n", u"\n"), u"\r", u"\n");
}

}  // namespace

std::string ParaTerminal(const std::u16string& texto) { return U8(ComLF(texto)); }

std::u16string ParaRecibo(const std::string& bytes) {
  const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::u16string texto = ReplaceAll(ComLF(U16(bom ? bytes.substr(3) : bytes)), u"\n", u"\r\n");
  while (texto.size() >= 2 && texto.compare(texto.size() - 2, 2, u"\r\n") == 0) texto.resize(texto.size() - 2);
  return texto;
}

std::string TextoValor(double v) {
  char buf[64];
  // snprintf rounds to two decimals: 10.5 gives "10.50", which the loop turns into "10,50".
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string LerArquivo(const std::string& caminho, const char* oque) {
  if (caminho == "-") {
    std::ostringstream os;
    os << std::cin.rdbuf();
    return os.str();
  }
  const std::string nome = std::string(oque) + " \"" + caminho + "\"";
  // The directory check comes first, so a directory gets its own message instead of "not found" or
  // a read error.
  if (DiretorioExiste(caminho)) throw ErroFalha{nome + " é um diretório."};
  if (!ArquivoExiste(caminho)) throw ErroFalha{nome + " não foi encontrado."};
  try {
    return platform::CurrentEnv()->ReadFile(U16(caminho));
  } catch (const platform::EnvError&) {
    throw ErroFalha{nome + " não pode ser lido."};
  }
}

}  // namespace vexa::pos
