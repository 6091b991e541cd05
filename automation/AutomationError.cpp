#include "automation/AutomationError.h"

#include <optional>

#include "common/ComError.h"
#include "common/ErrorText.h"
#include "common/TextUtils.h"

namespace vexa::automation {
namespace {

// One record per thread, as the platform's error information is kept.
thread_local std::optional<TErrorRecord> t_errorRecord;

}  // namespace

EzorAutomacaoException::EzorAutomacaoException(std::u16string message)
    : message_(std::move(message)), utf8_(U8(message_)) {}

void SetErrorRecord(TErrorRecord record) noexcept { t_errorRecord = std::move(record); }

bool GetErrorRecord(TErrorRecord& Value) noexcept {
  if (!t_errorRecord) {
    Value = TErrorRecord{};
    return false;
  }
  Value = std::move(*t_errorRecord);
  t_errorRecord.reset();
  return true;
}

HResult HandleException(const TGuid& iid, const char16_t* progId) noexcept {
  HResult status = kE_UNEXPECTED;
  t_errorRecord.reset();
  try {
    TErrorRecord record;
    record.Guid = iid;
    record.Source = progId;
    try {
      throw;
    } catch (const EComError& e) {
      if (e.Status() < 0) status = e.Status();
      record.Description = e.Message();
    } catch (const EzorAutomacaoException& e) {
      record.Description = e.Message();
    } catch (const std::exception& e) {
      record.Description = ExceptionMessage(e);
    } catch (...) {
      record.Description = u"Falha desconhecida.";
    }
    SetErrorRecord(std::move(record));
  } catch (...) {
    // Out of memory while building the record: the status still tells the
    // caller that the call failed.
  }
  return status;
}

}  // namespace vexa::automation
