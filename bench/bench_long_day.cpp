// A long day of sales in one process: the control (as vexa-pos and the
// service drive it) on the realistic simulator, paying debit sales one after
// another with TempoEspera 0, progress events on (so the operation log is
// written) and the journal growing in a temporary host directory.
//
// BM_LongDay/N pays N sales once and reports, as counters:
//   first_ms, last_ms  mean time of one payment over the first and the last
//                      kJanela payments;
//   last_over_first    their ratio (a payment's cost should not depend on
//                      how many came before it);
//   first_cpu_ms, last_cpu_ms, last_over_first_cpu
//                      the same in CPU time of the paying thread;
//   payment_1_ms, payment_N_ms
//                      the first and the last payment alone (one sample
//                      each: noisy, and the first one also pays for the
//                      process's first use of the library);
//   rss_first_kb, rss_last_kb, rss_growth_kb
//                      resident memory after the first kJanela payments and
//                      after the last one.
// BM_DebitPayment/H times single payments after H sales already paid by
// the same process (Google Benchmark's own statistics).
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/TextUtils.h"
#include "simulator/RealisticProvider.h"
#include "testsupport/TestHost.h"
#include "vexa/vexa.h"

namespace {

using namespace vexa;
using namespace vexa::automation;

constexpr int kJanela = 100;

// Resident set size of this process, in kB (VmRSS of /proc/self/status).
long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha))
    if (linha.rfind("VmRSS:", 0) == 0) return std::stol(linha.substr(6));
  return -1;
}

class Eventos : public IzorVexaEvents {
 public:
  HResult OnProgress(const std::u16string& m) override {
    benchmark::DoNotOptimize(m.data());
    return kS_OK;
  }
  HResult OnParametrosRequisitados(const std::u16string&, std::u16string& p) override {
    p.clear();
    return kS_OK;
  }
};

// A host directory with its journal, one realistic simulator and one
// configured, authenticated control.
class Caixa {
 public:
  Caixa() : scoped_(&provider_) {
    if (CozorVexa::Create(controle_) != kS_OK || controle_->Advise(std::make_shared<Eventos>()) != kS_OK ||
        controle_->get_Config(config_) != kS_OK)
      return;
    config_->put_CNPJ(u"12345678000190");
    config_->put_NumeroPDV(1);
    config_->put_ChaveAutenticacao(u"CHAVE-BENCH");
    config_->put_TempoEspera(0);
    config_->put_DiretorioLog(host_.Dir() + u"Log");
    std::u16string resposta;
    ok_ = controle_->Autenticar() == kS_OK && controle_->get_MensagemIteracao(resposta) == kS_OK &&
          resposta == u"Sucesso";
  }

  bool Ok() const { return ok_; }

  // One debit sale read from the PIN pad; false unless approved.
  bool Pagar() {
    std::u16string texto;
    if (controle_->Pagar(10.0, 1, pgDebito, texto) != kS_OK) return false;
    return texto.find(u"CONTROLE=") != std::u16string::npos;
  }

 private:
  testing::TestHost host_;
  sim::RealisticProvider provider_;
  sim::ScopedProvider scoped_;
  std::shared_ptr<IzorVexaControl> controle_;
  std::shared_ptr<IzorTefConfig> config_;
  bool ok_ = false;
};

double Segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of this thread, in seconds: steadier than the wall clock on a
// machine shared with other work.
double SegundosDeCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_LongDay(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Caixa caixa;
    if (!caixa.Ok()) {
      state.SkipWithError("the control did not authenticate on the simulator");
      return;
    }
    std::vector<double> tempos, cpu;
    tempos.reserve(static_cast<size_t>(total));
    cpu.reserve(static_cast<size_t>(total));
    long rssPrimeiros = 0;
    for (int i = 0; i < total; ++i) {
      const auto inicio = std::chrono::steady_clock::now();
      const double inicioCpu = SegundosDeCpu();
      if (!caixa.Pagar()) {
        state.SkipWithError("a payment was not approved");
        return;
      }
      cpu.push_back(SegundosDeCpu() - inicioCpu);
      tempos.push_back(Segundos(std::chrono::steady_clock::now() - inicio));
      if (i + 1 == kJanela) rssPrimeiros = RssKb();
    }
    const long rssUltimo = RssKb();
    double primeiros = 0, ultimos = 0, primeirosCpu = 0, ultimosCpu = 0;
    for (int i = 0; i < kJanela; ++i) {
      primeiros += tempos[static_cast<size_t>(i)];
      ultimos += tempos[static_cast<size_t>(total - kJanela + i)];
      primeirosCpu += cpu[static_cast<size_t>(i)];
      ultimosCpu += cpu[static_cast<size_t>(total - kJanela + i)];
    }
    state.counters["first_ms"] = primeiros / kJanela * 1e3;
    state.counters["last_ms"] = ultimos / kJanela * 1e3;
    state.counters["last_over_first"] = ultimos / primeiros;
    state.counters["first_cpu_ms"] = primeirosCpu / kJanela * 1e3;
    state.counters["last_cpu_ms"] = ultimosCpu / kJanela * 1e3;
    state.counters["last_over_first_cpu"] = ultimosCpu / primeirosCpu;
    state.counters["payment_1_ms"] = tempos.front() * 1e3;
    state.counters["payment_N_ms"] = tempos.back() * 1e3;
    state.counters["rss_first_kb"] = static_cast<double>(rssPrimeiros);
    state.counters["rss_last_kb"] = static_cast<double>(rssUltimo);
    state.counters["rss_growth_kb"] = static_cast<double>(rssUltimo - rssPrimeiros);
  }
}
BENCHMARK(BM_LongDay)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DebitPayment(benchmark::State& state) {
  Caixa caixa;
  if (!caixa.Ok()) {
    state.SkipWithError("the control did not authenticate on the simulator");
    return;
  }
  for (int64_t i = 0; i < state.range(0); ++i) {
    if (!caixa.Pagar()) {
      state.SkipWithError("a payment of the history was not approved");
      return;
    }
  }
  for (auto _ : state) {
    if (!caixa.Pagar()) {
      state.SkipWithError("a payment was not approved");
      return;
    }
  }
}
BENCHMARK(BM_DebitPayment)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
