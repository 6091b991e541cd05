// How a secret (authentication key, card number, security code) may be
// shown in settings listings, logs, messages and responses.
#pragma once

#include <string>

namespace vexa {

// Asterisks in place of `segredo`'s characters (UTF-16 code units), except
// that a secret longer than 8 characters keeps its last 4 in clear when
// `mostrarFinal` (card numbers, keys; never security codes). Empty stays
// empty.
std::u16string MascararSegredo(const std::u16string& segredo, bool mostrarFinal = true);

}  // namespace vexa
