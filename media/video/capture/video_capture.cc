#include "capture/video_capture.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/timeutils.h"
#include "capture/video_capture_linux.h"
#include "frame/frame_conversions.h"

namespace webrtc {

namespace {

// RawPixelFormat -> VideoType; kVideoUnknown where there is no conversion.
constexpr VideoType kRawToVideoType[] = {
    kVideoI420,  kVideoYV12,   kVideoYUY2,     kVideoUYVY,   kVideoIYUV,    kVideoARGB, kVideoRGB24,
    kVideoRGB565, kVideoARGB4444, kVideoARGB1555, kVideoUnknown, kVideoNV12, kVideoNV21, kVideoARGB32,
};

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

bool RawTypeToVideoType(int32_t raw, VideoType* type) {
  if (raw < 0 || raw >= static_cast<int32_t>(sizeof(kRawToVideoType) / sizeof(kRawToVideoType[0]))) return false;
  *type = kRawToVideoType[raw];
  return *type != kVideoUnknown;
}

VideoCaptureModule* VideoCaptureModule::CreateVideoCaptureModule(VideoCaptureModuleObserver& observer,
                                                                 const char* uniqueId, VideoCaptureDeviceType type,
                                                                 bool) {
  if (uniqueId == nullptr || type != kVideoCaptureDeviceCamera) return nullptr;
  auto module = std::make_unique<VideoCaptureModuleV4L2>(kModuleId);
  if (module->Init(uniqueId, observer, kVideoCaptureDeviceCamera) != 0) return nullptr;
  return module.release();
}

CaptureDeviceInfo* VideoCaptureModule::CreateDeviceInfo(VideoCaptureDeviceType type) {
  if (type != kVideoCaptureDeviceCamera) return nullptr;
  auto info = std::make_unique<DeviceInfoLinux>(0);
  info->Init();
  return info.release();
}

int32_t VideoCaptureImpl::Init(const char* uniqueId, VideoCaptureModuleObserver& observer,
                               VideoCaptureDeviceType type) {
  if (uniqueId == nullptr || std::strlen(uniqueId) > kMaxUniqueIdLength) return -1;
  observer_ = &observer;
  uniqueId_ = uniqueId;
  type_ = type;
  requested_.width = 640;
  requested_.height = 480;
  requested_.maxFPS = 30;
  requested_.rawType = kRawI420;
  return InitCapture(uniqueId);
}

void VideoCaptureImpl::SetMaxCaptureFrameRate(uint32_t fps) { decimator_.SetTargetFrameRate(fps); }

void VideoCaptureImpl::ReportState(VideoCaptureState state) {
  if (observer_) observer_->OnVideoCaptureModuleStateChanged(state);
}

int32_t VideoCaptureImpl::IncomingCapturedFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs) {
  return ProcessFrame(info, captureTimeMs, false);
}

int32_t VideoCaptureImpl::IncomingStillFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs) {
  return ProcessFrame(info, captureTimeMs, true);
}

int32_t VideoCaptureImpl::ProcessFrame(const VideoCaptureFrameInfo& info, uint32_t captureTimeMs, bool still) {
  const uint32_t t = captureTimeMs != 0 ? captureTimeMs : talk_base::Time();
  if (firstFrame_) {
    placementBack_ = GetDevicePlacementBack();
    firstFrame_ = false;
  }
  if (still) {
    haveLastFrame_ = true;
    lastFrameMs_ = t;
  } else {
    if (haveLastFrame_ && lastFrameMs_ == t) return -1;
    haveLastFrame_ = true;
    lastFrameMs_ = t;
    if (decimator_.UpdateIncomingFrameRate(t)) return -1;
  }
  frame_.SetStill(still);
  frame_.SetKindTwoSource(type_ == kVideoCaptureDeviceDesktop);
  frame_.SetLocation(placementBack_ ? kVideoCaptureLocationBack : kVideoCaptureLocationFront);
  frame_.SetCaptureTimeMs(captureTimeMs != 0 ? t : 0);
  frame_.SetRotation(info.rotation);
  frame_.SetWidth(info.width);
  frame_.SetHeight(info.height);
  frame_.SetPlatformBuffer(nullptr);
  frame_.SetLength(0);

  VideoType type = kVideoUnknown;
  if (!RawTypeToVideoType(info.rawType, &type)) return -1;
  if (info.platformBuffer != nullptr) {
    frame_.SetType(type);
    frame_.SetPlatformBuffer(info.platformBuffer);
    if (still && !ConvertPlatformBufferToI420(frame_)) return -1;
  } else {
    if (info.data == nullptr) return -1;
    const uint32_t size = CalcBufferSize(kVideoI420, info.width, info.height);
    if (size == 0 || size == 0xFFFFFFFFu || frame_.VerifyAndAllocate(size) != 0) return -1;
    frame_.SetType(kVideoI420);
    frame_.SetLength(size);
    if (ConvertToI420(type, info.data, info.width, info.height, frame_.Buffer(), info.stride, 0, info.secondPlane,
                      info.secondPlaneStride, false) != 0) {
      frame_.SetLength(0);
      return -1;
    }
  }
  if (frame_.Length() == 0 && frame_.PlatformBuffer() == nullptr) return -1;
  observer_->OnVideoCaptureModuleFrame(frame_);
  return 0;
}

bool CaptureDeviceInfoImpl::CachedFor(const char* uniqueId) const {
  return haveCachedId_ && cachedId_.size() == std::strlen(uniqueId) && strcasecmp(cachedId_.c_str(), uniqueId) == 0;
}

int32_t CaptureDeviceInfoImpl::createCapabilityMapHelper(const char* uniqueId) {
  capabilities_.clear();
  cachedId_.clear();
  haveCachedId_ = false;
  if (CreateCapabilityMap(uniqueId, capabilities_) != 0) {
    capabilities_.clear();
    return -1;
  }
  cachedId_ = uniqueId;
  haveCachedId_ = true;
  return 0;
}

bool CaptureDeviceInfoImpl::EnsureList(const char* uniqueId) {
  {
    talk_base::SharedScope shared(&lock_);
    if (CachedFor(uniqueId)) return true;
  }
  lock_.LockExclusive();
  const bool ok = CachedFor(uniqueId) || createCapabilityMapHelper(uniqueId) == 0;
  lock_.UnlockExclusive();
  return ok;
}

int32_t CaptureDeviceInfoImpl::GetNumberOfCapabilities(const char* uniqueId) {
  if (uniqueId == nullptr || !EnsureList(uniqueId)) return -1;
  talk_base::SharedScope shared(&lock_);
  return static_cast<int32_t>(capabilities_.size());
}

int32_t CaptureDeviceInfoImpl::GetCapability(const char* uniqueId, uint32_t index, VideoCaptureCapability& capability) {
  if (uniqueId == nullptr || !EnsureList(uniqueId)) return -1;
  talk_base::SharedScope shared(&lock_);
  if (index >= capabilities_.size()) return -1;
  capability.CopyPlatformSpecificCapability(capabilities_[index]);
  return 0;
}

int32_t CaptureDeviceInfoImpl::GetBestMatchedCapability(const char* uniqueId, const VideoCaptureCapability& requested,
                                                        VideoCaptureCapability& result,
                                                        VideoCaptureResolutionSelect select) {
  if (uniqueId == nullptr || !EnsureList(uniqueId)) return -1;
  talk_base::SharedScope shared(&lock_);
  int32_t best = -1;
  if (select == kResolutionSelectDefault) {
    best = DefaultChoice(capabilities_, requested);
  } else if (select == kResolutionSelectRequestedAspect || select == kResolutionSelectLargestAspect) {
    best = AspectRatioChoice(capabilities_, requested, select);
  } else {
    return -1;
  }
  if (best >= 0) result.CopyPlatformSpecificCapability(capabilities_[best]);
  return best;
}

int32_t CaptureDeviceInfoImpl::DefaultChoice(const std::vector<VideoCaptureCapability>& list,
                                             const VideoCaptureCapability& requested) {
  int32_t best = -1;
  int32_t bestH = 0, bestW = 0, bestF = 0, bestRaw = kRawUnknown;
  for (size_t i = 0; i < list.size(); ++i) {
    const VideoCaptureCapability& c = list[i];
    const int32_t dH = c.height - requested.height, bH = bestH - requested.height;
    const int32_t dW = c.width - requested.width, bW = bestW - requested.width;
    const int32_t dF = c.maxFPS - requested.maxFPS, bF = bestF - requested.maxFPS;
    auto take = [&] {
      best = static_cast<int32_t>(i);
      bestH = c.height;
      bestW = c.width;
      bestF = c.maxFPS;
      bestRaw = c.rawType;
    };
    if (!((dH >= 0 && dH <= Abs(bH)) || (bH < 0 && dH >= bH))) continue;
    if (c.height != bestH) {
      take();
      continue;
    }
    if (!((dW >= 0 && dW <= Abs(bW)) || (bW < 0 && dW >= bW))) continue;
    if (c.width != bestW) {
      take();
      continue;
    }
    if (!((dF >= 0 && dF <= bF) || (bF < 0 && dF >= bF))) continue;
    if (bF >= 0 || c.maxFPS == bestF) {
      if (bestRaw != kRawI420 && (c.rawType == kRawI420 || c.rawType == kRawYV12 || c.rawType == kRawYUY2)) {
        best = static_cast<int32_t>(i);
        bestRaw = c.rawType;
      }
    } else {
      take();
    }
  }
  return best;
}

int32_t CaptureDeviceInfoImpl::AspectRatioChoice(const std::vector<VideoCaptureCapability>& list,
                                                 const VideoCaptureCapability& requested,
                                                 VideoCaptureResolutionSelect select) {
  const double area = static_cast<double>(requested.width) * requested.height;
  const double rate = requested.maxFPS ? requested.maxFPS : 30;
  double target = 16.0 / 9.0;
  if (select == kResolutionSelectRequestedAspect) {
    if (requested.height != 0) target = static_cast<double>(requested.width) / requested.height;
  } else {
    double largest = 0;
    for (const VideoCaptureCapability& c : list) {
      const double a = static_cast<double>(c.width) * c.height;
      if (a > largest && c.height > 0) {
        largest = a;
        target = static_cast<double>(c.width) / c.height;
      }
    }
  }
  int32_t best = -1;
  double bestScore = 1e10;
  for (size_t i = 0; i < list.size(); ++i) {
    const VideoCaptureCapability& c = list[i];
    if (c.height == 0 || c.rawType == kRawUnknown || (c.rawType >= kRawRGB565 && c.rawType <= kRawMJPEG)) continue;
    const double a = static_cast<double>(c.width) * c.height;
    const double r = static_cast<double>(c.width) / c.height;
    const double f = c.maxFPS ? c.maxFPS : 30;
    const double s = a >= area ? a / area : (area / a) * 0.5;
    const double p = r >= target ? r / target : target / r;
    const double q = f >= rate ? f / rate : (rate / f) / 1.5;
    const double score = (s + 10) * p * (q + 10);
    if (score < bestScore) {
      bestScore = score;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

}  // namespace webrtc
