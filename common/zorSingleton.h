// One instance per class, kept in a process-wide registry by class name
// (compared without regard to case). Not thread-safe: meant for module
// start-up and shut-down.
//
// A singleton class C derives from TzorSingleton, declares
//   static constexpr char16_t kClassName[] = u"C";
// keeps its constructor private with `friend class TzorSingleton;`, and puts
// its set-up in InstanceCreated and its tear-down in InstanceReleased.
#pragma once

#include <string>

#include "common/zorType.h"

namespace vexa::base {

class TzorSingleton : public TzorLoggableObject {
 public:
  // Direct construction is refused: raises EkivException
  // "Construtor inválido para singletons".
  [[noreturn]] static void create();

  // C's single instance, created (and InstanceCreated called) on first use.
  template <class C>
  static C& Instance() {
    if (TzorSingleton* found = Find(C::kClassName)) return static_cast<C&>(*found);
    C* made = new C();
    made->InstanceCreated();
    Register(C::kClassName, made);
    return *made;
  }

  // Removes this instance from the registry (calling InstanceReleased when
  // it was there) and frees it. The next Instance() makes a fresh one.
  void Destroy();

  // Whether an instance of the named class is registered.
  static bool IsRegistered(const std::u16string& className);

 protected:
  TzorSingleton() = default;
  ~TzorSingleton() override = default;
  virtual void InstanceCreated() {}
  virtual void InstanceReleased() {}
  virtual const char16_t* ClassName() const = 0;

 private:
  static TzorSingleton* Find(const std::u16string& className);
  static void Register(const std::u16string& className, TzorSingleton* instance);
};

}  // namespace vexa::base
