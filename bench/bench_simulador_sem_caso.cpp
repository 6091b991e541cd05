// What following the homologation kit's case file costs a host outside
// homologation mode (no case file): a whole credit payment through the
// engine (card data given, authentication done once, TempoEspera 0, no
// latency, automatic printing off) on
//   BM_PagamentoSimulador/0  the realistic simulator installed directly;
//   BM_PagamentoSimulador/1  the same simulator behind the homologation
//                            provider that follows the case file
//                            (OpcoesDeHomologacao::somenteComCaso), as
//                            vexa-servidor and VexaSimulador.dll run it.
// Target: /1 costs nothing measurable against /0 (one file-existence check
// per object made, authentication and operation). Both write no transcript.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/zorTEF.h"
#include "simulator/ProvedorDeHomologacao.h"
#include "simulator/QuedaDeEnergia.h"
#include "simulator/RealisticProvider.h"
#include "simulator/Transcript.h"
#include "bench/PagamentoDeBancada.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

void BM_PagamentoSimulador(benchmark::State& state) {
  testing::TestHost host;
  std::unique_ptr<cappta::ICapptaFactory> provedor;
  if (state.range(0) == 0) {
    provedor = std::make_unique<sim::RealisticProvider>();
  } else {
    sim::OpcoesDeHomologacao o;
    o.somenteComCaso = true;
    provedor = std::make_unique<sim::ProvedorDeHomologacao>(host.Dir(), std::move(o));
  }
  sim::ScopedProvider scoped(provedor.get());
  TzorTEF engine;
  bench::PrepararPagamentoDeBancada(engine);
  for (auto _ : state) {
    const std::u16string recibo = engine.Pagar(10.0, 1, pgCredito);
    if (recibo.find(u"VIA CLIENTE") == std::u16string::npos) state.SkipWithError("payment not approved");
  }
  if (host.Exists(sim::kArquivoTranscricaoHomologacao)) state.SkipWithError("a transcript without a case file");
}
BENCHMARK(BM_PagamentoSimulador)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
