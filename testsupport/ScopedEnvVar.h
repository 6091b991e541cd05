// An environment variable changed for a scope (not to be confused with
// platform::ScopedEnv, which installs an Env): the guard remembers the value
// the variable had when it was made (or that it was unset) and puts it back
// on destruction, also when a test stops early on a failed assertion.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vexa::testing {

class ScopedEnvVar {
 public:
  // Sets `name` to `value`, or removes it when `value` is empty (nullopt).
  ScopedEnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name); old != nullptr) saved_ = old;
    Set(value);
  }
  ~ScopedEnvVar() { Set(saved_); }
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

  // Changes the variable again; destruction still restores the first value.
  void Set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace vexa::testing
