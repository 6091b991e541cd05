// A whole `vexa-pos pagar` process: start, load the configuration,
// authenticate, pay by credit on the realistic simulator, confirm, export the
// receipt as TXT (automatic printing in export mode), exit. TempoEspera 0 and
// no simulator latency. The process is spawned with posix_spawn and waited
// for; its output goes to /dev/null. The journal and the exported receipts
// are removed between iterations (outside the timing) so every run sees the
// same small journal.
//
// PagarProcesso times the wall clock. PagarContraTrue measures CPU: each
// iteration runs `/bin/true` and then `vexa-pos pagar`, and takes the CPU
// time (user + system) of each child from wait4; the counters give the mean
// of each in milliseconds and their ratio (the target: vexa-pos at most 3x
// /bin/true, which is what starting any process costs here).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

// CPU seconds (user + system) of a finished child.
double SegundosDeCpu(const rusage& uso) {
  return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
         static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

// Runs `argv` with `envp`, all three standard streams on /dev/null; the exit
// status (-1 when it did not exit) and, in `cpu`, its CPU seconds.
int Rodar(const std::vector<char*>& argv, const std::vector<char*>& envp, double* cpu = nullptr) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int erro = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (erro != 0) return -1;
  int status = 0;
  rusage uso{};
  if (wait4(pid, &status, 0, &uso) != pid) return -1;
  if (cpu != nullptr) *cpu = SegundosDeCpu(uso);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program directory with a configuration for the realistic simulator and
// the command line of `vexa-pos pagar 10,00` in it.
struct Venda {
  vexa::testing::TempDir tmp;
  std::string dir = tmp.NativePath();
  std::vector<std::string> args;
  std::string chave;
  std::vector<char*> argv;
  std::vector<char*> envp;

  Venda() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char validade[8];
    std::snprintf(validade, sizeof validade, "12%02d", (tm.tm_year + 1900 + 2) % 100);
    std::ofstream(dir + "/tefConfig.ini")
        << "[TEF]\nCNPJ=12345678000190\nNumeroPDV=1\nChaveAutenticacao=CHAVE-BENCH\n"
           "TempoEspera=0\n[IMPRESSAO]\nImpressaoAutomatica=1\nDiretorioImpressao=recibos\n"
           "[CARTAO]\nNumeroCartao=4111111111111111\nCreditoDataVencimento="
        << validade << "\nCreditoCodigoSeguranca=123\n";
    args = {CaminhoVexaPos(), "--dir", dir, "--nao-interativo", "pagar", "10,00"};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    chave = "VEXA_SECRET_KEY_FILE=" + dir + "/.chave";
    envp = {chave.data()};
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
  }
  // Pays once; true when approved and exported.
  bool Pagar(double* cpu = nullptr) {
    return Rodar(argv, envp, cpu) == 0 && std::filesystem::exists(dir + "/recibos/00000000001.txt");
  }
  // Back to a fresh journal and no receipts.
  void Limpar() {
    std::filesystem::remove(dir + "/vexa-simulador.diario");
    std::filesystem::remove_all(dir + "/recibos");
  }
};

void PagarContraTrue(benchmark::State& state) {
  Venda venda;
  std::string verdadeiro = "/bin/true";
  std::vector<char*> argvTrue = {verdadeiro.data(), nullptr};
  if (!venda.Pagar()) {
    state.SkipWithError("vexa-pos pagar did not approve and export the payment");
    return;
  }
  double cpuTrue = 0, cpuPagar = 0;
  for (auto _ : state) {
    venda.Limpar();
    double t = 0, p = 0;
    if (Rodar(argvTrue, venda.envp, &t) != 0 || !venda.Pagar(&p)) {
      state.SkipWithError("a process failed");
      return;
    }
    cpuTrue += t;
    cpuPagar += p;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["true_cpu_ms"] = cpuTrue / n * 1e3;
  state.counters["pagar_cpu_ms"] = cpuPagar / n * 1e3;
  state.counters["pagar_por_true"] = cpuTrue > 0 ? cpuPagar / cpuTrue : 0;
}
BENCHMARK(PagarContraTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void PagarProcesso(benchmark::State& state) {
  Venda venda;
  if (!venda.Pagar()) {
    state.SkipWithError("vexa-pos pagar did not approve and export the payment");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    venda.Limpar();
    state.ResumeTiming();
    if (!venda.Pagar()) {
      state.SkipWithError("vexa-pos pagar failed");
      break;
    }
  }
}
BENCHMARK(PagarProcesso)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
