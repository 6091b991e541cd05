// The in-process COM server Vexa.dll: its classes, the module handle and
// the object and lock counts behind DllCanUnloadNow.
//
// Threads: the counts are atomic; everything else is read-only after load.
#pragma once

#include <windows.h>

#include <span>

#include "vexa/VexaIds.h"
#include "automation/com/ComText.h"

namespace vexa::automation::com {

// One class the server serves: its CLSID, coclass name, ProgID and
// threading model; `control` marks the ActiveX control; `factory` is its
// class factory (static lifetime, references not counted).
struct TVexaClass {
  TGuid clsid;
  const wchar_t* name;
  const wchar_t* progId;
  const wchar_t* threadingModel;
  bool control;
  IClassFactory* factory;
};

// The nine classes, in the order the server registers them.
std::span<const TVexaClass> VexaClasses();

// The module handle of Vexa.dll (set when it is loaded).
HMODULE VexaModule();

// Objects alive and class-factory locks: DllCanUnloadNow answers S_OK only
// when both are zero.
void ObjectCreated();
void ObjectDestroyed();
void ServerLock(bool lock);

}  // namespace vexa::automation::com
