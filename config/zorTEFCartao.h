// Card data given in advance, to answer the provider's questions without
// the operator. Validating setters raise EzorTEFCheckParams (logged in the
// host program directory) and keep the old value on rejection; an empty
// text always clears a field.
#pragma once

#include <cstdint>
#include <string>

#include "common/zorTEFTypes.h"

namespace vexa {

// 1 gives "Admin", 2 "Loja", any other number empty text.
std::u16string ParcelamentoToStr(std::uint8_t value);
// "Loja" (any case, untrimmed) gives pLoja; everything else pAdmin.
TParcelamento StrToParcelamento(const std::u16string& text);

class TzorTefCartao {
 public:
  const std::u16string& CreditoDataVencimento() const { return FCreditoDataVencimento; }
  // Empty or exactly 4 characters (MMAA).
  void SetCreditoDataVencimento(const std::u16string& v);
  const std::u16string& NumeroCartao() const { return FNumeroCartao; }
  // Empty or exactly 16 characters.
  void SetNumeroCartao(const std::u16string& v);
  // Any number, stored unvalidated (0 until set).
  std::uint8_t CreditoTipoParcelamento() const { return FCreditoTipoParcelamento; }
  void SetCreditoTipoParcelamento(std::uint8_t v) { FCreditoTipoParcelamento = v; }
  const std::u16string& CrediarioDataVencimento() const { return FCrediarioDataVencimento; }
  void SetCrediarioDataVencimento(const std::u16string& v) { FCrediarioDataVencimento = v; }
  std::int32_t CrediarioDiaParcela() const { return FCrediarioDiaParcela; }
  // Any value <= 0, or 1..99.
  void SetCrediarioDiaParcela(std::int32_t v);
  const std::u16string& CreditoCodigoSeguranca() const { return FCodigoSeguranca; }
  // Empty or exactly 3 digits.
  void SetCreditoCodigoSeguranca(const std::u16string& v);

 private:
  std::u16string FCreditoDataVencimento;
  std::u16string FNumeroCartao;
  std::uint8_t FCreditoTipoParcelamento = 0;
  std::u16string FCrediarioDataVencimento;
  std::int32_t FCrediarioDiaParcela = 0;
  std::u16string FCodigoSeguranca;
};

}  // namespace vexa
