// The anchor of the frame benchmark: what drawing a mask frame costs at the least on this GL, written straight
// against GL 3.2 core: three plane uploads, one full-screen quad converting them to RGB into a render texture,
// glReadPixels of it and libyuv's ABGRToI420 back into the frame. With a look-up table the same quad also looks
// each channel up in it (the colour filter's table layout: 256 RGBA texels, texel v holding the new value of v in
// each channel), the least a colour-filtered frame costs.
#ifndef BENCH_MASK_RENDER_RAW_GL_FRAME_H_
#define BENCH_MASK_RENDER_RAW_GL_FRAME_H_

#include <cstdint>
#include <vector>

class RawGlFrame {
 public:
  // On a thread whose GL 3.2 core context is current.
  bool Init(int width, int height, const uint8_t* table = nullptr);
  // Draws the I420 frame through GL and writes the result back into it.
  void Draw(std::vector<uint8_t>& i420);

 private:
  int width_ = 0, height_ = 0;
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, fbo_ = 0, target_ = 0, planes_[3] = {0, 0, 0}, table_ = 0;
  std::vector<uint8_t> rgba_;
};

#endif  // BENCH_MASK_RENDER_RAW_GL_FRAME_H_
