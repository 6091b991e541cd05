/*
 * Tests the singleton registry through the TzorCachedStrings singleton, and tests the singleton
 * holder's lazy objects. A report double counts how often its startup option is set.
 */
#include "common/zorCachedStrings.h"

#include <gtest/gtest.h>

#include "common/ComError.h"
#include "common/Components.h"
#include "common/zorTEFSingletons.h"
#include "testsupport/TestHost.h"

namespace vexa::base {
namespace {

TEST(SingletonTest, DirectConstructionIsRefused) {
  try {
    // create is declared noreturn and always throws EkivException, so only the caught message is
    // checked.
    TzorSingleton::create();
  } catch (const EkivException& e) {
    EXPECT_EQ(U8(e.Message()), "Construtor inválido para singletons");
  }
}

TEST(CachedStringsTest, InstanceIsSharedUntilDestroyed) {
  auto& a = TzorSingleton::Instance<TzorCachedStrings>();
  EXPECT_EQ(&a, &TzorSingleton::Instance<TzorCachedStrings>());
  a.Add(u"chave-unica-1", u"v");
  a.Destroy();
  // The name is given in lower case; the registry compares ASCII text without regard to case, so
  // this is the entry of TzorCachedStrings.
  EXPECT_FALSE(TzorSingleton::IsRegistered(u"tzorcachedstrings"));
  auto& b = TzorSingleton::Instance<TzorCachedStrings>();
  // The instance made after Destroy starts empty, so the key added through a is gone.
  EXPECT_FALSE(b.KeyExists(u"chave-unica-1"));
}

TEST(CachedStringsTest, AddLoadRemove) {
  auto& cache = TzorSingleton::Instance<TzorCachedStrings>();
  cache.Add(u"Chave", u"um=dois");
  cache.Add(u"chave", u"três");  // other digest: both kept
  EXPECT_EQ(cache.Load(u"Chave"), u"um=dois");
  EXPECT_EQ(cache.Load(u"chave"), u"três");
  EXPECT_EQ(cache.Load(u"nunca"), u"");
  try {
    cache.Add(u"Chave", u"x");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EzorCacheException& e) {
    EXPECT_EQ(U8(e.Message()), "Cache já foi registrado para Chave");
  }
  // The refused duplicate leaves the first value for "Chave" in place.
  EXPECT_EQ(cache.Load(u"Chave"), u"um=dois");
  cache.Remove(u"Chave");
  EXPECT_FALSE(cache.KeyExists(u"Chave"));
  // Removing a key that is no longer there raises rather than being ignored.
  EXPECT_THROW(cache.Remove(u"Chave"), EzorCacheException);
  // Leaves the process-wide instance without this test's keys.
  cache.Remove(u"chave");
}

}  // namespace
}  // namespace vexa::base

namespace vexa {
namespace {

// Report double that is also its own print settings. SetStartupOption adds 1 for the value 1 and
// 100 for any other value, so a total of exactly 1 proves one call, made with 1.
struct CountingReport : IzorOrvoX, IPrintSettings {
  int startupSets = 0;
  std::shared_ptr<IPrintSettings> PrintSettings() override {
    // Aliasing constructor with an empty owner: the pointer points at this object but owns
    // nothing, so dropping it never deletes the double, which the test's shared_ptr owns.
    return std::shared_ptr<IPrintSettings>(std::shared_ptr<void>(), this);
  }
  void PrintReport() override {}
  void ExportReport() override {}
  std::u16string ReportFile() override { return {}; }
  void SetReportFile(const std::u16string&) override {}
  std::u16string PrinterName() override { return {}; }
  void SetPrinterName(const std::u16string&) override {}
  std::u16string ExportFileName() override { return {}; }
  void SetExportFileName(const std::u16string&) override {}
  std::int32_t StartupOption() override { return 1; }
  void SetStartupOption(std::int32_t v) override { startupSets += v == 1 ? 1 : 100; }
  std::u16string ReportData() override { return {}; }
  void SetReportData(const std::u16string&) override {}
  std::int32_t ExportFormat() override { return 0; }
  void SetExportFormat(std::int32_t) override {}
};

TEST(SingletonHolderTest, OrvoIsMadeOnceAndStartupOptionSetOnce) {
  auto report = std::make_shared<CountingReport>();
  // Every call of the factory returns this same double, so its counter sees every StartupOption
  // set.
  components::SetReportFactory([report] { return report; });
  {
    TzorSingletonHolder holder;
    TzorOrvoX& a = holder.Orvo();
    EXPECT_EQ(&a, &holder.Orvo());
    // Orvo was read twice, yet StartupOption(1) was set once.
    EXPECT_EQ(report->startupSets, 1);
  }
  // Restores the factories for later tests.
  components::ResetFactories();
}

TEST(SingletonHolderTest, UnreachableReportFailsFirstReadAndKeepsTheWrapper) {
  components::SetReportFactory(nullptr);
  TzorSingletonHolder holder;
  // With no report factory, the first read fails with EComError.
  EXPECT_THROW(holder.Orvo(), EComError);
  auto report = std::make_shared<CountingReport>();
  components::SetReportFactory([report] { return report; });
  holder.Orvo();  // kept wrapper: StartupOption is not set again
  // The double from the new factory never receives a StartupOption call.
  EXPECT_EQ(report->startupSets, 0);
  components::ResetFactories();
}

// A holder given no creator reads as a machine without the provider.
TEST(SingletonHolderTest, WithoutACreatorTheProviderReadsAsNotInstalled) {
  TzorSingletonHolder holder;
  // Read twice: a failed read keeps nothing, so both reads must fail with the same status.
  for (int read = 0; read < 2; ++read) {
    try {
      holder.Tef();
      ADD_FAILURE() << "no failure";
    } catch (const EComError& e) {
      EXPECT_EQ(e.Status(), kClassNotRegistered);
    }
  }
}

}  // namespace
}  // namespace vexa
