/*
 * Converts the installment type between number and text, and validates card fields before storing
 * them. Each validating setter throws before assigning, so a refused value leaves the old one.
 */
#include "config/zorTEFCartao.h"

#include "common/TextUtils.h"
#include "common/zorTEFException.h"

namespace vexa {

std::u16string ParcelamentoToStr(std::uint8_t value) {
  switch (value) {
    case pAdmin:
      return u"Admin";
    case pLoja:
      return u"Loja";
    default:
      return {};
  }
}

TParcelamento StrToParcelamento(const std::u16string& text) {
  // Only an exact, case-insensitive "Loja" picks pLoja. Surrounding spaces or any other text fall
  // back to pAdmin.
  return SameText(text, u"Loja") ? pLoja : pAdmin;
}

void TzorTefCartao::SetCreditoDataVencimento(const std::u16string& v) {
  // Only the length is checked, so "ab/c" is accepted.
  if (!v.empty() && v.size() != 4)
    throw EzorTEFCheckParams(u"A propriedade CreditoDataVencimento deve ser no formado MMAA (somente números).");
  FCreditoDataVencimento = v;
}

void TzorTefCartao::SetNumeroCartao(const std::u16string& v) {
  if (!v.empty() && v.size() != 16) throw EzorTEFCheckParams(u"O número do cartão deve conter 16 dígitos.");
  FNumeroCartao = v;
}

void TzorTefCartao::SetCrediarioDiaParcela(std::int32_t v) {
  // Values of 0 or below skip the check. 100 gives "100", three characters, and is refused.
  if (v > 0 && IntToStr(v).size() > 2)
    throw EzorTEFCheckParams(u"A propriedade CrediarioDiaParcela deve conter no máximo 2 dígitos.");
  FCrediarioDiaParcela = v;
}

void TzorTefCartao::SetCreditoCodigoSeguranca(const std::u16string& v) {
  if (!v.empty()) {
    bool ok = v.size() == 3;
    // Only ASCII digits count, so digits from other scripts are refused.
    for (size_t i = 0; ok && i < v.size(); ++i) ok = v[i] >= u'0' && v[i] <= u'9';
    if (!ok)
      throw EzorTEFCheckParams(
          u"Código de Segurança inválido. O código deve possuir 3 dígitos e ser composto apenas por números.");
  }
  FCodigoSeguranca = v;
}

}  // namespace vexa
