// The in-process COM server Vexa.dll: its classes and the module handle
// (the object and lock counts behind DllCanUnloadNow are the module's,
// platform/win32/com/ComModule.h).
//
// Threads: read-only after load.
#pragma once

#include <windows.h>

#include <span>

#include "vexa/VexaIds.h"
#include "automation/com/ComIds.h"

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

}  // namespace vexa::automation::com
