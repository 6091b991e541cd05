// A hook into the steps of PosixEnv's atomic save, for tests that must run
// another writer's steps at an exact moment between this writer's steps.
// Unset (the default), the save calls nothing.
#pragma once

#include <functional>
#include <string>

namespace vexa::platform {

enum class SaveStep {
  // The temporary name has just been opened, before anything is checked.
  kTempOpened,
  // The temporary file is written and closed; the rename comes next.
  kBeforeRename,
};

// Called with the step and the temporary file's name; replaces the hook set
// before (an empty function unsets it). Not for use while a save runs.
void SetSaveStepHook(std::function<void(SaveStep step, const std::string& temp)> hook);

}  // namespace vexa::platform
