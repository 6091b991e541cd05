// vexa-servidor: what the HTTP service costs over calling the engine in
// the same process, and how it behaves under load.
//
// PagamentoEmProcesso / PagamentoPeloServico: a whole credit payment on the
// realistic simulator (card data given, so no operator question; TempoEspera
// 0, no simulator latency), in process through the engine with a progress
// callback (so the operation log is written, as the service does), and through a
// running vexa-servidor process (POST /v1/pagamentos, then GET
// /v1/operacoes/ID?aguardar=30 until it ends, one keep-alive connection).
// Both run the same number of payments on a fresh directory, so their
// simulator journals grow alike. Target: the difference at most 1 ms.
// Counter cpu_servico_ms: the service process's CPU time per payment.
//
// EventoAteClienteSse: a progress message published by the operation (the
// call the engine's callback makes) until an SSE client over HTTP has read
// it; service components in this process, client on another thread.
// Target: within 2 ms.
//
// LeiturasDuranteOperacao: one payment whose simulator pauses 20 ms before
// each step, timed alone and while another connection reads its state at
// 1,000 reads per second. Counters: the reads per second served and the
// payment's time with readers over its time alone (target: within 10%).
//
// Memoria50000Pagamentos: the service process's resident memory (VmRSS)
// after 200 payments to warm up, then after every 10,000 of 50,000
// payments (target: flat). On Linux the provider simulator runs in the
// service's process, and its journal's index grows with every payment.
//
// LeiturasDeEstado: reads of an operation's state per second over one
// keep-alive connection (target: 9,900 per second).
//
// PdvComCabecalhosLentos: 40 local connections without a token trickle
// header bytes (one every 2 s each, reopened when the service closes them)
// while the POS opens a connection and reads the state, 30 times. Counters:
// the POS's slowest and median answer. Target: every answer within 3 s.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/TextUtils.h"
#include "engine/zorTEF.h"
#include "simulator/RealisticProvider.h"
#include "simulator/ScriptedProvider.h"
#include "testsupport/TestHost.h"
#include "tools/vexa-servidor/CentralDeOperacoes.h"
#include "tools/vexa-servidor/FilaDeEventos.h"
#include "tools/vexa-servidor/Motor.h"
#include "testsupport/vexa-servidor/ProcessoServidor.h"
#include "tools/vexa-servidor/ServicoHttp.h"

namespace {

using namespace vexa::servidor;
using teste::ProcessoServidor;
using Relogio = std::chrono::steady_clock;

const nlohmann::json kPagamento = {
    {"valor", 10.0},
    {"cartao", {{"numero", "4111111111111111"}, {"validade", "1230"}, {"codigoSeguranca", "123"}}}};

double Ms(Relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One payment through the service on an open connection; false unless approved.
bool PagarPeloServico(httplib::Client& c, const nlohmann::json& corpo = kPagamento) {
  auto r = c.Post("/v1/pagamentos", corpo.dump(), "application/json");
  if (!r || r->status != 202) return false;
  const std::string id = std::to_string(nlohmann::json::parse(r->body)["operacao"].get<long long>());
  for (;;) {
    auto e = c.Get(("/v1/operacoes/" + id + "?aguardar=30").c_str());
    if (!e || e->status != 200) return false;
    const std::string estado = nlohmann::json::parse(e->body)["estado"];
    if (estado != "em-andamento") return estado == "aprovada";
  }
}

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind("VmRSS:", 0) == 0) return std::atol(linha.c_str() + 6);
  return -1;
}

// The CPU time the process has used (user and system), in ms.
double CpuMs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linha;
  std::getline(f, linha);
  std::istringstream campos(linha.substr(linha.rfind(')') + 2));  // after the command's name
  std::string campo;
  unsigned long long usuario = 0, sistema = 0;
  for (int i = 3; i <= 15 && campos >> campo; ++i) {
    if (i == 14) usuario = std::stoull(campo);
    if (i == 15) sistema = std::stoull(campo);
  }
  return 1000.0 * static_cast<double>(usuario + sistema) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void PagamentoEmProcesso(benchmark::State& state) {
  vexa::testing::TempDir dir;
  teste::Gravar(dir.NativePath() + "tefConfig.ini", teste::IniPadrao());
  vexa::testing::TestEnv env(dir.Path());
  vexa::platform::ScopedEnv escopo(&env);
  vexa::sim::RealisticProvider simulador;
  vexa::sim::ScopedProvider provedor(&simulador);
  vexa::TzorTEF tef;
  // As the service and any POS that shows the operator's messages: with a
  // progress callback, every message also goes to the operation log.
  tef.SetOnProgress([](const std::u16string& m) { benchmark::DoNotOptimize(m.data()); });
  tef.LoadConfig(dir.Path() + u"tefConfig.ini");
  tef.Autenticar();
  for (auto _ : state) {
    tef.Cartao().SetNumeroCartao(u"4111111111111111");
    tef.Cartao().SetCreditoDataVencimento(u"1230");
    tef.Cartao().SetCreditoCodigoSeguranca(u"123");
    std::u16string r = tef.Pagar(10.0, 1, vexa::pgCredito);
    if (r.find(u"VIA CLIENTE") == std::u16string::npos) state.SkipWithError("pagamento não aprovado");
  }
}
BENCHMARK(PagamentoEmProcesso)->Iterations(500)->Unit(benchmark::kMillisecond);

void PagamentoPeloServico(benchmark::State& state) {
  ProcessoServidor s(teste::IniPadrao());
  httplib::Client c = s.Cliente();
  c.set_keep_alive(true);
  s.Concluir(s.Iniciar("/v1/autenticar"));
  const double cpu = CpuMs(s.Pid());
  for (auto _ : state)
    if (!PagarPeloServico(c)) state.SkipWithError("pagamento não aprovado");
  // What the service's process spent per payment, less sensitive to a busy machine than the time.
  state.counters["cpu_servico_ms"] = (CpuMs(s.Pid()) - cpu) / static_cast<double>(state.iterations());
}
BENCHMARK(PagamentoPeloServico)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void EventoAteClienteSse(benchmark::State& state) {
  vexa::testing::TempDir dir;
  FilaDeEventos eventos;
  CentralDeOperacoes central(eventos, std::chrono::seconds(5));
  Motor motor(central, {dir.NativePath(), dir.NativePath() + "tefConfig.ini", ""});
  ConfiguracaoServidor cfg;
  const std::string token(64, 'b');
  ServicoHttp servico(central, eventos, motor, token, cfg);
  const int porta = servico.Ligar(0);
  std::thread servidor([&] { servico.Servir(); });
  std::int64_t ocupante = 0;
  const std::int64_t id = *central.Iniciar("pagamento", ocupante);

  std::mutex m;
  std::condition_variable cv;
  std::atomic<long long> recebidos{0};
  Relogio::time_point chegada;
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_bearer_token_auth(token);
  cliente.set_read_timeout(30, 0);
  std::thread leitor([&] {
    cliente.Get("/v1/eventos", [&](const char* dados, size_t n) {
      const std::string pedaco(dados, n);
      if (pedaco.find("event: progresso") != std::string::npos) {
        std::lock_guard<std::mutex> t(m);
        chegada = Relogio::now();
        ++recebidos;
        cv.notify_one();
      }
      return true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> latencias;
  for (auto _ : state) {
    const long long antes = recebidos;
    const Relogio::time_point envio = Relogio::now();
    central.Progresso(id, "AGUARDANDO RESPOSTA DA REDE");
    std::unique_lock<std::mutex> t(m);
    if (!cv.wait_for(t, std::chrono::seconds(5), [&] { return recebidos > antes; })) {
      state.SkipWithError("evento não chegou");
      break;
    }
    const double ms = Ms(chegada - envio);
    latencias.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(latencias.begin(), latencias.end());
  if (!latencias.empty()) {
    state.counters["mediana_ms"] = latencias[latencias.size() / 2];
    state.counters["p99_ms"] = latencias[latencias.size() * 99 / 100];
    state.counters["max_ms"] = latencias.back();
  }
  eventos.Encerrar();
  cliente.stop();
  leitor.join();
  servico.Parar();
  servidor.join();
  central.Finalizar(id, Estado::kAprovada, nlohmann::json::object());
}
BENCHMARK(EventoAteClienteSse)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void LeiturasDuranteOperacao(benchmark::State& state) {
  ProcessoServidor s(teste::IniPadrao());
  teste::Gravar(s.Arq("vexa-simulador.json"), R"({"latenciaMs": 20})");
  s.Parar();
  s.Iniciar();
  httplib::Client c = s.Cliente();
  s.Concluir(s.Iniciar("/v1/autenticar"));
  double sozinho = 0, comLeitores = 0, taxa = 0;
  for (auto _ : state) {
    PagarPeloServico(c);  // warm-up
    const int n = 5;
    Relogio::time_point t0 = Relogio::now();
    for (int i = 0; i < n; ++i) PagarPeloServico(c);
    sozinho = Ms(Relogio::now() - t0) / n;

    std::atomic<bool> parar{false};
    std::atomic<long long> lidas{0};
    std::thread leitor([&] {
      httplib::Client l = s.Cliente();
      const auto inicio = Relogio::now();
      for (long long k = 0; !parar; ++k) {
        std::this_thread::sleep_until(inicio + std::chrono::microseconds(1000 * k));
        auto r = l.Get("/v1/operacoes/1");
        if (r && r->status == 200) ++lidas;
      }
    });
    t0 = Relogio::now();
    for (int i = 0; i < n; ++i) PagarPeloServico(c);
    const Relogio::duration total = Relogio::now() - t0;
    parar = true;
    leitor.join();
    comLeitores = Ms(total) / n;
    taxa = lidas / (Ms(total) / 1000.0);
  }
  state.counters["pagamento_sozinho_ms"] = sozinho;
  state.counters["pagamento_com_leitores_ms"] = comLeitores;
  state.counters["razao"] = comLeitores / sozinho;
  state.counters["leituras_por_s"] = taxa;
}
BENCHMARK(LeiturasDuranteOperacao)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Memoria50000Pagamentos(benchmark::State& state) {
  ProcessoServidor s(teste::IniPadrao());
  httplib::Client c = s.Cliente();
  c.set_keep_alive(true);
  s.Concluir(s.Iniciar("/v1/autenticar"));
  const pid_t pid = s.Pid();
  std::vector<long> rss;  // after the warm-up, then after every 10,000 payments
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) PagarPeloServico(c);
    rss.push_back(RssKb(pid));
    for (int i = 1; i <= 50000; ++i) {
      if (!PagarPeloServico(c)) {
        state.SkipWithError("pagamento não aprovado");
        break;
      }
      if (i % 10000 == 0) rss.push_back(RssKb(pid));
    }
  }
  for (std::size_t i = 0; i < rss.size(); ++i)
    state.counters["rss_" + std::to_string(i * 10) + "k_kB"] = static_cast<double>(rss[i]);
  if (rss.size() > 1) state.counters["crescimento_kB"] = static_cast<double>(rss.back() - rss.front());
}
BENCHMARK(Memoria50000Pagamentos)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// LeiturasDeEstado: GET /v1/operacoes/ID of an ended payment, one request
// after the other over one keep-alive connection. Counter: reads per second
// (target: 9,900).
void LeiturasDeEstado(benchmark::State& state) {
  ProcessoServidor s(teste::IniPadrao());
  httplib::Client c = s.Cliente();
  c.set_keep_alive(true);
  s.Concluir(s.Iniciar("/v1/autenticar"));
  const std::int64_t id = s.Iniciar("/v1/pagamentos", kPagamento);
  if (s.Concluir(id).value("estado", "") != "aprovada") state.SkipWithError("pagamento não aprovado");
  const std::string caminho = "/v1/operacoes/" + std::to_string(id);
  for (auto _ : state) {
    auto r = c.Get(caminho.c_str());
    if (!r || r->status != 200) {
      state.SkipWithError("leitura falhou");
      break;
    }
  }
  state.counters["leituras_por_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(LeiturasDeEstado)->Iterations(30000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PdvComCabecalhosLentos(benchmark::State& state) {
  ProcessoServidor s(teste::IniPadrao());
  std::atomic<bool> parar{false};
  std::thread gotejador([&] {
    const std::string cabecalho = "GET /v1/operacoes HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.Porta()) +
                                  "\r\nX-Lento: " + std::string(4000, 'a');
    std::vector<std::unique_ptr<teste::ConexaoCrua>> lentas(40);
    std::vector<std::size_t> posicao(40, 0);
    while (!parar) {
      for (std::size_t i = 0; i < lentas.size(); ++i) {
        if (!lentas[i] || !lentas[i]->Enviar(std::string(1, cabecalho[posicao[i]++ % cabecalho.size()]))) {
          lentas[i] = std::make_unique<teste::ConexaoCrua>(s.Porta());
          posicao[i] = 0;
        }
      }
      for (int k = 0; k < 20 && !parar; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<double> tempos;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) {
      const Relogio::time_point t0 = Relogio::now();
      httplib::Client c = s.Cliente();
      auto r = c.Get("/v1/operacoes");
      tempos.push_back(Ms(Relogio::now() - t0));
      if (!r || r->status != 200) state.SkipWithError("o PDV não foi atendido");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  parar = true;
  gotejador.join();
  std::sort(tempos.begin(), tempos.end());
  state.counters["pdv_mediana_ms"] = tempos[tempos.size() / 2];
  state.counters["pdv_max_ms"] = tempos.back();
}
BENCHMARK(PdvComCabecalhosLentos)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
