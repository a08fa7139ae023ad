// The messages by which user input reaches a window's queue. They are addressed to the window
// itself, which acts on them in DispatchMessage; MessageReceived never sees them.
#pragma once

#include "platform/support/SupportDefs.h"

namespace qb::display {

constexpr uint32 INPUT_CLICK = 0x5F514263;  // '_QBc': "view" (int64 token)
constexpr uint32 INPUT_PICK = 0x5F514270;   // '_QBp': "view" (int64 token), "index" (int32)
constexpr uint32 INPUT_ENTER = 0x5F514265;  // '_QBe': "focus" (int64 token), when any
constexpr uint32 INPUT_ALERT = 0x5F514261;  // '_QBa': "index" (int32)

}  // namespace qb::display
