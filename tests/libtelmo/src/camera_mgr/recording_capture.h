// A capture interface that records every call as a line of text and
// answers from a small table of devices, for the camera manager's tests.
// Calls arrive on the engine worker and the test thread: the lines are kept
// under a lock.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/vie_capture.h"

namespace camera_test {

// One row of the answer table. The uid is the key that Find() compares; the defaults describe a
// camera without flash modes at an unknown location, so a test fills in just the fields it cares
// about.
struct Device {
  std::string uid, name;
  webrtc::VideoCaptureDeviceType kind = webrtc::kVideoCaptureDeviceCamera;
  webrtc::VideoCaptureFlashModes modes = 0;
  webrtc::VideoCaptureDeviceLocation location = webrtc::kVideoCaptureLocationUnknown;
};

// Tests set the public fields directly and the overrides read them without the lock, which covers
// just lines_ and taken_. Set the devices and the failure switches before another thread can call
// in.
class RecordingCapture : public webrtc::ViECapture {
 public:
  std::vector<Device> devices;
  std::set<std::string> failCreate;  // uids whose creation fails
  // The "Start" line is still recorded when this is set, so a test can see the attempt as well as
  // its failure.
  bool failStart = false;
  // Makes the mode query answer -1 for known devices too, leaving the caller's modes and location
  // as they were.
  bool failModes = false;
  // Counts Release() calls. Nothing is deleted there, so the test owns the object and can read the
  // count afterwards.
  int released = 0;
  // Borrowed pointers, set on registration and null again after deregistration; a test can check
  // them or call through them as the engine would.
  webrtc::ViECaptureDeviceObserver* observer = nullptr;
  webrtc::ViEFrameCallback* sink = nullptr;

  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // recording. It does not move the mark that Take() uses.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The lines since the last call.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines are never erased, so the mark is a plain index. With five lines recorded and three
    // already taken, this copies the last two and moves the mark to 5.
    std::vector<std::string> out(lines_.begin() + static_cast<long>(taken_), lines_.end());
    taken_ = lines_.size();
    return out;
  }

  int Release() override { return ++released, 0; }
  int CapDev_RegisterCaptureDeviceObserver(webrtc::ViECaptureDeviceObserver& o, webrtc::ViEFrameCallback* s) override {
    observer = &o;
    sink = s;
    return 0;
  }
  int CapDev_DeregisterCaptureDeviceObserver() override {
    observer = nullptr;
    sink = nullptr;
    return 0;
  }
  int CapDev_GetDeviceNumber() override { return static_cast<int>(devices.size()); }
  int CapDev_GetDeviceUniqueId(unsigned index, char* name, unsigned nameSize, char* uid, unsigned uidSize) override {
    if (index >= devices.size()) return -1;
    // snprintf cuts a long name to the caller's buffer and still ends it with a zero.
    std::snprintf(name, nameSize, "%s", devices[index].name.c_str());
    std::snprintf(uid, uidSize, "%s", devices[index].uid.c_str());
    return 0;
  }
  int CapDev_GetDeviceSupportedModes(const char* id, webrtc::VideoCaptureFlashModes& modes,
                                     webrtc::VideoCaptureDeviceLocation& location) override {
    // Recorded before the lookup, so queries for unknown devices show up as well.
    Add(std::string("Modes ") + id);
    const Device* d = Find(id);
    if (!d || failModes) return -1;
    modes = d->modes;
    location = d->location;
    return 0;
  }
  int CapDev_SetDeviceMode(webrtc::VideoCaptureFlashFlag flash, webrtc::VideoCaptureTorchFlag torch,
                           bool manual) override {
    // A bool goes through to_string as an int, so manual reads 1 or 0 in the line.
    return Add("DeviceMode " + std::to_string(flash) + " " + std::to_string(torch) + " " + std::to_string(manual));
  }
  int CapDev_SetFocusAndExposureMode(webrtc::VideoCaptureFocusAndExposureMode mode) override {
    return Add("FocusMode " + std::to_string(mode));
  }
  int CapDev_ShowSettingsDialog(const char*, unsigned, const char*, void*, unsigned, unsigned) override { return -1; }
  int CapDev_SetRecordingSink(webrtc::ViERecordingCallback*) override { return 0; }
  // Leaves no line, so tests that compare the recorded calls need not expect type queries.
  bool CapDev_GetDeviceType(const char* id, webrtc::VideoCaptureDeviceType& type) override {
    const Device* d = Find(id);
    if (!d) return false;
    type = d->kind;
    return true;
  }
  int CapDev_Create(const char* id) override {
    Add(std::string("Create ") + id);
    // The conditional binds looser than ||, so either a listed uid or an unknown device gives -1.
    return failCreate.count(id) || !Find(id) ? -1 : 0;
  }
  int CapDev_Destroy() override { return Add("Destroy"); }
  int CapDev_Start(unsigned w, unsigned h, unsigned fps, unsigned area) override {
    // A 1280 by 720 start at 24 frames with area 0 reads "Start 1280x720@24/0".
    Add("Start " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(fps) + "/" +
        std::to_string(area));
    return failStart ? -1 : 0;
  }
  int CapDev_Stop() override { return Add("Stop"); }
  int CapDev_StillImage(bool on) override { return Add("Still " + std::to_string(on)); }
  int CapDev_FocusAtPoint(float x, float y) override { return Add("Focus " + Num(x) + " " + Num(y)); }
  int CapDev_SetZoom(float zoom) override { return Add("Zoom " + Num(zoom)); }
  int CapDev_SetFaceAngle(unsigned degrees) override { return Add("FaceAngle " + std::to_string(degrees)); }
  int CapDev_EnableMonochromeMode(bool on) override { return Add("Monochrome " + std::to_string(on)); }
  int CapDev_InitializeMaskEngine(const std::string& folder) override { return Add("MaskEngine " + folder); }
  int CapDev_SetAlwaysDetectFacePresence(bool on) override { return Add("FacePresence " + std::to_string(on)); }
  int CapDev_LoadMask(const std::string& folder) override { return Add("LoadMask " + folder); }
  int CapDev_GetActiveMask(std::string&, std::string&, std::string&, bool&) override { return -1; }
  int CapDev_SetCameraAspectRatio(unsigned w, unsigned h) override {
    return Add("Aspect " + std::to_string(w) + ":" + std::to_string(h));
  }
  int CapDev_NotifyMaskMouseEvent(webrtc::MouseEvent event, float x, float y) override {
    return Add("MaskMouse " + std::to_string(event) + " " + Num(x) + " " + Num(y));
  }

 private:
  // %g drops trailing zeros, so 0.5 is written "0.5" where to_string would give "0.500000";
  // expected lines stay short.
  static std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  // A null id matches nothing, and the first of two equal uids wins. The pointer leads into
  // devices and holds until that vector changes.
  const Device* Find(const char* id) const {
    for (const Device& d : devices)
      if (id && d.uid == id) return &d;
    return nullptr;
  }
  // Returns 0 so that an override can record and report success in one statement; those that may
  // fail ignore the result.
  int Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    return 0;
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  size_t taken_ = 0;
};

}  // namespace camera_test
