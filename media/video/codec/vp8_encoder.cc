/*
 * Encodes I420 pictures to VP8 through libvpx and passes each to the observer as one contiguous
 * buffer with a fragmentation header. InitVideoEncoder builds a complete codec in a local object
 * and installs it only when libvpx has accepted everything. Encode points the libvpx image at the
 * caller's planes, stamps the picture from a process-wide clock, then gathers the packets into
 * output_, which is reused from picture to picture. SetRates may be called before every picture,
 * as it reaches libvpx only when the target changed or was not yet accepted.
 */
#include "codec/vp8_encoder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <atomic>

namespace webrtc {
namespace {

// The libvpx control numbers the configuration relies on.
static_assert(VP8E_SET_CPUUSED == 13, "libvpx control numbers moved");
static_assert(VP8E_SET_NOISE_SENSITIVITY == 15, "libvpx control numbers moved");
static_assert(VP8E_SET_STATIC_THRESHOLD == 17, "libvpx control numbers moved");
static_assert(VP8E_SET_MAX_INTRA_BITRATE_PCT == 26, "libvpx control numbers moved");

constexpr unsigned kTimeBase = 90000;
constexpr unsigned kStaticThreshold = 800;
constexpr unsigned kNoiseSensitivity = 2;

// Pairs an engine flag with its libvpx counterpart; the bit positions differ, so flags must pass
// through VpxFlags and cannot be handed over as they are.
struct FlagBit {
  int bit;
  long vpx;
};
constexpr FlagBit kFlagBits[] = {
    {kEncodeKeyFrame, VPX_EFLAG_FORCE_KF},        {kEncodeForceGolden, VP8_EFLAG_FORCE_GF},
    {kEncodeForceAltRef, VP8_EFLAG_FORCE_ARF},    {kEncodeNoRefLast, VP8_EFLAG_NO_REF_LAST},
    {kEncodeNoRefGolden, VP8_EFLAG_NO_REF_GF},    {kEncodeNoRefAltRef, VP8_EFLAG_NO_REF_ARF},
    {kEncodeNoUpdateLast, VP8_EFLAG_NO_UPD_LAST}, {kEncodeNoUpdateGolden, VP8_EFLAG_NO_UPD_GF},
    {kEncodeNoUpdateAltRef, VP8_EFLAG_NO_UPD_ARF},
};

// One presentation clock for every VP8 encoder of the process.
std::atomic<uint64_t> g_pts{0};

}  // namespace

// Owns the two libvpx objects. Each flag is set only once its object exists, so an early return
// from InitVideoEncoder destroys just what was made.
struct VP8Encoder::Codec {
  vpx_codec_ctx_t ctx{};
  vpx_codec_enc_cfg_t cfg{};
  vpx_image_t image{};
  bool ctxLive = false;
  bool imageLive = false;
  ~Codec() {
    if (ctxLive) vpx_codec_destroy(&ctx);
    if (imageLive) vpx_img_free(&image);
  }
};

VP8Encoder::VP8Encoder(VideoEncoderObserver& observer) : observer_(observer) {}

VP8Encoder::~VP8Encoder() = default;

void VP8Encoder::Release() {
  codec_.reset();
  initialised_ = false;
}

// Bits without an entry in kFlagBits are dropped. kEncodeKeyFrame | kEncodeNoRefLast, for
// instance, becomes VPX_EFLAG_FORCE_KF | VP8_EFLAG_NO_REF_LAST.
long VP8Encoder::VpxFlags(int flags) {
  long out = 0;
  for (const FlagBit& f : kFlagBits) {
    if (flags & f.bit) out |= f.vpx;
  }
  return out;
}

bool VP8Encoder::InitVideoEncoder(const VideoEncoderParams& params, unsigned resetCount) {
  KIT_CHECK_THREAD(thread_);
  Release();
  // A zero frame rate would divide the presentation step by zero.
  if (params.width == 0 || params.height == 0 || params.frameRate == 0) return false;
  auto codec = std::make_unique<Codec>();
  if (!vpx_img_alloc(&codec->image, VPX_IMG_FMT_I420, params.width, params.height, 1)) return false;
  codec->imageLive = true;

  vpx_codec_enc_cfg_t& cfg = codec->cfg;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return false;
  cfg.g_threads = 1;
  cfg.g_w = params.width;
  cfg.g_h = params.height;
  cfg.g_timebase.num = 1;
  // Presentation times and durations in Encode count in these units of 1/90000 second.
  cfg.g_timebase.den = kTimeBase;
  cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  cfg.g_pass = VPX_RC_ONE_PASS;
  // Without lag, the packets read after a vpx_codec_encode call belong to the picture just passed
  // in. Encode relies on this when it copies timestamp and rotation from that frame.
  cfg.g_lag_in_frames = 0;
  cfg.rc_dropframe_thresh = 0;
  // The coded size must stay the initialised one, which Encode reports for each picture.
  cfg.rc_resize_allowed = 0;
  cfg.rc_end_usage = VPX_CBR;
  cfg.rc_target_bitrate = params.maxKbps;
  cfg.rc_min_quantizer = 8;
  cfg.rc_max_quantizer = 56;
  cfg.rc_undershoot_pct = 100;
  cfg.rc_overshoot_pct = 15;
  cfg.rc_buf_sz = 1000;
  cfg.rc_buf_initial_sz = 500;
  cfg.rc_buf_optimal_sz = 600;
  cfg.kf_mode = VPX_KF_DISABLED;
  speed_ = params.complexity;

  if (vpx_codec_enc_init(&codec->ctx, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return false;
  codec->ctxLive = true;
  // The old library's extra control (0x10003) does not exist for VP8 in the
  // libvpx we build with, which refuses it: it is left out.
  if (vpx_codec_control(&codec->ctx, VP8E_SET_STATIC_THRESHOLD, kStaticThreshold) != VPX_CODEC_OK ||
      vpx_codec_control(&codec->ctx, VP8E_SET_CPUUSED, speed_) != VPX_CODEC_OK ||
      vpx_codec_control(&codec->ctx, VP8E_SET_NOISE_SENSITIVITY, kNoiseSensitivity) != VPX_CODEC_OK ||
      vpx_codec_control(&codec->ctx, VP8E_SET_MAX_INTRA_BITRATE_PCT, kMaxIntraBitratePct) != VPX_CODEC_OK) {
    return false;
  }
  maxKbps_ = params.maxKbps;
  targetKbps_ = params.maxKbps;
  frameRate_ = params.frameRate;
  codec_ = std::move(codec);
  initialised_ = true;
  // Makes the first SetRates hand its target to libvpx even when it equals the maxKbps already
  // configured.
  ratesApplied_ = false;
  return true;
}

bool VP8Encoder::SetRates(unsigned targetKbps, unsigned frameRate, unsigned fixedQp) {
  KIT_CHECK_THREAD(thread_);
  if (!initialised_ || codec_->ctx.err != VPX_CODEC_OK || frameRate == 0) return false;
  // A maximum of 0 means no cap: a target of 800 becomes 500 under a maximum of 500 and stays 800
  // under 0.
  targetKbps_ = (maxKbps_ != 0 && maxKbps_ < targetKbps) ? maxKbps_ : targetKbps;
  // Stored before the early return below, because Encode derives each picture's duration from it;
  // a new frame rate alone needs no new libvpx configuration.
  frameRate_ = frameRate;
  // The caller sets the rates before every picture; libvpx re-plans its rate
  // control (and touches its buffers) on every configuration, so an
  // unchanged target is not handed in again.
  if (codec_->cfg.rc_target_bitrate == targetKbps_ && ratesApplied_) return true;
  codec_->cfg.rc_target_bitrate = targetKbps_;
  // After a refusal ratesApplied_ stays false, so the next call tries again although cfg already
  // holds the same target.
  ratesApplied_ = vpx_codec_enc_config_set(&codec_->ctx, &codec_->cfg) == VPX_CODEC_OK;
  return ratesApplied_;
}

int VP8Encoder::Encode(int flags, VideoFrame& frame) {
  KIT_CHECK_THREAD(thread_);
  if (!initialised_) return kEncodeNothing;
  vpx_image_t& img = codec_->image;
  // The image descriptor doubles as the record of the initialised size.
  const uint32_t w = img.d_w, h = img.d_h;
  if (!HoldsI420(frame, w, h)) return kEncodeNothing;
  // Chroma sizes round up, so odd sizes work: 321x241 has chroma planes of 161x121, and the V
  // plane starts right after the cw * ch bytes of U.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // The picture is not copied; libvpx reads the caller's buffer. Overwriting the plane pointers
  // does not disturb vpx_img_free, which releases the image's separate img_data pointer.
  img.planes[VPX_PLANE_Y] = frame.Buffer();
  img.planes[VPX_PLANE_U] = frame.Buffer() + w * h;
  img.planes[VPX_PLANE_V] = frame.Buffer() + w * h + cw * ch;
  img.stride[VPX_PLANE_Y] = static_cast<int>(w);
  img.stride[VPX_PLANE_U] = static_cast<int>(cw);
  img.stride[VPX_PLANE_V] = static_cast<int>(cw);

  const unsigned long duration = kTimeBase / frameRate_;
  // fetch_add returns the time before the step, so encoders on different threads get distinct
  // times and each sees its own increase. At 30 fps the step is 3000. A failed encode uses up its
  // step too.
  const uint64_t pts = g_pts.fetch_add(duration);
  if (vpx_codec_encode(&codec_->ctx, &img, static_cast<vpx_codec_pts_t>(pts), duration, VpxFlags(flags),
                       VPX_DL_REALTIME) != VPX_CODEC_OK) {
    return kEncodeNothing;
  }

  // Measure every packet first so the output buffer grows once.
  size_t total = 0;
  unsigned packets = 0;
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_->ctx, &iter)) {
    if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) {
      total += pkt->data.frame.sz;
      ++packets;
    }
  }
  if (total == 0) return kEncodeNothing;
  // Grows with 15 percent to spare and never shrinks: a 10000-byte picture makes room for 11500.
  // The buffer can thus be longer than the picture, so the observer is given offset as the length.
  if (output_.size() < total) output_.resize(total + total * 15 / 100);

  // Room for the first partition plus the token partitions: 2 when tokenPartitions_ is 0.
  const uint16_t maxFragments = static_cast<uint16_t>((1u << tokenPartitions_) + 1);
  fragmentation_.VerifyAndAllocateFragmentationHeader(maxFragments);
  uint16_t fragments = 0;
  size_t offset = 0;
  vpx_codec_frame_flags_t pictureFlags = 0;
  // A null iterator starts the same packet list again; the packets stay valid until the next
  // libvpx call that encodes.
  iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_->ctx, &iter)) {
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const size_t size = pkt->data.frame.sz;
    // With room for 2 fragments, packets of 100, 200 and 50 bytes give offsets 0 and 100 and
    // lengths 100 and 250. This works because the bytes are copied back to back.
    if (fragments == maxFragments) {
      // More packets than partitions: the extra ones join the last fragment.
      fragmentation_.fragmentationLength[fragments - 1] += static_cast<uint32_t>(size);
    } else {
      fragmentation_.fragmentationOffset[fragments] = static_cast<uint32_t>(offset);
      fragmentation_.fragmentationLength[fragments] = static_cast<uint32_t>(size);
      ++fragments;
    }
    std::copy_n(static_cast<const uint8_t*>(pkt->data.frame.buf), size, output_.data() + offset);
    offset += size;
    pictureFlags |= pkt->data.frame.flags;
  }
  fragmentation_.fragmentationVectorSize = fragments;

  EncodedFramePrms prms;
  prms.width = w;
  prms.height = h;
  prms.timeStamp = frame.TimeStamp();
  // Taken from what libvpx produced and not from the request, since it codes a key picture unasked
  // at the start of a stream.
  if (pictureFlags & VPX_FRAME_IS_KEY) {
    prms.frameType = kVideoFrameKey;
  } else if (flags & (kEncodeForceGolden | kEncodeForceAltRef)) {
    prms.frameType = kVideoFrameRecovery;
  } else {
    prms.frameType = kVideoFrameDelta;
  }
  prms.temporalFlag = (pictureFlags & VPX_FRAME_IS_DROPPABLE) ? 1 : 0;
  prms.rotation = EncodedRotation(frame);
  prms.golden = (flags & kEncodeForceGolden) ? 1 : 0;
  observer_.VideoEncoder_FrameReady(prms, output_.data(), static_cast<unsigned>(offset), &fragmentation_);
  return kEncodeDelivered;
}

}  // namespace webrtc
