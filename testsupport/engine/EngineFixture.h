// Test fixture: an engine in a temporary host directory, talking to a
// scripted provider, with strict operator dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ComError.h"
#include "common/Components.h"
#include "engine/zorTEF.h"
#include "simulator/ScriptedProvider.h"
#include "testsupport/TestHost.h"
#include "testsupport/common/FakeReportComponent.h"

namespace vexa::testing {

// A copy of a receipt in the provider's layout, lines joined by CR LF.
inline std::u16string Via(const std::u16string& marcador, const std::u16string& controle) {
  return marcador + u"\r\nLOJA EXEMPLO\r\nBANDEIRA TESTE\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n"
                    u"02/01/2020 10:15\r\nAUTORIZACAO 1234\r\nVALOR= 10,00\r\nCONTROLE= " +
         controle + u"\r\nCAPPTA CARTOES";
}

// An approval with both copies for `controle`.
inline sim::Aprovacao Aprovada(const std::u16string& controle) {
  sim::Aprovacao a;
  a.CupomCliente = Via(u"VIA CLIENTE", controle);
  a.CupomLojista = Via(u"VIA LOJISTA", controle);
  a.NumeroControle = controle;
  return a;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : scoped(&provider) { engine = std::make_unique<TzorTEF>(); }
  ~EngineTest() override {
    engine.reset();
    components::ResetFactories();
  }
  void TearDown() override {
    EXPECT_TRUE(provider.Unexpected().empty()) << provider.Unexpected().front();
    EXPECT_EQ(provider.PassosRestantes(), 0u) << "scripted steps never asked for";
  }

  // Sets a progress callback that records the messages.
  void GravarProgresso() {
    engine->SetOnProgress([this](const std::u16string& m) { progresso.push_back(m); });
  }
  // Sets a question callback answering from `respostas` in order; a
  // question beyond them fails the test.
  void Responder(std::vector<std::u16string> respostas) {
    respostas_ = std::move(respostas);
    engine->SetOnParametrosRequisitados([this](const std::u16string& m, std::u16string& p) {
      perguntas.push_back(m);
      if (respostas_.empty()) {
        ADD_FAILURE() << "unexpected question: " << U8(m);
        return;
      }
      p = respostas_.front();
      respostas_.erase(respostas_.begin());
    });
  }

  TestHost host;
  sim::ScriptedProvider provider;
  sim::ScopedProvider scoped;
  std::unique_ptr<TzorTEF> engine;
  std::vector<std::u16string> progresso;
  std::vector<std::u16string> perguntas;

 private:
  std::vector<std::u16string> respostas_;
};

}  // namespace vexa::testing
