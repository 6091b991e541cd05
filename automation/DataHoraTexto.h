// Automation dates as text.
#pragma once

#include <string>

#include "platform/Env.h"

namespace vexa::automation {

// `aDataHora` (an automation date: days since 30/12/1899, the fraction being
// the time of day, rounded to the millisecond) in the general form: the short
// date of `aFormatos`, a space and its long time; only the date when the time
// is exactly midnight. Pattern letters: d dd m mm yy yyyy (date), h hh n nn
// s ss z zzz (time; m/mm in the time pattern are minutes too); '/' and ':'
// stand for the date and time separators; any other character is copied.
// Raises EzorAutomacaoException for a value outside 01/01/0100..31/12/9999
// (or not a number).
std::u16string FormatarDataHoraGeral(double aDataHora, const platform::RegionalFormats& aFormatos);

}  // namespace vexa::automation
