#pragma once

#include "support/ManualTimer.h"
#include "workspace/ToastManager.h"

namespace quenla::test {

using ManualToastClock = ManualTimer;

} // namespace quenla::test
