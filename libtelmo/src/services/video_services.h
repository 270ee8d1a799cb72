// What the call engine uses of the video engine: the engine object, its
// observer, the device hot-plug monitor (both declared beneath, by the video
// engine and the platform's monitor) and the mask observer the engine
// implements. Creation goes through voip::EngineParts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/video_capture_defines.h"
#include "decoder/decoder_statistics.h"
#include "device_monitoring/device_monitoring.h"
#include "encoder/video_engine_observer.h"
#include "engine/video_engine.h"
#include "input/mask_services.h"

namespace webrtc {

// The video encoder's self-check, reported to the call statistics.
struct VideoEncoderStat {
  int32_t psnr_y = 0, psnr_u = 0, psnr_v = 0;
  int32_t avr_qp = 0;
  int32_t disordered_frames_cnt = 0;
  int32_t avr_ms = 0, max_ms = 0;
  int32_t num_frames = 0;
  int32_t frame_w = 0, frame_h = 0;
  int32_t reset_count = 0;
};

}  // namespace webrtc
