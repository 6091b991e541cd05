/*
 * Starts programs with posix_spawnp and waits for them, so nothing goes through a shell, and reads
 * the machine name and system from uname. Criar builds the argument list and, when asked, an open
 * of the output file on the child's standard output. Esperar turns the wait status into the exit
 * codes the header promises. The provider lookup has nothing to find here.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/vexa-homologacao/Plataforma.h"

extern char** environ;

namespace vexa::homologacao {

namespace {

// Starts `args`; with `saida`, its standard output goes to that file.
bool Criar(const std::vector<std::string>& args, pid_t& pid, const std::string* saida = nullptr) {
  // The vector points into the strings of `args`, so `args` must outlive the spawn; the trailing
  // null ends argv as exec requires.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  if (::posix_spawn_file_actions_init(&acoes) != 0) return false;
  // The open is done in the child before the program runs, with mode 0600; when it cannot be set
  // up, spawning is not tried.
  bool ok = !saida || ::posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida->c_str(),
                                                          O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0;
  // The file actions are destroyed on both outcomes once init has succeeded.
  ok = ok && ::posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&acoes);
  return ok;
}

int Esperar(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal (EINTR) is retried; any other failure gives -1.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Example: a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int Executar(const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (args.empty() || !Criar(args, pid)) return -1;
  return Esperar(pid);
}

int Executar(const std::vector<std::string>& args, const std::string& saida) {
  pid_t pid = 0;
  if (args.empty() || !Criar(args, pid, &saida)) return -1;
  return Esperar(pid);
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
