// The cost of the durable record of operations: a whole credit payment on
// the realistic simulator (journal file, authentication done once,
// TempoEspera 0, no latency, automatic printing off) through the engine,
// with the record off (argument 0), on (1: the opening line flushed to
// stable storage, the approval and closing lines appended), and on with the
// opening line not flushed either (2: what the record costs apart from the
// one flush). BM_AnexarDuravel is that one flush alone: a line appended and
// flushed to a file in the same directory. The target: the record costs at
// most 10% of a payment's time.
#include <benchmark/benchmark.h>

#include "engine/zorTEF.h"
#include "platform/Env.h"
#include "simulator/RealisticProvider.h"
#include "bench/PagamentoDeBancada.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

// Appends every line without flushing it (benchmark only).
class SemFlush : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  void AppendToFileDurably(const std::u16string& p, const std::string& b) override { AppendToFile(p, b); }
};

void BM_PagamentoRealista(benchmark::State& state) {
  testing::TestHost host;
  SemFlush semFlush(&host.Env());
  std::optional<platform::ScopedEnv> escopo;
  if (state.range(0) == 2) escopo.emplace(&semFlush);
  sim::RealisticProvider provider;
  sim::ScopedProvider scoped(&provider);
  TzorTEF engine;
  bench::PrepararPagamentoDeBancada(engine);
  engine.RegistroOperacoes().SetAtivo(state.range(0) != 0);
  for (auto _ : state) {
    std::u16string recibo = engine.Pagar(10.0, 1, pgCredito);
    if (recibo.find(u"VIA CLIENTE") == std::u16string::npos) state.SkipWithError("payment not approved");
    benchmark::DoNotOptimize(recibo);
  }
}
BENCHMARK(BM_PagamentoRealista)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_AnexarDuravel(benchmark::State& state) {
  testing::TestHost host;
  const std::u16string arquivo = host.Dir() + u"duravel.diario";
  const std::string linha(120, 'x');
  for (auto _ : state) platform::CurrentEnv()->AppendToFileDurably(arquivo, linha);
}
BENCHMARK(BM_AnexarDuravel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
