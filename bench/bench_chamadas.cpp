// The cost of the record of the POS's calls (vexa-chamadas.jsonl): a whole
// credit payment on the realistic simulator (journal file, authentication
// done once, TempoEspera 0, no latency, automatic printing off, a sink
// connected) through the control zorVexa:
//   BM_PagamentoControle/0  the record off: the provider reached through a
//                           factory that is not the simulator's, no setting;
//   BM_PagamentoControle/1  the record on (the simulator's own factory):
//                           one line per call and per event;
//   BM_PagamentoSemRegistro the same payment as the control made it before
//                           the record existed: the engine's Pagar inside the
//                           plain catch boundary, its callbacks forwarded to
//                           the sink.
// Targets: off costs nothing measurable against BM_PagamentoSemRegistro; on
// costs at most 5% more than off.
#include <benchmark/benchmark.h>

#include "automation/AutomationError.h"
#include "automation/zorTefImpl.h"
#include "simulator/RealisticProvider.h"
#include "testsupport/TestHost.h"
#include "testsupport/engine/ClienteDoProvedor.h"
#include "bench/PagamentoDeBancada.h"

namespace vexa {
namespace {

using automation::HResult;
using automation::IzorVexaEvents;
using bench::PrepararPagamentoDeBancada;
using testing::ClienteDoProvedor;


class Sink : public IzorVexaEvents {
 public:
  HResult OnProgress(const std::u16string& m) override {
    benchmark::DoNotOptimize(m.data());
    return automation::kS_OK;
  }
  HResult OnParametrosRequisitados(const std::u16string&, std::u16string&) override { return automation::kS_OK; }
};

void Conferir(benchmark::State& state, const std::u16string& recibo, HResult status) {
  if (status != automation::kS_OK || recibo.find(u"VIA CLIENTE") == std::u16string::npos)
    state.SkipWithError("payment not approved");
}

void BM_PagamentoControle(benchmark::State& state) {
  testing::TestHost host;
  sim::RealisticProvider simulador;
  ClienteDoProvedor cliente(simulador);
  sim::ScopedProvider scoped(state.range(0) == 1 ? static_cast<cappta::ICapptaFactory*>(&simulador) : &cliente);
  auto controle = std::make_shared<automation::TzorVexa>();
  PrepararPagamentoDeBancada(controle->Engine());
  controle->Advise(std::make_shared<Sink>());
  for (auto _ : state) {
    std::u16string recibo;
    Conferir(state, recibo, controle->Pagar(10.0, 1, automation::pgCredito, recibo));
  }
  const bool gravou = host.Exists(u"Log/vexa-chamadas.jsonl");
  if (gravou != (state.range(0) == 1)) state.SkipWithError("the record was not in the expected state");
}
BENCHMARK(BM_PagamentoControle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PagamentoSemRegistro(benchmark::State& state) {
  testing::TestHost host;
  sim::RealisticProvider simulador;
  ClienteDoProvedor cliente(simulador);
  sim::ScopedProvider scoped(&cliente);
  auto engine = std::make_shared<TzorTEF>();
  auto sink = std::make_shared<Sink>();
  engine->SetOnProgress([sink](const std::u16string& m) {
    try {
      sink->OnProgress(m);
    } catch (...) {
    }
  });
  engine->SetOnParametrosRequisitados([sink](const std::u16string& m, std::u16string& p) {
    try {
      sink->OnParametrosRequisitados(m, p);
    } catch (...) {
    }
  });
  PrepararPagamentoDeBancada(*engine);
  for (auto _ : state) {
    std::u16string recibo;
    HResult status = automation::SafeCall(automation::IID_IzorVexa, automation::kProgId_zorVexa, [&] {
      recibo = engine->Pagar(10.0, 1, pgCredito);
    });
    Conferir(state, recibo, status);
  }
}
BENCHMARK(BM_PagamentoSemRegistro)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
