// The Portuguese message for an authentication result code of the provider.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

// Codes 0 to 14 give their message (11 gives empty text). Any other code
// raises EzorTEFAutenticaException "Retorno não esperado pelo componente,
// favor entrar em contado com o Suporte. Retorno: <code>", logged in the
// host program directory.
std::u16string MensagemRetorno(std::int32_t code);

}  // namespace vexa
