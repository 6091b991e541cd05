/*
 * Looks up the Portuguese message for a provider result code by indexing a fixed table, and raises
 * an authentication exception carrying the code when the code falls outside it.
 */
#include "engine/MensagemRetorno.h"

#include <array>

#include "common/zorTEFException.h"

namespace vexa {

std::u16string MensagemRetorno(std::int32_t code) {
  // The array position is the code, so entry 11, which is empty, makes code 11 return empty text
  // instead of throwing.
  static const std::array<const char16_t*, 15> kMensagens = {
      u"Sucesso",
      u"Não autenticado/Alguma das informações fornecidas para autenticação não é válida",
      u"CapptaGpPlus está sendo inicializado, tente novamente em alguns instantes.",
      u"Formato da requisição recebida pelo CapptaGpPlus é inválido",
      u"Operação cancelada pelo operador",
      u"Pagamento não autorizado/pendente/não encontrado",
      u"Pagamento ou cancelamento negados pela rede adquirente ou falta de conexão com internet",
      u"Erro interno no CapptaGpPlus",
      u"Erro na comunicação entre a CappAPI e o CapptaGpPlus",
      u"Ocorre quando qualquer operação é realizada sem que se tenha finalizado o último pagamento",
      u"Uma reimpressão ou cancelamento foi executada dentro de uma sessão multi-cartões",
      u"",
      u"Alguma das informações fornecidas para o método Configurar não é válida",
      u"Erro ao tentar obter as informações do cartão",
      u"Valor digitado no pinpad é inválido",
  };
  // Both bounds are needed: -1 would index before the table, and 15, equal to the size, is the
  // first code that throws.
  if (code >= 0 && code < static_cast<std::int32_t>(kMensagens.size())) return kMensagens[code];
  throw EzorTEFAutenticaException(
      u"Retorno não esperado pelo componente, favor entrar em contado com o Suporte. Retorno: " + IntToStr(code));
}

}  // namespace vexa
