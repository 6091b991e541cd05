/*
 * Picks the message by the exception's dynamic type, trying the library's own types first and
 * falling back to what() converted from UTF-8.
 */
#include "common/ErrorText.h"

#include "common/ComError.h"
#include "common/zorException.h"
#include "common/zorTEFException.h"

namespace vexa {

std::u16string ExceptionMessage(const std::exception& e) {
  if (const auto* tef = dynamic_cast<const EzorException*>(&e)) return tef->Message();
  if (const auto* com = dynamic_cast<const EComError*>(&e)) return com->Message();
  if (const auto* base = dynamic_cast<const base::EzorBaseException*>(&e)) return base->Message();
  return U16(e.what());
}

}  // namespace vexa
