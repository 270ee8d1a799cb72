// Makes the process's statistics collector: its "callstat" thread and the
// collector on it. Null when the thread cannot be made.
#pragma once

#include <memory>

#include "services/callstat_services.h"

namespace voip {
namespace call_stat {

std::unique_ptr<CallStatInt> CreateCallStatImpl();

}  // namespace call_stat
}  // namespace voip
