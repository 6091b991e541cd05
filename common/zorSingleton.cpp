/*
 * Keeps a process-wide list of class-name and instance pairs. Instance<C> in the header reads it
 * through Find and adds to it through Register, and Destroy takes entries out again; every lookup
 * is a linear scan compared with SameAsciiText.
 */
#include "common/zorSingleton.h"

#include <utility>
#include <vector>

namespace vexa::base {
namespace {

using Registry = std::vector<std::pair<std::u16string, TzorSingleton*>>;

Registry& TheRegistry() {
  // A function-local static is built on its first call, so the list exists before the first lookup
  // whenever that happens.
  static Registry registry;
  return registry;
}

Registry::iterator Lookup(const std::u16string& className) {
  auto& registry = TheRegistry();
  for (auto it = registry.begin(); it != registry.end(); ++it)
    if (SameAsciiText(it->first, className)) return it;
  return registry.end();
}

}  // namespace

void TzorSingleton::create() { throw EkivException(u"Construtor inválido para singletons"); }

TzorSingleton* TzorSingleton::Find(const std::u16string& className) {
  auto it = Lookup(className);
  return it == TheRegistry().end() ? nullptr : it->second;
}

void TzorSingleton::Register(const std::u16string& className, TzorSingleton* instance) {
  TheRegistry().emplace_back(className, instance);
}

bool TzorSingleton::IsRegistered(const std::u16string& className) { return Find(className) != nullptr; }

void TzorSingleton::Destroy() {
  auto it = Lookup(ClassName());
  // The pointer check stops an object from removing a different instance registered under the same
  // name; the object is deleted either way.
  if (it != TheRegistry().end() && it->second == this) {
    TheRegistry().erase(it);
    InstanceReleased();
  }
  delete this;
}

}  // namespace vexa::base
