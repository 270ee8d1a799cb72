// The one interface frames are handed on through: a peer's decoded frames
// to its call window, camera frames to the preview and to the encoder.
#ifndef MEDIA_VIDEO_FRAME_FRAME_CALLBACK_H_
#define MEDIA_VIDEO_FRAME_FRAME_CALLBACK_H_

#include "frame/video_frame.h"

namespace webrtc {

// The callee may take the frame's contents by swapping.
class ViEFrameCallback {
 public:
  virtual void DeliverVideoFrameI420(VideoFrame& frame) = 0;

 protected:
  virtual ~ViEFrameCallback() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_FRAME_FRAME_CALLBACK_H_
