// Base class of objects that can report to a log-event handler.
#pragma once

#include "common/zorException.h"

namespace vexa::base {

class TzorLoggableObject {
 public:
  TzorLoggableObject() = default;
  virtual ~TzorLoggableObject() = default;
  // Stores the handler; empty at creation.
  void SetOnLogEvent(TzorOnLogEvent handler) { FOnLogEvent = std::move(handler); }
  const TzorOnLogEvent& OnLogEvent() const { return FOnLogEvent; }

 protected:
  TzorOnLogEvent FOnLogEvent;
};

}  // namespace vexa::base
