/*
 * Turns I420 pictures into H.264 with the h264e C encoder, whose state and work blocks are
 * allocated here. InitVideoEncoder has to succeed first: it drops any earlier stream, sizes and
 * prepares the blocks and makes the next picture a key picture. Each Encode then has ChooseSlots
 * turn the caller's flags into reference and store slots in control_, adds a byte target from the
 * rates last set, and calls the observer before it returns. The slot history kept between pictures
 * drives the two temporal layers, so pictures must be encoded in stream order.
 */
#include "codec/h264_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "system_wrappers/cpu_info.h"

namespace webrtc {

namespace {

// Byte counts from rates the caller chose: at most what the encoder's
// fields hold.
int32_t ClampedBytes(uint64_t bytes) { return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX)); }

}  // namespace

H264Encoder::H264Encoder(VideoEncoderObserver& observer) : observer_(observer) {}

H264Encoder::~H264Encoder() { Release(); }

// The pool is closed with the thread count in config_, so this must run before config_ is
// overwritten with that of a new stream.
void H264Encoder::Release() {
  h264e_thread_pool_close(pool_, config_.thread_count);
  pool_ = nullptr;
  state_.reset();
  work_.reset();
  initialised_ = false;
}

int H264Encoder::SpeedForComplexity(VideoCodecComplexity c) {
  if (c >= -16 && c <= -10) return 7;
  if (c >= -9 && c <= -4) return -c - 3;
  if (c >= -3 && c <= -1) return 0;
  return kDefaultSpeed;
}

// For 640x480 at 30 fps on four 2000 MHz cores, x = 2304 / 2000 = 1.152, so the load asks for
// trunc(1.327 + 0.5) + 1 = 2 threads and the cores allow 3: the result is 2. At 1280x720, x =
// 3.456 asks for 13 and the cores cap it at 3. A single core gives byCores 0, which the last line
// lifts to 1.
int H264Encoder::ThreadCount(unsigned width, unsigned height, unsigned fps, uint32_t cores, uint32_t mhz) {
  if (cores == 0 || mhz == 0) return 1;
  const float x = static_cast<float>(width) * static_cast<float>(height) * static_cast<float>(fps) * 250e-6f /
                  static_cast<float>(mhz);
  const long byLoad = static_cast<long>(x * x + 0.5f) + 1;
  const long byCores = std::min<long>(static_cast<long>(cores) - 1, H264E_MAX_THREADS);
  const long n = std::min(byLoad, byCores);
  return n <= 0 ? 1 : static_cast<int>(n);
}

void H264Encoder::SetVideoCodecComplexity(VideoCodecComplexity complexity) {
  KIT_CHECK_THREAD(thread_);
  // Holds until the next InitVideoEncoder, which replaces it with the speed for its own
  // params.complexity.
  speed_ = SpeedForComplexity(complexity);
}

bool H264Encoder::InitVideoEncoder(const VideoEncoderParams& params, unsigned resetCount) {
  KIT_CHECK_THREAD(thread_);
  Release();
  if (params.width == 0 || params.height == 0) return false;
  // The per-frame byte target divides by the frame rate.
  const unsigned fps = params.frameRate ? params.frameRate : kDefaultFrameRate;
  H264E_config cfg{};
  cfg.width = params.width;
  cfg.height = params.height;
  cfg.idr_period = 0;
  // A quarter of a second at the maximum rate: 1000 kbps gives 31250 bytes. The product is formed
  // in 64 bits, so a huge maxKbps is clamped and does not wrap.
  cfg.vbv_bytes = ClampedBytes(static_cast<uint64_t>(params.maxKbps) * 1000 / 32);
  cfg.vbv_allow_overflow = 0;
  cfg.vbv_fill_underflow = 0;
  cfg.mb_rate_control = 0;
  // 640x360 needs padding because 360 leaves 8 over a multiple of 16; 1280x720 does not.
  cfg.pad_to_mb = (params.width % 16 || params.height % 16) ? 1 : 0;
  cfg.long_term_count = kLongTermFrames;
  cfg.temporal_denoise = params.denoise ? 1 : 0;
  // Each re-creation announces new parameter sets under the next identifier,
  // wrapping within the identifiers the standard allows.
  cfg.sps_id = static_cast<int32_t>(resetCount % (H264E_MAX_SPS_ID + 1));
  cfg.layer_count = 1;
  cfg.inter_layer_prediction = 0;
  cfg.thread_count = ThreadCount(params.width, params.height, fps, CpuInfo::DetectNumberOfCores(),
                                 CpuInfo::DetectCpuFreqMHzMax());
  config_ = cfg;
  if (cfg.thread_count >= 2) {
    pool_ = h264e_thread_pool_init(cfg.thread_count);
    if (!pool_) return false;
    // Set only for two or more threads; with one, both fields stay zero from cfg{}. They go into
    // config_, the copy passed to H264E_sizeof and H264E_init below.
    config_.pool = pool_;
    config_.run_jobs = h264e_thread_pool_run;
  }
  int stateBytes = 0, workBytes = 0;
  if (H264E_sizeof(&config_, &stateBytes, &workBytes) != H264E_STATUS_SUCCESS) {
    Release();
    return false;
  }
  state_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stateBytes), 1)));
  work_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(workBytes), 1)));
  if (!state_ || !work_ || H264E_init(state_.get(), &config_) != H264E_STATUS_SUCCESS) {
    Release();
    return false;
  }
  width_ = params.width;
  height_ = params.height;
  frameRate_ = fps;
  maxKbps_ = params.maxKbps;
  targetKbps_ = params.maxKbps;
  speed_ = SpeedForComplexity(params.complexity);
  recordingMode_ = params.recordingMode != 0;
  // The new state holds no picture to predict from, so the first one must be a key picture
  // whatever flags the caller passes.
  forceKey_ = true;
  parity_ = 0;
  storedSlot_[0] = storedSlot_[1] = 0;
  longTerm0_ = longTerm1_ = false;
  initialised_ = true;
  return true;
}

bool H264Encoder::SetRates(unsigned targetKbps, unsigned frameRate, unsigned fixedQp) {
  KIT_CHECK_THREAD(thread_);
  if (!initialised_ || targetKbps == 0 || frameRate == 0) return false;
  // maxKbps_ is a hard cap, even when it is 0. The refusal of 0 fps above keeps the division in
  // Encode valid.
  targetKbps_ = std::min(targetKbps, maxKbps_);
  frameRate_ = frameRate;
  fixedQp_ = fixedQp;
  return true;
}

// Slot 0 stands for the last picture, slots 1 and 2 for long-term frames 0 and 1; as a reference
// -1 means an IDR, as a store it means not kept. The no-reference bits are tried in the order
// last, golden, alternate. kEncodeNoRefLast alone, for instance, predicts from slot 1 and stores
// in slot 2. The force bits are not read here; Encode uses them only to label the picture.
bool H264Encoder::ChooseSlots(int flags) {
  H264E_frame_control& fc = control_;
  fc.frame_kind = H264E_FRAME_EXPLICIT;
  if (flags & kEncodeKeyFrame) {
    fc.ref_slot = -1;
    fc.store_slot = 1;
    longTerm0_ = true;
    longTerm1_ = false;
    if (recordingMode_) {
      fc.frame_kind = H264E_FRAME_IDR_LT;
      fc.store_slot = 0;
    }
    parity_ = 0;
    storedSlot_[0] = storedSlot_[1] = fc.store_slot;
    return false;
  }
  if (!(flags & kEncodeNoRefLast)) {
    fc.ref_slot = 0;
    fc.store_slot = 0;
  } else if (!(flags & kEncodeNoRefGolden)) {
    fc.ref_slot = 1;
    if (flags & kEncodeNoUpdateAltRef) {
      fc.store_slot = 0;
    } else {
      fc.store_slot = 2;
      longTerm1_ = true;
    }
  } else if ((flags & kEncodeNoRefAltRef) || !longTerm1_) {
    // Nothing left to predict from: an IDR kept as long-term frame 0.
    fc.ref_slot = -1;
    fc.store_slot = 1;
    longTerm1_ = false;
  } else {
    fc.ref_slot = 2;
    fc.store_slot = (flags & kEncodeNoUpdateGolden) ? 0 : 1;
  }
  // Recording mode predicts from slot 0 whatever the flags chose, and returns before the temporal
  // layers, so none of its pictures carries the temporal flag.
  if (recordingMode_) {
    fc.frame_kind = H264E_FRAME_P;
    fc.ref_slot = 0;
    return false;
  }
  if (fc.ref_slot != 0) {
    // A picture with an explicit reference restarts the layer pattern, and the next ordinary one
    // predicts from the slot stored here.
    parity_ = 0;
    storedSlot_[0] = storedSlot_[1] = fc.store_slot;
    return false;
  }
  // Two temporal layers: every other picture predicts from the last kept
  // one and is not kept itself.
  ++parity_;
  // After a key picture stored in slot 1, the ordinary pictures go: reference 1, not kept;
  // reference 1, stored in 0; reference 0, not kept; reference 0, stored in 0. The -1 put in
  // storedSlot_[1] is never used as a reference, since the even picture that follows resets it to
  // 0.
  if (parity_ & 1) {
    fc.ref_slot = storedSlot_[1];
    fc.store_slot = -1;
    storedSlot_[1] = -1;
    return true;
  }
  fc.ref_slot = storedSlot_[0];
  fc.store_slot = 0;
  storedSlot_[0] = storedSlot_[1] = 0;
  return false;
}

int H264Encoder::Encode(int flags, VideoFrame& frame) {
  KIT_CHECK_THREAD(thread_);
  if (!initialised_) return kEncodeNothing;
  // The reconstruction is written into the frame's planes as well.
  if (!HoldsI420(frame, width_, height_)) return kEncodeNothing;
  const auto started = std::chrono::steady_clock::now();
  // Replaces all the caller's flags, so a forced first picture is never reported as golden.
  if (forceKey_) flags = kEncodeKeyFrame;
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  H264E_picture pic{};
  pic.yuv[0] = frame.Buffer();
  pic.yuv[1] = frame.Buffer() + w * h;
  pic.yuv[2] = frame.Buffer() + w * h + (w / 2) * (h / 2);
  pic.stride[0] = w;
  pic.stride[1] = pic.stride[2] = w / 2;

  // control_ outlives the call, so speed and QP range are set afresh each time; otherwise the
  // recording speed or a pinned QP would carry over to later pictures.
  control_.speed = speed_;
  control_.qp_min = kQpMin;
  control_.qp_max = kQpMax;
  const bool temporal = ChooseSlots(flags);
  const bool idr = (control_.frame_kind == H264E_FRAME_EXPLICIT && control_.ref_slot < 0) ||
                   control_.frame_kind == H264E_FRAME_IDR_LT;
  const uint64_t fps = frameRate_;
  if (idr) {
    // An IDR gets its own budget, independent of targetKbps_: 3750 bytes from 10 fps upwards, and
    // more below, such as 7500 at 5 fps. Other pictures share the target evenly: 600 kbps at 30
    // fps gives 2500 bytes.
    const uint64_t kbps = std::max<uint64_t>(300, fps * 300 / 10);
    control_.target_bytes = ClampedBytes(kbps * 1000 / 8 / fps);
  } else {
    control_.target_bytes = ClampedBytes(static_cast<uint64_t>(targetKbps_) * 1000 / 8 / fps);
  }
  if (recordingMode_) control_.speed = kRecordingSpeed;
  if (fixedQp_) control_.qp_min = control_.qp_max = static_cast<int32_t>(fixedQp_);

  const uint8_t* out = nullptr;
  int size = 0;
  if (H264E_encode(state_.get(), work_.get(), &control_, &pic, &out, &size) != H264E_STATUS_SUCCESS || size <= 0)
    return kEncodeNothing;
  // Cleared only after a picture came out, so a failed first attempt leaves the next one forced to
  // key as well.
  forceKey_ = false;

  EncodedFramePrms prms;
  prms.width = width_;
  prms.height = height_;
  prms.timeStamp = frame.TimeStamp();
  if (control_.ref_slot < 0 || control_.frame_kind == H264E_FRAME_IDR_LT) {
    prms.frameType = kVideoFrameKey;
  } else if (flags & (kEncodeForceGolden | kEncodeForceAltRef)) {
    prms.frameType = kVideoFrameRecovery;
  } else {
    prms.frameType = kVideoFrameDelta;
  }
  prms.temporalFlag = temporal ? 1 : 0;
  prms.rotation = EncodedRotation(frame);
  prms.golden = (flags & kEncodeForceGolden) ? 1 : 0;
  prms.encodeDurationMs = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  observer_.VideoEncoder_FrameReady(prms, const_cast<uint8_t*>(out), static_cast<unsigned>(size), nullptr);
  return kEncodeDelivered;
}

}  // namespace webrtc
