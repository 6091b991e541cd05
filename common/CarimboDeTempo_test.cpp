/*
 * Checks the fixed-width, zero-padded stamp form and the out-of-range fallback, and that the
 * stamped opening ends with the Env's process id.
 */
#include "common/CarimboDeTempo.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(CarimboDeTempoTest, FixedWidthFieldsWithZerosOnTheLeft) {
  struct Caso {
    platform::LocalDateTime t;
    const char* esperado;
  };
  const Caso casos[] = {
      {{2026, 12, 13, 17, 50, 1, 123}, "2026-12-13T17:50:01.123"},
      {{2027, 1, 2, 3, 4, 5, 6}, "2027-01-02T03:04:05.006"},
      {{999, 9, 9, 0, 0, 0, 0}, "0999-09-09T00:00:00.000"},
      {{2026, 12, 31, 23, 59, 59, 999}, "2026-12-31T23:59:59.999"},
      // Out of range never comes from a clock; it is written whole.
      {{12345, 1, 1, 0, 0, 0, 1000}, "12345-1-1T0:0:0.1000"},
  };
  for (const Caso& c : casos) EXPECT_EQ(CarimboDeTempo(c.t), c.esperado);
}

TEST(CarimboDeTempoTest, TheOpeningCarriesTheEnvsTimeAndProcess) {
  const std::string abertura = AberturaCarimbada();
  const std::string pid = std::to_string(platform::CurrentEnv()->ProcessId());
  ASSERT_EQ(abertura.rfind("{\"ts\":\"", 0), 0u) << abertura;
  // The length must equal the template's 23-character stamp plus the pid, so every field was
  // padded to full width.
  EXPECT_EQ(abertura.size(), std::string("{\"ts\":\"2026-12-13T17:50:01.123\",\"pid\":").size() + pid.size());
  // The 8 characters before the pid are the separator `","pid":`.
  EXPECT_EQ(abertura.substr(abertura.size() - pid.size() - 8), "\",\"pid\":" + pid);
}

}  // namespace
}  // namespace vexa
