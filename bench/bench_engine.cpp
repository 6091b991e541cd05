// A whole credit payment of ten iterations through the engine against the
// scripted provider, with no pause after messages. Reported per iteration
// (without a progress callback) and per message (with one, which writes the
// operation log line to the day's file).
#include <benchmark/benchmark.h>

#include "engine/zorTEF.h"
#include "simulator/ScriptedProvider.h"
#include "testsupport/TestHost.h"

namespace {

using namespace vexa;

constexpr int kMensagens = 7;

std::u16string Via(const std::u16string& marcador) {
  return marcador + u"\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n"
                    u"02/01/2020 10:15\r\nAUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= 00000000042\r\n"
                    u"CAPPTA CARTOES";
}

// 7 messages, 2 questions answered from the card, 1 approval.
void Roteiro(sim::ScriptedProvider& p) {
  for (int i = 0; i < kMensagens; ++i) p.AddMensagem(u"Aguarde, transação em andamento");
  p.AddPergunta(u"Cartao Credito Digite o Cartao");
  p.AddPergunta(u"Cartao Credito Codigo de Seguranca ?");
  sim::Aprovacao a;
  a.CupomCliente = Via(u"VIA CLIENTE");
  a.CupomLojista = Via(u"VIA LOJISTA");
  p.AddAprovacao(a);
}

void Pagamento(benchmark::State& state, bool comProgresso) {
  testing::TestHost host;
  sim::ScriptedProvider provider;
  sim::ScopedProvider scoped(&provider);
  TzorTEF engine;
  engine.Cartao().SetNumeroCartao(u"4111111111111111");
  engine.Cartao().SetCreditoCodigoSeguranca(u"123");
  if (comProgresso) engine.SetOnProgress([](const std::u16string& m) { benchmark::DoNotOptimize(m.data()); });
  for (auto _ : state) {
    state.PauseTiming();
    provider.ClearCalls();
    Roteiro(provider);
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine.Pagar(10, 1, pgCredito));
  }
  const int porPagamento = comProgresso ? kMensagens : 10;
  state.counters["us_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * porPagamento,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
}

// Engine time per iteration: the counter us_per_item is per iteration.
void BM_CreditPaymentPerIteration(benchmark::State& state) { Pagamento(state, false); }
// With a progress callback: us_per_item is per message (whole payment time
// divided by its messages, so it includes the questions and approval too).
void BM_CreditPaymentPerMessageWithLog(benchmark::State& state) { Pagamento(state, true); }

BENCHMARK(BM_CreditPaymentPerIteration)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreditPaymentPerMessageWithLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
