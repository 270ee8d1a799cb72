// The reference encoder of the H.264 encoder benchmark, in its
// real-time camera mode at a bit rate (baseline, CAVLC, one spatial and one
// temporal layer, no frame skipping, so every picture can be compared).
//
// usage: openh264_encode WxH FPS KBPS in.yuv out.264 [threads]
#include <wels/codec_api.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Encodes raw I420 pictures one at a time and writes the resulting NAL units to the output file.
// All parameters go in before InitializeExt. The picture descriptor points into a single buffer
// that each fread refills, so a picture is encoded before the next is read. Exit code 2 means bad
// arguments or files, 3 encoder setup, 4 encoding, 5 writing.
int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: openh264_encode WxH FPS KBPS in.yuv out.264 [threads]\n");
    return 2;
  }
  int w = 0, h = 0;
  if (std::sscanf(argv[1], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return 2;
  const int fps = std::atoi(argv[2]), kbps = std::atoi(argv[3]);
  const int threads = argc > 6 ? std::atoi(argv[6]) : 1;
  FILE* in = std::fopen(argv[4], "rb");
  FILE* out = std::fopen(argv[5], "wb");
  if (!in || !out) return 2;

  ISVCEncoder* enc = nullptr;
  if (WelsCreateSVCEncoder(&enc) != 0 || !enc) return 3;
  SEncParamExt p;
  // Defaults come first, since this call fills the whole struct and would wipe settings made
  // earlier.
  enc->GetDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = w;
  p.iPicHeight = h;
  p.fMaxFrameRate = static_cast<float>(fps);
  p.iTargetBitrate = kbps * 1000;
  p.iRCMode = RC_BITRATE_MODE;
  p.bEnableFrameSkip = false;
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  p.iEntropyCodingModeFlag = 0;
  p.iMultipleThreadIdc = static_cast<unsigned short>(threads);
  p.sSpatialLayers[0].iVideoWidth = w;
  p.sSpatialLayers[0].iVideoHeight = h;
  p.sSpatialLayers[0].fFrameRate = static_cast<float>(fps);
  p.sSpatialLayers[0].iSpatialBitrate = kbps * 1000;
  p.sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
  // Threads share a picture by slices, so 4 threads get 4 slices.
  if (threads > 1) {
    p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = static_cast<unsigned>(threads);
  }
  if (enc->InitializeExt(&p) != 0) return 3;

  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2);
  SSourcePicture pic = {};
  pic.iColorFormat = videoFormatI420;
  pic.iPicWidth = w;
  pic.iPicHeight = h;
  pic.iStride[0] = w;
  pic.iStride[1] = pic.iStride[2] = w / 2;
  pic.pData[0] = frame.data();
  // At 640x480, U starts at 307200 and V at 384000 of 460800 bytes.
  pic.pData[1] = frame.data() + w * h;
  pic.pData[2] = frame.data() + w * h * 5 / 4;
  int n = 0;
  // A partial frame at the end of the input is dropped.
  while (std::fread(frame.data(), 1, frame.size(), in) == frame.size()) {
    // Milliseconds: multiplying before dividing keeps rounding from adding up, so 30 fps gives 0,
    // 33, 66, 100.
    pic.uiTimeStamp = static_cast<long long>(n++) * 1000 / fps;
    SFrameBSInfo info = {};
    if (enc->EncodeFrame(&pic, &info) != cmResultSuccess) return 4;
    if (info.eFrameType == videoFrameTypeSkip) continue;
    for (int l = 0; l < info.iLayerNum; l++) {
      const SLayerBSInfo& layer = info.sLayerInfo[l];
      int size = 0;
      for (int i = 0; i < layer.iNalCount; i++) size += layer.pNalLengthInByte[i];
      if (std::fwrite(layer.pBsBuf, 1, static_cast<size_t>(size), out) != static_cast<size_t>(size)) return 5;
    }
  }
  enc->Uninitialize();
  WelsDestroySVCEncoder(enc);
  std::fclose(in);
  // Closing flushes buffered bytes, so a write error may first appear here.
  return std::fclose(out) == 0 ? 0 : 5;
}
