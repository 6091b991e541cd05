/*
 * Holds the Env installed by the innermost live ScopedEnv in one unguarded global; CurrentEnv
 * falls back to DefaultEnv() while none is installed.
 */
#include "platform/Env.h"

namespace vexa::platform {
namespace {
Env* g_current = nullptr;
}  // namespace

Env* CurrentEnv() { return g_current != nullptr ? g_current : DefaultEnv(); }

// Each ScopedEnv saves the previous pointer, so nested scopes restore correctly only when
// destroyed in reverse order of creation.
ScopedEnv::ScopedEnv(Env* env) : previous_(g_current) { g_current = env; }
ScopedEnv::~ScopedEnv() { g_current = previous_; }

}  // namespace vexa::platform
