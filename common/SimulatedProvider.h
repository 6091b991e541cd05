// Whether the provider behind the engine is a stand-in (the simulator)
// rather than the provider's own client, for the layers below the engine
// that behave differently then (the homologation printer). The engine
// answers: it installs its question when a provider factory is installed.
#pragma once

namespace vexa::components {

// Installs the question (null: none). Not thread-safe; set before use.
void SetSimulatedProviderQuery(bool (*query)());
// The installed question's answer; false while none is installed.
bool ProviderIsSimulated();

}  // namespace vexa::components
