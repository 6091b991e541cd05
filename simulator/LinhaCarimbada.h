// Lines stamped with when and by which process they were written: the form
// of the transcript's lines and of the power-loss record in homologation
// mode.
#pragma once

#include <string>

#include "common/CarimboDeTempo.h"

namespace vexa::sim {

// `objeto` (a JSON object's text, "{...}") with "ts" (the current Env's
// local time) and "pid" (its process id) as its first members, ending in a
// line feed. An object with no member gets the two alone.
std::string LinhaCarimbada(const std::string& objeto);

}  // namespace vexa::sim
