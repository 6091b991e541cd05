// The identity by which a stand-in for the provider (the simulator) makes
// itself known over COM: its client object (class ClienteCappta) answers
// QueryInterface for ISimulatedProviderMarker with a reference added to an
// interface of that object, as for any interface. The provider's own objects
// do not know the identity and answer E_NOINTERFACE. The interface has no
// members of its own: holding the pointer is the answer.
#pragma once

#include <unknwn.h>

namespace vexa::platform::com {

struct ISimulatedProviderMarker : IUnknown {};

}  // namespace vexa::platform::com

// {FC464C2B-7C99-4DF3-867D-991B32872332}
__CRT_UUID_DECL(vexa::platform::com::ISimulatedProviderMarker, 0xfc464c2b, 0x7c99, 0x4df3, 0x86, 0x7d, 0x99, 0x1b,
                0x32, 0x87, 0x23, 0x32)
