// COM objects of Vexa.dll: thin shells over the portable adapters, with
// IDispatch served from the type library in this module, ISupportErrorInfo
// and IProvideClassInfo, and the class factories DllGetClassObject hands out.
//
// Threads: an object is used by one thread at a time (threading models
// "Both" and "Neutral"); reference counts are atomic.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "automation/com/VexaServer.h"

namespace vexa::automation::com {

// DllGetClassObject: the class factory of `clsid` as `riid` when this
// library serves that class; CLASS_E_CLASSNOTAVAILABLE otherwise,
// E_NOINTERFACE when the factory lacks `riid`.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// The type information of `guid` in the type library of this module
// (loaded from its resource on first use, kept until unload); AddRef'd.
HRESULT VexaTypeInfo(const GUID& guid, ITypeInfo** info);

// The vtable view of the dual interface `iid` (what DispInvoke calls
// through), cached: `*info` is borrowed, valid until ReleaseTypeInfoCache.
HRESULT VexaVtableTypeInfo(const GUID& iid, ITypeInfo** info);

// Releases the type library and the cached type information; called when no
// object of the library is alive and the module may be unloaded.
void ReleaseTypeInfoCache();

}  // namespace vexa::automation::com
