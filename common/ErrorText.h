// The message of any exception the core may meet, as UTF-16 text: the
// Portuguese message of the library's own exceptions, the description of a
// component failure, or the UTF-8 what() of anything else.
#pragma once

#include <exception>
#include <string>

namespace vexa {

std::u16string ExceptionMessage(const std::exception& e);

}  // namespace vexa
