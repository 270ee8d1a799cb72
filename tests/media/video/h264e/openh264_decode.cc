// Decodes an Annex B stream with libopenh264's decoder and writes the
// pictures as raw I420: the second, independent decoder the encoder's
// reconstruction is held against. Access units are split where a slice
// with first_mb_in_slice 0, a prefix unit or a parameter set begins (a
// scalable layer's slices and the subset SPS belong to the unit before).
//
// usage: openh264_decode in.264 out.yuv [svc]
//   svc: the stream is scalable; the decoder gives the layer it decodes
#include <wels/codec_api.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "h264_nal/h264d_find_nal.h"

namespace {

// The decoder's warnings, each once, for the record of what it refuses.
std::set<std::string> g_warnings;
void Trace(void*, int level, const char* message) {
  if (level <= WELS_LOG_WARNING) {
    const char* text = std::strstr(message, "Warning:");
    g_warnings.insert(text ? text : message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) return 2;
  std::vector<uint8_t> data;
  for (int c; (c = std::fgetc(in)) != EOF;) data.push_back(static_cast<uint8_t>(c));
  std::fclose(in);

  ISVCDecoder* dec = nullptr;
  if (WelsCreateDecoder(&dec) != 0 || !dec) return 3;
  SDecodingParam param = {};
  param.sVideoProperty.eVideoBsType = argc == 4 ? VIDEO_BITSTREAM_SVC : VIDEO_BITSTREAM_AVC;
  param.eEcActiveIdc = ERROR_CON_DISABLE;
  int level = WELS_LOG_WARNING;
  WelsTraceCallback trace = Trace;
  dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &level);
  dec->SetOption(DECODER_OPTION_TRACE_CALLBACK, reinterpret_cast<void*>(&trace));
  if (dec->Initialize(&param) != 0) return 3;

  int frames = 0, errors = 0;
  auto decode = [&](const uint8_t* p, int n) {
    uint8_t* planes[3] = {};
    SBufferInfo info = {};
    if (dec->DecodeFrameNoDelay(p, n, planes, &info) != 0) errors++;
    if (info.iBufferStatus != 1) return;
    const int w = info.UsrData.sSystemBuffer.iWidth, h = info.UsrData.sSystemBuffer.iHeight;
    for (int c = 0; c < 3; c++) {
      const int pw = c ? (w + 1) / 2 : w, ph = c ? (h + 1) / 2 : h;
      const int stride = info.UsrData.sSystemBuffer.iStride[c ? 1 : 0];
      for (int y = 0; y < ph; y++) std::fwrite(info.pDst[c] + y * stride, 1, pw, out);
    }
    frames++;
  };

  const uint8_t* p = data.data();
  const uint8_t* end = p + data.size();
  const uint8_t* au = nullptr;  // start code of the access unit being gathered
  bool after_params = false;
  while (p < end) {
    size_t size = 0;
    const uint8_t* nal = find_nal_unit(p, static_cast<size_t>(end - p), &size);
    if (!size) break;
    const uint8_t* sc = nal;
    while (sc > p && sc[-1] <= 1) sc--;  // back over the start code
    const int type = nal[0] & 31;
    const bool params = type == 7 || type == 8 || type == 15;
    bool starts = false;
    if (params || type == 14) starts = !after_params;
    else if (type == 1 || type == 5) starts = size > 1 && (nal[1] & 0x80) && !after_params;
    if (starts && au) decode(au, static_cast<int>(sc - au));
    if (starts || !au) au = sc;
    // a prefix unit belongs with the slice after it
    after_params = params || type == 14;
    p = nal + size;
  }
  if (au) decode(au, static_cast<int>(end - au));
  std::fclose(out);
  dec->Uninitialize();
  WelsDestroyDecoder(dec);
  std::printf("openh264: %d pictures, %d errors\n", frames, errors);
  for (const std::string& w : g_warnings) std::printf("openh264 says: %s\n", w.c_str());
  return errors ? 1 : 0;
}
