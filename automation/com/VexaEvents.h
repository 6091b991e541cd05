// The COM event sink of the control zorVexa seen as the portable
// IzorVexaEvents: each event becomes a late-bound call (IDispatch::Invoke)
// on the sink that the container connected.
//
// Threads: called on the thread of the control's running operation.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <memory>

#include <vexa/vexa.h>

namespace vexa::automation::com {

// A relay to `sink` (the container's IzorVexaEvents dispinterface, or its
// IDispatch), holding one counted reference to it for its whole life.
// Whatever the sink's Invoke returns stays inside the relay: the events
// report success and the operation goes on with what the sink left in the
// answer. A structured exception that leaves the sink (RaiseException, an
// access violation, a C++ exception raised as one) is stopped at the relay
// (SinkGuard.h) and counts as no answer: the events report success and the
// operation goes on with the answer the engine passed in. A C++ exception
// that a container's module unwinds by tables of its own (GCC's on i686)
// ends that process in its own runtime before it reaches the relay; COM
// forbids it to leave a sink.
std::shared_ptr<vexa::automation::IzorVexaEvents> MakeEventRelay(IDispatch* sink);

}  // namespace vexa::automation::com
