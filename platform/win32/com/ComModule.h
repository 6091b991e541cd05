// The lifetime of an in-process COM server module: its handle and the one
// count of live objects and server locks behind DllCanUnloadNow.
//
// Each DLL links its own copy (the state is per module). Threads: the counts
// are atomic; the handle is set once, in DllMain, before any other use.
#pragma once

#include <windows.h>

#include <atomic>

namespace vexa::platform::com {

class ComModule {
 public:
  // Called from DllMain on DLL_PROCESS_ATTACH.
  static void Attach(HMODULE module) { handle_ = module; }
  static HMODULE Handle() { return handle_; }

  // Every COM object of the module counts itself while it lives.
  static void ObjectCreated() { ++objects_; }
  static void ObjectDestroyed() { --objects_; }
  // IClassFactory::LockServer, and anything else that must keep the module.
  static void Lock() { ++locks_; }
  static void Unlock() { --locks_; }

  // True when no object is alive and no lock is held: what DllCanUnloadNow
  // answers S_OK for.
  static bool CanUnload() { return objects_ == 0 && locks_ == 0; }

 private:
  static inline HMODULE handle_ = nullptr;
  static inline std::atomic<long> objects_{0};
  static inline std::atomic<long> locks_{0};
};

}  // namespace vexa::platform::com
