// The mark of a receipt made in homologation mode: it has no value.
#pragma once

#include <string>

namespace vexa::sim {

inline constexpr const char16_t* kLinhaDeHomologacao = u"HOMOLOGACAO - SEM VALOR";

// `cupom` (lines separated by CR LF) with kLinhaDeHomologacao right after
// each line that starts with "CONTROLE=" (one per copy), so the lines above
// it keep their places. A receipt already marked is returned as it is.
std::u16string MarcarReciboDeHomologacao(const std::u16string& cupom);

}  // namespace vexa::sim
