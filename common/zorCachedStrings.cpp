/*
 * A singleton cache of "digest=value" strings kept in a vector. Each operation hashes the key with
 * MD5 through the platform, and FindEntry scans for the first entry whose name matches, folding
 * ASCII case on the hex digits. The vector exists only between InstanceCreated and
 * InstanceReleased. A module-level object creates the instance during static initialization and
 * destroys it at exit.
 */
#include "common/zorCachedStrings.h"

#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa::base {

std::u16string TzorCachedStrings::H(const std::u16string& aKey) {
  return U16(platform::HexLower(platform::CurrentEnv()->Md5(platform::ToUtf8(aKey))));
}

void TzorCachedStrings::InstanceCreated() {
  TzorSingleton::InstanceCreated();
  FCache = std::make_unique<Entries>();
}

void TzorCachedStrings::InstanceReleased() {
  TzorSingleton::InstanceReleased();
  FCache.reset();
}

TzorCachedStrings::Entries::const_iterator TzorCachedStrings::FindEntry(const std::u16string& aKey) const {
  std::u16string name = H(aKey);
  for (auto it = FCache->begin(); it != FCache->end(); ++it) {
    // The name ends at the first '='; the hex digest holds none, so the value may contain more '='
    // characters.
    size_t eq = it->find(u'=');
    if (SameAsciiText(it->substr(0, eq), name)) return it;
  }
  return FCache->end();
}

void TzorCachedStrings::Add(const std::u16string& aKey, const std::u16string& aValue) {
  // Checking first keeps duplicates out, so Load and Remove find at most one entry among those
  // added here.
  if (KeyExists(aKey)) throw EzorCacheException(u"Cache já foi registrado para " + aKey);
  FCache->push_back(H(aKey) + u"=" + aValue);
}

bool TzorCachedStrings::KeyExists(const std::u16string& aKey) const { return FindEntry(aKey) != FCache->end(); }

std::u16string TzorCachedStrings::Load(const std::u16string& aKey) const {
  auto it = FindEntry(aKey);
  if (it == FCache->end()) return {};
  return it->substr(it->find(u'=') + 1);
}

void TzorCachedStrings::Remove(const std::u16string& aKey) {
  auto it = FindEntry(aKey);
  if (it == FCache->end()) throw EzorCacheException(u"Índice da lista fora dos limites (-1)");
  FCache->erase(it);
}

namespace {
// The module's own instance: made when the module starts, freed when it ends.
struct CacheModule {
  CacheModule() { TzorSingleton::Instance<TzorCachedStrings>(); }
  ~CacheModule() {
    // Instance<> is reached only while the class is still registered.
    if (TzorSingleton::IsRegistered(TzorCachedStrings::kClassName))
      TzorSingleton::Instance<TzorCachedStrings>().Destroy();
  }
};
CacheModule g_cacheModule;
}  // namespace

}  // namespace vexa::base
