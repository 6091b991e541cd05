/*
 * Reads the service's own settings from section SERVIDOR of the INI file and turns every problem
 * into ErroDeInicio, so start-up has one failure type to report. The integer keys go through a
 * range check. The origins go through LerOrigens, and each origin it refuses becomes a warning in
 * `avisos` rather than an error. The print mode is checked last, outside the try block.
 */
#include "tools/vexa-servidor/ConfiguracaoServidor.h"

#include "common/TextUtils.h"
#include "config/zorIniFile.h"
#include "tools/vexa-servidor/Plataforma.h"
#include "tools/vexa-servidor/Seguranca.h"

namespace vexa::servidor {
namespace {

constexpr char16_t kSecao[] = u"SERVIDOR";

// A missing key yields `padrao`; any value outside [min, max] is refused with a message naming
// section.key, the file, the value and the range. For example, MaxConexoes=2 gives "use de 4 a
// 256".
int Inteiro(TzorIniFile& ini, const char16_t* chave, int padrao, int min, int max) {
  const int v = ini.ReadInteger(kSecao, chave, padrao);
  if (v < min || v > max)
    throw ErroDeInicio("Valor inválido para " + U8(kSecao) + "." + U8(chave) + " em " + U8(ini.FileName()) +
                       ": " + std::to_string(v) + " (use de " + std::to_string(min) + " a " + std::to_string(max) +
                       ").");
  return v;
}

}  // namespace

ConfiguracaoServidor LerConfiguracaoServidor(const std::string& arquivoIni, std::vector<std::string>& avisos) {
  TzorIniFile ini(U16(arquivoIni));
  ConfiguracaoServidor c;
  try {
    // Range 0..65535 admits 0, which the header documents as "any free port".
    c.porta = Inteiro(ini, u"Porta", kPortaPadrao, 0, 65535);
    c.prazoPergunta = std::chrono::seconds(Inteiro(ini, u"TempoPergunta", 120, 1, 3600));
    c.maxConexoes = Inteiro(ini, u"MaxConexoes", 32, 4, 256);
    c.modoImpressao = U8(Trim(ini.ReadString(kSecao, u"ModoImpressao", u"txt")));
    std::vector<std::string> recusadas;
    c.origens = LerOrigens(U8(ini.ReadString(kSecao, u"Origens", u"")), recusadas);
    for (const std::string& o : recusadas)
      avisos.push_back("Origem ignorada em SERVIDOR.Origens (use http://host:porta ou https://host:porta): " + o);
  } catch (const ErroDeInicio&) {
    // Rethrown unchanged so the range message is not rewrapped; any other std::exception (from
    // reading the file or parsing origins) is converted below.
    throw;
  } catch (const std::exception& e) {
    throw ErroDeInicio(e.what());
  }
  // Compared after Trim but case-sensitively, so " pdf " passes and "PDF" is refused.
  if (c.modoImpressao != "txt" && c.modoImpressao != "pdf" && c.modoImpressao != "imprimir")
    throw ErroDeInicio("Valor inválido para SERVIDOR.ModoImpressao: \"" + c.modoImpressao +
                       "\" (use txt, pdf ou imprimir).");
  return c;
}

}  // namespace vexa::servidor
