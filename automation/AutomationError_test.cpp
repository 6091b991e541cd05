// The boundary of the automation members: statuses and error records.
#include "automation/AutomationError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "common/ComError.h"
#include "common/zorTEFException.h"
#include "testsupport/TestHost.h"
#include "testsupport/automation/AutomationTestSupport.h"

namespace vexa::automation {
namespace {

// Error records are kept per thread and outlive a test, so LimparRegistro runs first. Then a body
// that returns gives kS_OK and runs exactly once. GetErrorRecord finds nothing, yet still
// overwrites its argument with an empty record, which is why Description is empty.
TEST(SafeCall, SuccessIsSOkAndPublishesNothing) {
  LimparRegistro();
  TErrorRecord none;
  int ran = 0;
  EXPECT_EQ(SafeCall(IID_IzorVexa, kProgId_zorVexa, [&] { ++ran; }), kS_OK);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(GetErrorRecord(none));
  EXPECT_EQ(none.Description, u"");
}

// Every kind of exception goes through SafeCall with the same interface id and ProgID, so Guid and
// Source come from the call and not from the exception. The status passes through only for an
// EComError whose status is negative: 0x80040154 read as int32 has its top bit set, while 7 does
// not and falls back to kE_UNEXPECTED. A thrown int reaches the catch-all and gets the fixed text.
TEST(SafeCall, EachFailureKindGivesItsStatusAndMessage) {
  testing::TestHost host;  // engine exceptions write their log line here
  struct Case {
    const char* name;
    std::function<void()> raise;
    HResult status;
    std::u16string description;
  } cases[] = {
      {"provider failure keeps its negative status",
       [] { throw EComError(static_cast<std::int32_t>(0x80040154), u"Classe não registrada"); },
       static_cast<HResult>(0x80040154), u"Classe não registrada"},
      {"a non-negative provider status is not a failure status",
       [] { throw EComError(7, u"estranho"); }, kE_UNEXPECTED, u"estranho"},
      {"engine exception", [] { throw EzorTEFCheckParams(u"A senha não foi informada"); }, kE_UNEXPECTED,
       u"A senha não foi informada"},
      {"automation failure", [] { throw EzorAutomacaoException(u"Objeto não vinculado."); }, kE_UNEXPECTED,
       u"Objeto não vinculado."},
      {"standard exception", [] { throw std::runtime_error("sem memória"); }, kE_UNEXPECTED, u"sem memória"},
      {"anything else", [] { throw 42; }, kE_UNEXPECTED, u"Falha desconhecida."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeCall(IID_IzorTefCartao, kProgId_zorTefCartaoX, c.raise), c.status);
    TErrorRecord r = Registro();
    EXPECT_TRUE(r.Guid == IID_IzorTefCartao);
    EXPECT_EQ(r.Source, u"Vexa.zorTefCartaoX");
    EXPECT_EQ(r.Description, c.description);
    EXPECT_EQ(r.HelpFile, u"");
    // HandleException fills a fresh TErrorRecord with Guid, Source and Description only, so
    // HelpFile and HelpContext keep their defaults for every kind.
    EXPECT_EQ(r.HelpContext, 0u);
  }
}

TEST(SafeCall, RecordIsTakenOnceAndReplacedByTheNextFailure) {
  SafeCall(IID_IzorVexa, kProgId_zorVexa, [] { throw EzorAutomacaoException(u"primeira"); });
  // SetErrorRecord replaces the slot and does not queue, so only the later of the two failures
  // survives.
  SafeCall(IID_IRetornoCliente, kProgId_zorRetornoClienteX, [] { throw EzorAutomacaoException(u"segunda"); });
  TErrorRecord r = Registro();
  EXPECT_EQ(r.Description, u"segunda");
  EXPECT_EQ(r.Source, u"Vexa.zorRetornoClienteX");
  // GetErrorRecord moved the record out and reset the slot, so a second take returns false and
  // clears the out-parameter, including the Source it held.
  EXPECT_FALSE(GetErrorRecord(r));
  EXPECT_EQ(r.Source, u"");
}

// t_errorRecord is thread_local, so the other thread sees an empty slot, and its failed take
// leaves this thread's record untouched.
TEST(SafeCall, RecordsBelongToTheThreadThatFailed) {
  SafeCall(IID_IzorVexa, kProgId_zorVexa, [] { throw EzorAutomacaoException(u"desta thread"); });
  // Starts true, so the expectation fails unless the other thread really ran and its
  // GetErrorRecord returned false.
  bool otherSaw = true;
  std::thread other([&] {
    TErrorRecord r;
    otherSaw = GetErrorRecord(r);
  });
  other.join();
  EXPECT_FALSE(otherSaw);
  EXPECT_EQ(Registro().Description, u"desta thread");
}

TEST(Identifiers, AllGuidsAreDistinct) {
  const TGuid ids[] = {LIBID_Vexa,
                       IID_IzorVexa,
                       DIID_IzorVexaEvents,
                       IID_IzorTefConfig,
                       IID_IzorTefMultiTef,
                       IID_IzorTefCartao,
                       IID_IzorTefImpressao,
                       IID_IRetornoLojista,
                       IID_IRetornoCliente,
                       IID_IzorRespostaOperacaoAprovada,
                       CLSID_zorVexa,
                       CLSID_zorTefConfigX,
                       CLSID_zorTefMultVexa,
                       CLSID_zorTefCartaoX,
                       CLSID_zorTefImpressaoX,
                       CLSID_zorRetornoLojistaX,
                       CLSID_zorRetornoClienteX,
                       CLSID_zorRespostaOperacaoAprovadaX};
  // Each pair is compared once because j starts after i: 18 ids give 153 comparisons, and a clash
  // names both indices.
  for (size_t i = 0; i < std::size(ids); ++i) {
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << " and " << j;
  }
}

}  // namespace
}  // namespace vexa::automation
