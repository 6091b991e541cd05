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
// Whatever the sink's Invoke returns, and anything it throws, stays inside
// the relay: the events report success and the operation goes on.
std::shared_ptr<vexa::automation::IzorVexaEvents> MakeEventRelay(IDispatch* sink);

}  // namespace vexa::automation::com
