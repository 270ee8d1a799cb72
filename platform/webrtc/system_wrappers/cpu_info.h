// Callers name the processor queries after this header.
#ifndef KIT_SYSTEM_WRAPPERS_CPU_INFO_H_
#define KIT_SYSTEM_WRAPPERS_CPU_INFO_H_

#include "system_wrappers/cpu_wrapper.h"

#endif  // KIT_SYSTEM_WRAPPERS_CPU_INFO_H_
