// What the call engine asks of the operating system: a monitor of headsets,
// the proximity sensor, the application state, cellular calls, the active
// network and memory; a screensaver blocker; and the microphone and camera
// permissions. This platform has none of these, so each comes with the
// do-nothing implementation the engine uses here; another platform keeps the
// interfaces and calls the observer as the dummy does.
//
// Threads: the engine makes, starts and stops the monitor on its worker; the
// observer may be called on any thread (the engine hops to its worker). The
// permission checker is one process-wide object, made on first use and gone
// at process exit; its getters may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/voip2_types.h"

namespace voip2 {

// Implemented by the engine; every slot may be called on any thread.
class OsMonitorObserver {
 public:
  virtual void OsMonitor_AudioPathChanged(bool wired) = 0;
  virtual void OsMonitor_ProximitySensorChanged(bool near) = 0;
  virtual void OsMonitor_ApplicationStateChanged(bool inactive) = 0;
  virtual void OsMonitor_GsmCallStarted(bool active) = 0;
  virtual void OsMonitor_ActiveNetworkChanged(NetworkInfo::NetworkType type, NetworkInfo::NetworkSubtype subtype) = 0;
  virtual void OsMonitor_LowMemoryWarning(bool critical, int level, int detail1, int detail2) = 0;

 protected:
  virtual ~OsMonitorObserver() = default;
};

class OsMonitor {
 public:
  // A new monitor of this platform (the do-nothing one); the flag is not used.
  static std::unique_ptr<OsMonitor> CreateOsMonitor(OsMonitorObserver& observer, bool flag);

  explicit OsMonitor(OsMonitorObserver& observer) : observer_(observer) {}
  virtual ~OsMonitor() = default;
  // Starts watching for a call: tells whether a wired headset is plugged in
  // and, with `proximityMonitoring`, watches the proximity sensor.
  virtual bool StartOsMonitor(bool& wiredHeadsetOn, bool proximityMonitoring) = 0;
  virtual void StopOsMonitor() = 0;

 protected:
  OsMonitorObserver& observer_;
};

// Reports the far proximity sensor (when asked to watch it) and the
// application in the foreground; no wired headset; nothing to stop.
class OsMonitorDummy : public OsMonitor {
 public:
  using OsMonitor::OsMonitor;
  bool StartOsMonitor(bool& wiredHeadsetOn, bool proximityMonitoring) override;
  void StopOsMonitor() override {}
};

class DisplayWatchdog {
 public:
  static std::unique_ptr<DisplayWatchdog> CreateDisplayWatchdog();
  static void DestroyDisplayWatchdog(std::unique_ptr<DisplayWatchdog>& watchdog) { watchdog.reset(); }

  virtual ~DisplayWatchdog() = default;
  virtual void BlockScreensaver(bool block) = 0;
};

class DisplayWatchdogDummy : public DisplayWatchdog {
 public:
  void BlockScreensaver(bool) override {}
};

class OsPermissionChecker {
 public:
  static OsPermissionChecker& Instance();

  virtual ~OsPermissionChecker() = default;
  virtual int32_t GetMicrophonePermission() = 0;
  virtual int32_t GetCameraPermission() = 0;
};

// No permission prompts here: both are always granted (1).
class OsPermissionCheckerDummy : public OsPermissionChecker {
 public:
  int32_t GetMicrophonePermission() override { return 1; }
  int32_t GetCameraPermission() override { return 1; }
};

}  // namespace voip2
