/*
 * Watches video devices through a libudev opened with dlopen. Start builds the chain of library,
 * entry points, context and netlink monitor, then adds this object to the current thread's socket
 * server; Stop takes the chain down in reverse. When the descriptor becomes readable, OnEvent
 * takes one device off the monitor and forwards a plain "list changed" to the observer. The
 * observer pointer has its own shared lock, apart from the udev state, which has none and belongs
 * to the starting thread.
 */
#include "device_monitoring/device_monitoring_linux.h"

#include <dlfcn.h>

#include <mutex>

#include "base/thread.h"

namespace webrtc {

// libudev's entry points, by name; the library's objects stay opaque.
struct DeviceMonitoringLinux::Udev {
  void* (*udev_new)();
  void* (*udev_monitor_receive_device)(void* monitor);
  int (*udev_monitor_get_fd)(void* monitor);
  void* (*udev_monitor_new_from_netlink)(void* udev, const char* name);
  int (*udev_monitor_filter_add_match_subsystem_devtype)(void* monitor, const char* subsystem, const char* devtype);
  int (*udev_monitor_enable_receiving)(void* monitor);
  void* (*udev_monitor_unref)(void* monitor);
  void* (*udev_device_unref)(void* device);
  void* (*udev_unref)(void* udev);
};

namespace {

template <typename F>
bool Find(void* library, const char* name, F*& out) {
  // The type of `out` gives the cast its signature, so each field in Udev must match the library's
  // function exactly; nothing checks it at run time.
  out = reinterpret_cast<F*>(dlsym(library, name));
  return out != nullptr;
}

}  // namespace

DeviceMonitoringLinux::DeviceMonitoringLinux(std::vector<std::string> libraries) : libraries_(std::move(libraries)) {}

DeviceMonitoringLinux::~DeviceMonitoringLinux() {
  // Stopping first ends the dispatching. The exclusive lock then waits for a forwarded call still
  // running on another thread.
  Stop();
  std::unique_lock<std::shared_mutex> lock(observerLock_);
  observer_ = nullptr;
}

void DeviceMonitoringLinux::RegisterCaptureDeviceInfoObserver(DeviceMonitoringCallback& observer) {
  std::unique_lock<std::shared_mutex> lock(observerLock_);
  observer_ = &observer;
}

void DeviceMonitoringLinux::DeregisterCaptureDeviceInfoObserver() {
  std::unique_lock<std::shared_mutex> lock(observerLock_);
  observer_ = nullptr;
}

void DeviceMonitoringLinux::DeviceMonitoringListChanged() {
  // Held during the observer's call, so the observer must not register or deregister from inside
  // it: that would wait for this same lock.
  std::shared_lock<std::shared_mutex> lock(observerLock_);
  if (observer_) observer_->DeviceMonitoringListChanged();
}

void DeviceMonitoringLinux::DeviceMonitoringBluetoothHeadsetChanged(bool connected) {
  std::shared_lock<std::shared_mutex> lock(observerLock_);
  if (observer_) observer_->DeviceMonitoringBluetoothHeadsetChanged(connected);
}

bool DeviceMonitoringLinux::Start() {
  // server_ is set only at the end of a successful start, so it doubles as the running flag.
  if (server_) return true;
  if (!library_) {
    for (const std::string& name : libraries_) {
      library_ = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (library_) break;
    }
  }
  if (!library_) return false;
  if (!udev_) {
    auto* u = new Udev;
    const bool all = Find(library_, "udev_new", u->udev_new) &&
                     Find(library_, "udev_monitor_receive_device", u->udev_monitor_receive_device) &&
                     Find(library_, "udev_monitor_get_fd", u->udev_monitor_get_fd) &&
                     Find(library_, "udev_monitor_new_from_netlink", u->udev_monitor_new_from_netlink) &&
                     Find(library_, "udev_monitor_filter_add_match_subsystem_devtype",
                          u->udev_monitor_filter_add_match_subsystem_devtype) &&
                     Find(library_, "udev_monitor_enable_receiving", u->udev_monitor_enable_receiving) &&
                     Find(library_, "udev_monitor_unref", u->udev_monitor_unref) &&
                     Find(library_, "udev_device_unref", u->udev_device_unref) &&
                     Find(library_, "udev_unref", u->udev_unref);
    if (!all) {
      // The library handle stays open here; Stop closes it, and another Start would reuse it.
      delete u;
      return false;
    }
    udev_ = u;
  }
  context_ = udev_->udev_new();
  if (!context_) return false;
  monitor_ = udev_->udev_monitor_new_from_netlink(context_, "udev");
  if (!monitor_) {
    Stop();
    return false;
  }
  udev_->udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr);
  udev_->udev_monitor_enable_receiving(monitor_);
  talk_base::Thread* thread = talk_base::Thread::Current();
  talk_base::SocketServer* server = thread ? thread->socketserver() : nullptr;
  // The monitor exists before the dispatcher is added, so GetDescriptor has a descriptor to give.
  // If adding fails, server_ is still null and Stop does not remove what was never added.
  if (!server || !server->Add(this)) {
    Stop();
    return false;
  }
  server_ = server;
  return true;
}

void DeviceMonitoringLinux::Stop() {
  // Removed before the monitor is released, so the server no longer holds a dispatcher whose
  // descriptor is gone.
  if (server_) server_->Remove(this);
  server_ = nullptr;
  if (udev_) {
    if (monitor_) udev_->udev_monitor_unref(monitor_);
    if (context_) udev_->udev_unref(context_);
  }
  monitor_ = nullptr;
  context_ = nullptr;
  // The table's pointers lead into the library, so it goes before dlclose, and after the last
  // unref made through it.
  delete udev_;
  udev_ = nullptr;
  if (library_) dlclose(library_);
  library_ = nullptr;
}

int DeviceMonitoringLinux::GetDescriptor() { return monitor_ ? udev_->udev_monitor_get_fd(monitor_) : -1; }

void DeviceMonitoringLinux::OnEvent(uint32_t, int) {
  if (!monitor_) return;
  // Receiving takes the event off the socket, which would otherwise stay readable. The device
  // itself is not examined: that something changed is all the observer learns.
  void* device = udev_->udev_monitor_receive_device(monitor_);
  if (!device) return;
  udev_->udev_device_unref(device);
  DeviceMonitoringListChanged();
}

}  // namespace webrtc
