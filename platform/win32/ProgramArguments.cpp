/*
 * Splits the process's UTF-16 command line, ignoring argc and argv, and returns the arguments as
 * UTF-8, or none if splitting fails.
 */
#include "platform/ProgramArguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/Text.h"

namespace vexa::platform {

std::vector<std::string> ProgramArguments(int, char**) {
  int n = 0;
  LPWSTR* w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> args;
  if (w == nullptr) return args;
  // Starts at 1 because entry 0 is the program itself.
  for (int i = 1; i < n; ++i) {
    const std::wstring arg(w[i]);
    args.push_back(ToUtf8(std::u16string(arg.begin(), arg.end())));
  }
  ::LocalFree(w);
  return args;
}

}  // namespace vexa::platform
