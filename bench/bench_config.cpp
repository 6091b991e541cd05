// Configuration load and save through the engine, on a real file in a
// temporary host directory (secrets sealed with a temporary user key).
//
//   BM_LoadConfig      LoadConfig of a complete file (every key present).
//   BM_SaveConfig      SaveConfig of all keys, including the flush to disk.
// For comparison, the INI layer alone on the same keys:
//   BM_IniReadAllKeys/0  every key read on its own (one file read per key)
//   BM_IniReadAllKeys/1  the keys read in one group (one file read)
//   BM_IniWriteAllKeys/0 every key written on its own (one flushed replace per key)
//   BM_IniWriteAllKeys/1 the keys written in one group (one flushed replace)
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "config/zorIniFile.h"
#include "engine/zorTEF.h"
#include "platform/Text.h"
#include "testsupport/ScopedEnvVar.h"
#include "testsupport/TestHost.h"

namespace {

using namespace vexa;

// The user's secret key lives in the host directory for the benchmark.
struct BenchHost {
  testing::TestHost host;
  testing::ScopedEnvVar keyFile{"VEXA_SECRET_KEY_FILE", platform::ToUtf8(host.Dir()) + "secret.key"};
};

void Preencher(TzorTEF& e) {
  e.Config().SetCNPJ(u"12345678000199");
  e.Config().SetNumeroPDV(7);
  e.Config().SetChaveAutenticacao(u"795180024C04479982560F61B3C2C06E");
  e.Config().SetTempoEspera(250);
  e.Config().SetExibirMensagemGpplus(true);
  e.Impressao().SetNomeImpressora(u"Balcao 1");
  e.Impressao().SetModeloRtm(u"Impressao/tef.rtm");
  e.Impressao().SetImpressaoAutomatica(true);
  e.Cartao().SetCreditoDataVencimento(u"1230");
  e.Cartao().SetNumeroCartao(u"4111111111111111");
  e.Cartao().SetCreditoTipoParcelamento(pLoja);
  e.Cartao().SetCrediarioDataVencimento(u"311230");
  e.Cartao().SetCrediarioDiaParcela(10);
  e.Cartao().SetCreditoCodigoSeguranca(u"123");
}

void BM_LoadConfig(benchmark::State& state) {
  BenchHost b;
  TzorTEF engine;
  Preencher(engine);
  engine.SaveConfig(u"");  // a complete file, secrets sealed
  for (auto _ : state) engine.LoadConfig(u"");
  if (engine.Cartao().NumeroCartao() != u"4111111111111111") state.SkipWithError("load lost the card number");
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMicrosecond);

void BM_SaveConfig(benchmark::State& state) {
  BenchHost b;
  TzorTEF engine;
  Preencher(engine);
  bool alterna = false;
  for (auto _ : state) {
    // Sealed values get a fresh nonce on every save, so every save rewrites
    // the file; the CNPJ alternates as well.
    engine.Config().SetCNPJ((alterna = !alterna) ? u"12345678000199" : u"99887766000155");
    engine.SaveConfig(u"");
  }
}
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMillisecond);

const std::vector<std::pair<std::u16string, std::u16string>> kChaves = {
    {u"TEF", u"CNPJ"},
    {u"TEF", u"NumeroPDV"},
    {u"TEF", u"ChaveAutenticacao"},
    {u"TEF", u"DiretorioLog"},
    {u"TEF", u"TempoEspera"},
    {u"TEF", u"AbrirPopUpNativo"},
    {u"TEF", u"ExibirMensagemGpplus"},
    {u"IMPRESSAO", u"ModeloRtm"},
    {u"IMPRESSAO", u"NomeImpressora"},
    {u"IMPRESSAO", u"DiretorioImpressao"},
    {u"IMPRESSAO", u"ImpressaoAutomatica"},
    {u"CARTAO", u"CreditoDataVencimento"},
    {u"CARTAO", u"NumeroCartao"},
    {u"CARTAO", u"CreditoTipoParcelamento"},
    {u"CARTAO", u"CreditoCodigoSeguranca"},
    {u"CARTAO", u"CrediarioDataVencimento"},
    {u"CARTAO", u"CrediarioDiaParcela"},
};

void BM_IniReadAllKeys(benchmark::State& state) {
  BenchHost b;
  TzorIniFile ini(b.host.Dir() + u"t.ini");
  ini.BeginUpdate();
  for (const auto& [s, k] : kChaves) ini.WriteString(s, k, u"valor de " + k);
  ini.EndUpdate();
  const bool agrupado = state.range(0) != 0;
  for (auto _ : state) {
    if (agrupado) ini.BeginUpdate();
    for (const auto& [s, k] : kChaves) benchmark::DoNotOptimize(ini.ReadString(s, k, u""));
    if (agrupado) ini.EndUpdate();
  }
}
BENCHMARK(BM_IniReadAllKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_IniWriteAllKeys(benchmark::State& state) {
  BenchHost b;
  TzorIniFile ini(b.host.Dir() + u"t.ini");
  const bool agrupado = state.range(0) != 0;
  int n = 0;
  for (auto _ : state) {
    const std::u16string valor = (++n % 2) ? u"a" : u"b";
    if (agrupado) ini.BeginUpdate();
    for (const auto& [s, k] : kChaves) ini.WriteString(s, k, valor);
    if (agrupado) ini.EndUpdate();
  }
}
BENCHMARK(BM_IniWriteAllKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
