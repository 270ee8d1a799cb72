// Codes raw I420 pictures with the engine's H.264 encoder and writes the
// Annex B stream, the encoder's own reconstruction (raw I420, cropped to the
// picture size) and one line per NAL unit found again by the start-code
// scanner, so that scripts can hold the stream against outside decoders.
//
// usage: h264e_encode WxH in.yuv out.264 recon.yuv [options]   (recon "-": none)
//   --qp N            fixed quantiser (qp_min = qp_max = N)
//   --qp-range A:B    quantiser range for the rate control
//   --target N        target_bytes per frame (default 4000)
//   --speed N         0..10 (default 8)
//   --idr-period N    (default 0)
//   --kinds a,b,...   frame kind per frame, the last one repeating (default 0)
//   --slots r:s,...   ref_slot:store_slot per frame for kind 99
//   --long-term N     long_term_count
//   --max-slice N     max_slice_bytes
//   --vbv N           vbv_bytes; --fill-underflow; --allow-overflow; --mb-rc;
//                     --denoise
//   --frames N        at most N frames
//   --raw-cap N       bitstream budget in bytes (to exercise the space guard)
//   --threads N       slice threads (1..4) on the encoder's worker pool
//   --layers 2        two-layer stream; --ilp: inter-layer prediction
//   --base-recon F    with two layers: the base layer's reconstruction
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "h264_nal/h264d_find_nal.h"
#include "h264e/h264e.h"
#include "h264e/h264e_internal.h"
#include "h264e/h264e_threads.h"

namespace {

std::vector<int> ParseList(const char* s) {
  std::vector<int> v;
  while (*s) {
    v.push_back(std::atoi(s));
    const char* c = std::strchr(s, ',');
    if (!c) break;
    s = c + 1;
  }
  return v;
}

const char kUsage[] = "usage: h264e_encode WxH in.yuv out.264 recon.yuv [options]   (recon \"-\": none)\n"
                      "  [--qp N] [--qp-range A:B] [--target N] [--speed N] [--idr-period N] [--kinds a,b,...]\n"
                      "  [--slots r:s,...] [--long-term N] [--max-slice N] [--vbv N] [--fill-underflow]\n"
                      "  [--allow-overflow] [--mb-rc] [--denoise] [--frames N] [--raw-cap N] [--threads N]\n"
                      "  [--layers 2 [--ilp] [--base-recon F]]\n";

int Fail(const char* what) {
  std::fprintf(stderr, "h264e_encode: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 5) return Fail("usage: h264e_encode WxH in.yuv out.264 recon.yuv [options]");
  H264E_config cfg = {};
  if (std::sscanf(argv[1], "%dx%d", &cfg.width, &cfg.height) != 2) return Fail("bad size");
  cfg.layer_count = 1;
  cfg.thread_count = 1;
  cfg.pad_to_mb = (cfg.width % 16 || cfg.height % 16) ? 1 : 0;
  H264E_frame_control fc = {};
  fc.speed = 8;
  fc.target_bytes = 4000;
  fc.qp_min = 10;
  fc.qp_max = 51;
  std::vector<int> kinds = {0};
  std::vector<int> slots;
  int max_frames = 1 << 30;
  long long raw_cap = 0;  // tests: squeeze the bitstream budget
  const char* base_recon_name = nullptr;
  for (int i = 5; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--qp") fc.qp_min = fc.qp_max = std::atoi(next());
    else if (a == "--qp-range") std::sscanf(next(), "%d:%d", &fc.qp_min, &fc.qp_max);
    else if (a == "--target") fc.target_bytes = std::atoi(next());
    else if (a == "--speed") fc.speed = std::atoi(next());
    else if (a == "--idr-period") cfg.idr_period = std::atoi(next());
    else if (a == "--kinds") kinds = ParseList(next());
    else if (a == "--slots") {
      const char* s = next();
      while (*s) {
        int r = 0, st = 0;
        if (std::sscanf(s, "%d:%d", &r, &st) != 2) return Fail("bad --slots");
        slots.push_back(r);
        slots.push_back(st);
        const char* c = std::strchr(s, ',');
        if (!c) break;
        s = c + 1;
      }
    } else if (a == "--long-term") cfg.long_term_count = std::atoi(next());
    else if (a == "--max-slice") fc.max_slice_bytes = std::atoi(next());
    else if (a == "--vbv") cfg.vbv_bytes = std::atoi(next());
    else if (a == "--fill-underflow") cfg.vbv_fill_underflow = 1;
    else if (a == "--allow-overflow") cfg.vbv_allow_overflow = 1;
    else if (a == "--mb-rc") cfg.mb_rate_control = 1;
    else if (a == "--denoise") cfg.temporal_denoise = 1;
    else if (a == "--frames") max_frames = std::atoi(next());
    else if (a == "--raw-cap") raw_cap = std::atoll(next());
    else if (a == "--threads") cfg.thread_count = std::atoi(next());
    else if (a == "--layers") cfg.layer_count = std::atoi(next());
    else if (a == "--ilp") cfg.inter_layer_prediction = 1;
    else if (a == "--base-recon") base_recon_name = next();
    else return Fail(("unknown option " + a).c_str());
  }

  h264e_worker_t* pool = nullptr;
  if (cfg.thread_count >= 2) {
    pool = h264e_thread_pool_init(cfg.thread_count);
    if (!pool) return Fail("no worker pool");
    cfg.pool = pool;
    cfg.run_jobs = h264e_thread_pool_run;
  }
  int state_bytes = 0, work_bytes = 0;
  int rc = H264E_sizeof(&cfg, &state_bytes, &work_bytes);
  if (rc) {
    std::fprintf(stderr, "h264e_encode: H264E_sizeof refused the configuration: %d\n", rc);
    return 3;
  }
  // Zero-filled as the engine allocates them: pages no slice touches (the
  // slice-thread areas of a one-thread stream) are never faulted in.
  std::unique_ptr<uint8_t, decltype(&std::free)> state(static_cast<uint8_t*>(std::calloc(state_bytes, 1)), &std::free),
      work(static_cast<uint8_t*>(std::calloc(work_bytes, 1)), &std::free);
  if (!state || !work) return Fail("out of memory");
  if (H264E_init(state.get(), &cfg)) return Fail("H264E_init failed");
  // The state record sits at the first 16-byte boundary of the block.
  auto* st = reinterpret_cast<h264e_state_t*>((reinterpret_cast<uintptr_t>(state.get()) + 15) & ~uintptr_t{15});
  st->raw_cap = raw_cap;

  FILE* in = std::fopen(argv[2], "rb");
  FILE* out = std::fopen(argv[3], "wb");
  const bool want_rec = std::strcmp(argv[4], "-") != 0;
  FILE* rec = want_rec ? std::fopen(argv[4], "wb") : nullptr;
  if (!in || !out || (want_rec && !rec)) return Fail("cannot open a file");
  FILE* base_rec = base_recon_name ? std::fopen(base_recon_name, "wb") : nullptr;
  if (base_recon_name && !base_rec) return Fail("cannot open the base reconstruction file");
  const int w = cfg.width, h = cfg.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> frame(w * h + 2 * cw * ch);
  for (int n = 0; n < max_frames && std::fread(frame.data(), 1, frame.size(), in) == frame.size(); n++) {
    H264E_picture pic = {{frame.data(), frame.data() + w * h, frame.data() + w * h + cw * ch}, {w, cw, cw}};
    fc.frame_kind = kinds[n < (int)kinds.size() ? n : kinds.size() - 1];
    if (!slots.empty()) {
      size_t k = 2 * (size_t)n < slots.size() ? 2 * (size_t)n : slots.size() - 2;
      fc.ref_slot = slots[k];
      fc.store_slot = slots[k + 1];
    }
    const uint8_t* coded = nullptr;
    int size = 0;
    rc = H264E_encode(state.get(), work.get(), &fc, &pic, &coded, &size);
    if (rc) {
      std::printf("frame %d status %d\n", n, rc);
      continue;
    }
    std::fwrite(coded, 1, size, out);
    // The units again, as the packetiser will find them.
    const uint8_t* p = coded;
    const uint8_t* end = coded + size;
    size_t unit = 0;
    while (p < end) {
      const uint8_t* nal = find_nal_unit(p, static_cast<size_t>(end - p), &unit);
      if (!unit) break;
      std::printf("frame %d nal %d bytes %zu\n", n, nal[0] & 31, unit);
      p = nal + unit;
    }
    H264E_picture r;
    h264e_reconstruction(state.get(), &pic, &r);
    for (int c = 0; c < 3 && rec; c++) {
      int pw = c ? cw : w, ph = c ? ch : h;
      for (int y = 0; y < ph; y++) std::fwrite(r.yuv[c] + (size_t)y * r.stride[c], 1, pw, rec);
    }
    int bw = 0, bh = 0;
    if (base_rec && h264e_base_reconstruction(state.get(), &r, &bw, &bh)) {
      for (int c = 0; c < 3; c++) {
        int pw = c ? bw / 2 : bw, ph = c ? bh / 2 : bh;
        for (int y = 0; y < ph; y++) std::fwrite(r.yuv[c] + (size_t)y * r.stride[c], 1, pw, base_rec);
      }
    }
  }
  std::fclose(in);
  std::fclose(out);
  if (rec) std::fclose(rec);
  if (base_rec) std::fclose(base_rec);
  h264e_thread_pool_close(pool, cfg.thread_count);
  return 0;
}
