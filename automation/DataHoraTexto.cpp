#include "automation/DataHoraTexto.h"

#include <cmath>
#include <cstdint>

#include "automation/AutomationError.h"
#include "common/CivilDate.h"
#include "common/TextUtils.h"

namespace vexa::automation {
namespace {

constexpr std::int64_t kMsPorDia = 86400000;
// Day numbers of 01/01/0100 and 31/12/9999 counted from 30/12/1899.
constexpr double kPrimeiroDia = -657434.0;
constexpr double kUltimoDia = 2958466.0;
// Days from 30/12/1899 to 01/01/1970.
constexpr std::int64_t kDiasAte1970 = 25569;

struct Campos {
  std::int64_t ano, mes, dia, hora, minuto, segundo, ms;
};

// `valor` (not negative) with at least `digitos` digits, zero-padded.
std::u16string Numero(std::int64_t valor, size_t digitos) {
  std::u16string texto = IntToStr(valor);
  if (texto.size() < digitos) texto.insert(0, digitos - texto.size(), u'0');
  return texto;
}

// Length of the run of `letra` (any case) starting at `i`.
size_t Sequencia(const std::u16string& p, size_t i, char16_t letra) {
  size_t n = 0;
  while (i + n < p.size() && (p[i + n] | 0x20) == letra) ++n;
  return n;
}

std::u16string Aplicar(const std::u16string& padrao, const Campos& c, const platform::RegionalFormats& f,
                       bool hora) {
  std::u16string out;
  for (size_t i = 0; i < padrao.size();) {
    const char16_t ch = padrao[i];
    const char16_t letra = static_cast<char16_t>(ch | 0x20);
    if (ch == u'/') {
      out += f.dateSeparator;
      ++i;
    } else if (ch == u':') {
      out += f.timeSeparator;
      ++i;
    } else if (letra == u'd' || letra == u'y' || letra == u'h' || letra == u'n' || letra == u's' ||
               letra == u'z' || letra == u'm') {
      const size_t n = Sequencia(padrao, i, letra);
      const bool longo = n >= 2;
      switch (letra) {
        case u'd': out += Numero(c.dia, longo ? 2 : 1); break;
        case u'y': out += n >= 3 ? Numero(c.ano, 4) : Numero(c.ano % 100, 2); break;
        case u'h': out += Numero(c.hora, longo ? 2 : 1); break;
        case u'n': out += Numero(c.minuto, longo ? 2 : 1); break;
        case u's': out += Numero(c.segundo, longo ? 2 : 1); break;
        case u'z': out += Numero(c.ms, n >= 3 ? 3 : 1); break;
        case u'm': out += Numero(hora ? c.minuto : c.mes, longo ? 2 : 1); break;
        default: break;
      }
      i += n;
    } else {
      out += ch;
      ++i;
    }
  }
  return out;
}

}  // namespace

std::u16string FormatarDataHoraGeral(double aDataHora, const platform::RegionalFormats& aFormatos) {
  if (!(aDataHora >= kPrimeiroDia && aDataHora < kUltimoDia + 1.0)) {
    throw EzorAutomacaoException(u"A data e hora da autorização recebida do provedor é inválida.");
  }
  // Whole milliseconds, rounded half away from zero; the time of day is the
  // remainder taken on the absolute value, as automation dates before
  // 30/12/1899 count their fraction forward from the day's start.
  const std::int64_t total = static_cast<std::int64_t>(std::llround(aDataHora * static_cast<double>(kMsPorDia)));
  const std::int64_t dias = total / kMsPorDia;
  const std::int64_t tempo = (total < 0 ? -total : total) % kMsPorDia;
  const CivilDate data = CivilFromDays(dias - kDiasAte1970);
  Campos c{data.year, data.month, data.day, 0, 0, 0, 0};
  c.hora = tempo / 3600000;
  c.minuto = tempo / 60000 % 60;
  c.segundo = tempo / 1000 % 60;
  c.ms = tempo % 1000;
  std::u16string texto = Aplicar(aFormatos.shortDateFormat, c, aFormatos, false);
  if (tempo != 0) texto += u' ' + Aplicar(aFormatos.longTimeFormat, c, aFormatos, true);
  return texto;
}

}  // namespace vexa::automation
