/*
 * Stores one installed query function; ProviderIsSimulated calls it, and answers false while none
 * is installed.
 */
#include "common/SimulatedProvider.h"

namespace vexa::components {
namespace {

bool (*g_query)() = nullptr;

}  // namespace

void SetSimulatedProviderQuery(bool (*query)()) { g_query = query; }

bool ProviderIsSimulated() { return g_query != nullptr && g_query(); }

}  // namespace vexa::components
