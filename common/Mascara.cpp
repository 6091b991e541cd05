/*
 * Counts UTF-16 code units. With 8 units or fewer, or without mostrarFinal, every unit is starred;
 * 9 units give 5 stars plus the last 4.
 */
#include "common/Mascara.h"

namespace vexa {

std::u16string MascararSegredo(const std::u16string& segredo, bool mostrarFinal) {
  constexpr std::size_t kFinal = 4;
  constexpr std::size_t kMaiorTodoOculto = 8;
  if (!mostrarFinal || segredo.size() <= kMaiorTodoOculto) return std::u16string(segredo.size(), u'*');
  return std::u16string(segredo.size() - kFinal, u'*') + segredo.substr(segredo.size() - kFinal);
}

}  // namespace vexa
