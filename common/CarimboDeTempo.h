// The time stamp and process id that open every stamped JSON line the
// homologation evidence is made of (the simulator's transcript, the record
// of the POS's calls, the homologation printer's jobs), in one form.
#pragma once

#include <string>

#include "platform/Env.h"

namespace vexa {

// The local time `t` as "2026-12-13T17:50:01.123".
std::string CarimboDeTempo(const platform::LocalDateTime& t);
void AcrescentarCarimboDeTempo(std::string& saida, const platform::LocalDateTime& t);

// `{"ts":"<now>","pid":<this process>` from the current Env: the opening of a
// stamped JSON object; the caller adds its members and the closing brace.
std::string AberturaCarimbada();
void AcrescentarAberturaCarimbada(std::string& saida);

}  // namespace vexa
