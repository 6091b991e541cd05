#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/vexa-homologacao/Plataforma.h"

extern char** environ;

namespace vexa::homologacao {

namespace {

bool Criar(const std::vector<std::string>& args, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace

int Executar(const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (args.empty() || !Criar(args, pid)) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool Iniciar(const std::vector<std::string>& args) {
  pid_t pid = 0;
  return !args.empty() && Criar(args, pid);
}

bool EntradaInterativa() { return ::isatty(STDIN_FILENO) == 1; }

std::vector<std::string> ServidoresDoProvedor(std::vector<std::string>&) { return {}; }

std::string SistemaOperacional() {
  struct utsname u {};
  if (::uname(&u) != 0) return "POSIX";
  return std::string(u.sysname) + " " + u.release;
}

std::string NomeDaMaquina() {
  struct utsname u {};
  return ::uname(&u) == 0 ? u.nodename : "";
}

}  // namespace vexa::homologacao
