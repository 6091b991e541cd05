// The failure of a call into an outside component (the provider client, the
// report or utilities component): a negative status code and the
// component's own description. The core passes it on unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "common/TextUtils.h"

namespace vexa {

// Status codes used when the core itself reports a component failure.
inline constexpr std::int32_t kClassNotRegistered = static_cast<std::int32_t>(0x80040154);
inline constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002);
inline constexpr std::int32_t kUnspecifiedFailure = static_cast<std::int32_t>(0x80004005);

class EComError : public std::exception {
 public:
  EComError(std::int32_t status, std::u16string description)
      : status_(status), description_(std::move(description)), utf8_(U8(description_)) {}
  std::int32_t Status() const { return status_; }
  const std::u16string& Message() const { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::int32_t status_;
  std::u16string description_;
  std::string utf8_;
};

}  // namespace vexa
