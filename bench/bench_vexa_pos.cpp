// A whole `vexa-pos pagar` process: start, load the configuration,
// authenticate, pay by credit on the realistic simulator, confirm, export the
// receipt as TXT (automatic printing in export mode), exit. TempoEspera 0 and
// no simulator latency. The process is spawned with posix_spawn and waited
// for; its output goes to /dev/null. The journal and the exported receipts
// are removed between iterations (outside the timing) so every run sees the
// same small journal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "testsupport/TestHost.h"

extern char** environ;

namespace {

// vexa-pos is built beside the benchmarks: <build>/tools/vexa-pos.
std::string CaminhoVexaPos() {
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "tools" / "vexa-pos").string();
}

void PagarProcesso(benchmark::State& state) {
  vexa::testing::TempDir tmp;
  std::string dir = tmp.NativePath();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char validade[8];
  std::snprintf(validade, sizeof validade, "12%02d", (tm.tm_year + 1900 + 2) % 100);
  std::ofstream(dir + "/tefConfig.ini") << "[TEF]\nCNPJ=12345678000190\nNumeroPDV=1\nChaveAutenticacao=CHAVE-BENCH\n"
                                           "TempoEspera=0\n[IMPRESSAO]\nImpressaoAutomatica=1\nDiretorioImpressao=recibos\n"
                                           "[CARTAO]\nNumeroCartao=4111111111111111\nCreditoDataVencimento="
                                        << validade << "\nCreditoCodigoSeguranca=123\n";

  std::string exe = CaminhoVexaPos();
  std::vector<std::string> args = {exe, "--dir", dir, "--nao-interativo", "pagar", "10,00"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string chave = "VEXA_SECRET_KEY_FILE=" + dir + "/.chave";
  std::vector<char*> envp = {chave.data()};
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  auto rodar = [&]() -> int {
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  if (rodar() != 0 || !std::filesystem::exists(dir + "/recibos/00000000001.txt")) {
    state.SkipWithError("vexa-pos pagar did not approve and export the payment");
    posix_spawn_file_actions_destroy(&fa);
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dir + "/vexa-simulador.diario");
    std::filesystem::remove_all(dir + "/recibos");
    state.ResumeTiming();
    if (rodar() != 0) {
      state.SkipWithError("vexa-pos pagar failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&fa);
}
BENCHMARK(PagarProcesso)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
