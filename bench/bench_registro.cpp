// The cost of the durable record of operations: a whole credit payment on
// the realistic simulator (journal file, authentication done once,
// TempoEspera 0, no latency, automatic printing off) through the engine,
// with the record on (argument 1: the opening, approval and closing lines,
// each flushed to stable storage) and off (argument 0). The target: the
// record costs at most 10% of a payment's time.
#include <benchmark/benchmark.h>

#include "engine/zorTEF.h"
#include "simulator/RealisticProvider.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

void BM_PagamentoRealista(benchmark::State& state) {
  testing::TestHost host;
  sim::RealisticProvider provider;
  sim::ScopedProvider scoped(&provider);
  TzorTEF engine;
  engine.Config().SetCNPJ(u"12345678000190");
  engine.Config().SetNumeroPDV(1);
  engine.Config().SetChaveAutenticacao(u"CHAVE-DE-TESTE");
  engine.Config().SetTempoEspera(0);
  engine.Impressao().SetImpressaoAutomatica(false);
  engine.Cartao().SetNumeroCartao(u"4111111111111111");
  engine.Cartao().SetCreditoDataVencimento(u"1299");
  engine.Cartao().SetCreditoCodigoSeguranca(u"123");
  engine.Autenticar();
  engine.RegistroOperacoes().SetAtivo(state.range(0) != 0);
  for (auto _ : state) {
    std::u16string recibo = engine.Pagar(10.0, 1, pgCredito);
    if (recibo.find(u"VIA CLIENTE") == std::u16string::npos) state.SkipWithError("payment not approved");
    benchmark::DoNotOptimize(recibo);
  }
}
BENCHMARK(BM_PagamentoRealista)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
