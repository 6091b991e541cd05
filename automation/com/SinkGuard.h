// A structured-exception frame around a call into a container's code (an
// event sink), so that a handler of the container that raises cannot take
// its process down through Vexa.dll.
//
// What it stops: any structured exception that leaves the call, raised with
// RaiseException (the custom codes of native hosts, Delphi's exceptions,
// C++ exceptions of compilers that raise them as structured exceptions:
// MSVC on both bitnesses, GCC on x86_64) or by the processor (access
// violation, division by zero). The frames between the guard and the point
// of the raise are unwound: those that registered for it with the system
// (MSVC's and Delphi's, GCC's on x86_64) run their termination handlers and
// destructors; GCC's frames on i686 have none registered and run nothing.
// An exception that the container catches inside its own handler never
// reaches the guard: the frames nearer to the raise are asked first.
//
// What it cannot stop: a C++ exception of a compiler that unwinds by tables
// of its own without raising a structured exception (GCC's DWARF unwinder on
// i686). That unwinder, in the container's module, looks for a handler only
// in the frames whose tables were registered with it; Vexa.dll registers
// its tables with its own copy of the unwinder. At the first frame of
// Vexa.dll the search ends and the container's runtime calls
// std::terminate, before any code of Vexa.dll runs. COM forbids
// exceptions to leave a COM method anyway: a sink converts its failures to
// a failed HRESULT (or raises a structured exception).
//
// i686: a frame-based handler linked into the thread's chain (fs:[0]) for
// the call. x86_64: a function whose unwind data names the handler.
//
// Threads: any thread; the frame lives on the calling thread's stack.
#pragma once

#include <windows.h>

namespace vexa::automation::com {

// Runs `call(context)`. True when it returned; false when a structured
// exception left it: the frames it left were unwound, the execution goes on
// here, and `*code` holds the exception's code. `call` must not let a C++
// exception of this module out (the guard has no unwind tables for it), and
// must hold no handler of its own around the container's code (no try, no
// object with a destructor, not noexcept): on x86_64 such a frame would act
// on the exception before the guard.
bool CallGuarded(void (*call)(void*), void* context, DWORD* code) noexcept;

// CallGuarded for a callable: `body()` under the frame, on the terms above.
template <class F>
bool Guarded(F& body, DWORD* code) noexcept {
  return CallGuarded([](void* p) { (*static_cast<F*>(p))(); }, &body, code);
}

}  // namespace vexa::automation::com
