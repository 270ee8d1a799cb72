/*
 * Provides the do-nothing operating-system services; the monitor does all its work inside its
 * start call.
 */
#include "services/os_services.h"

namespace voip2 {

std::unique_ptr<OsMonitor> OsMonitor::CreateOsMonitor(OsMonitorObserver& observer, bool) {
  return std::make_unique<OsMonitorDummy>(observer);
}

bool OsMonitorDummy::StartOsMonitor(bool& wiredHeadsetOn, bool proximityMonitoring) {
  // Both callbacks run on the caller's stack before this method returns, so the observer must be
  // ready for them.
  if (proximityMonitoring)
    observer_.OsMonitor_ProximitySensorChanged(false);
  observer_.OsMonitor_ApplicationStateChanged(false);
  wiredHeadsetOn = false;
  return true;
}

std::unique_ptr<DisplayWatchdog> DisplayWatchdog::CreateDisplayWatchdog() {
  return std::make_unique<DisplayWatchdogDummy>();
}

OsPermissionChecker& OsPermissionChecker::Instance() {
  static OsPermissionCheckerDummy checker;
  return checker;
}

}  // namespace voip2
