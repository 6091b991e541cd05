// The kit's version, recorded in every result.
#pragma once

namespace vexa::homologacao {

inline constexpr const char* kVersaoDoKit = "1.0.0";

}  // namespace vexa::homologacao
