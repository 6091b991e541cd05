// The arguments a program was started with, as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace vexa::platform {

// The arguments after the program's name, `argc` and `argv` being main's.
// On Windows they are read from the UTF-16 command line instead: main's
// argv holds them in the ANSI code page, which turns every letter outside
// it (a "Usuários-Ω" folder) into a question mark.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace vexa::platform
