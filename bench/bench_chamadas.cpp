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
//   BM_RegistroAlternado    one control through a factory that is not the
//                           simulator's, the record switched on and off by
//                           its setting every 20 payments, so that both
//                           halves share the machine's moments: the counters
//                           are the process's user and system CPU per
//                           payment with the record on and off, and
//                           "custo_pct" what on adds to their sum.
// Targets: off costs nothing measurable against BM_PagamentoSemRegistro; on
// costs at most 5% more than off.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

void BM_RegistroAlternado(benchmark::State& state) {
  constexpr int kLote = 20;
  testing::TestHost host;
  sim::RealisticProvider simulador;
  ClienteDoProvedor cliente(simulador);
  sim::ScopedProvider scoped(&cliente);
  auto controle = std::make_shared<automation::TzorVexa>();
  PrepararPagamentoDeBancada(controle->Engine());
  controle->Advise(std::make_shared<Sink>());
  // [off, on] x [user, system], in microseconds.
  double cpu[2][2] = {{0, 0}, {0, 0}};
  const auto agora = [] {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    const auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return std::pair<double, double>(us(r.ru_utime), us(r.ru_stime));
  };
  bool ligadoPrimeiro = false;
  const auto lote = [&](bool ligado) {
    controle->Engine().SetRegistroChamadas(ligado);
    const auto inicio = agora();
    for (int i = 0; i < kLote; ++i) {
      std::u16string recibo;
      Conferir(state, recibo, controle->Pagar(10.0, 1, automation::pgCredito, recibo));
    }
    const auto fim = agora();
    cpu[ligado][0] += fim.first - inicio.first;
    cpu[ligado][1] += fim.second - inicio.second;
  };
  for (auto _ : state) {
    // The order changes every round: neither half always comes first.
    lote(ligadoPrimeiro);
    lote(!ligadoPrimeiro);
    ligadoPrimeiro = !ligadoPrimeiro;
  }
  const double pagamentos = static_cast<double>(state.iterations()) * kLote;
  state.counters["desligado_usuario_us"] = cpu[0][0] / pagamentos;
  state.counters["desligado_sistema_us"] = cpu[0][1] / pagamentos;
  state.counters["ligado_usuario_us"] = cpu[1][0] / pagamentos;
  state.counters["ligado_sistema_us"] = cpu[1][1] / pagamentos;
  const double desligado = cpu[0][0] + cpu[0][1];
  state.counters["custo_pct"] = desligado > 0 ? ((cpu[1][0] + cpu[1][1]) / desligado - 1) * 100 : 0;
  if (!host.Exists(u"Log/vexa-chamadas.jsonl")) state.SkipWithError("the record was never written");
}
BENCHMARK(BM_RegistroAlternado)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
