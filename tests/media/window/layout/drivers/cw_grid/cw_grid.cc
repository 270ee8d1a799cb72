// Lays out viewports with one of the call window's grids and prints the
// rectangles as JSON (fractions of the area, x0 x1 y0 y1, in viewport order);
// optionally draws them into a PNG of the area's size for a reviewer.
//
//   cw_grid --type uniform|square|packed|line --area WxH
//           [--aspects a,b,c | --count N [--aspect a]]
//           [--gap G] [--gap-y G] [--aspect-override a] [--reverse-tail] [--row-major-edges]
//           [--max-area A] [--reverse] [--vertical] [--png out.png]
//
// Exits 1 with a message on bad arguments.
#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/layout/viewport_grid.h"

namespace {

using webrtc::rectF;
using webrtc::Viewport;

// Values that mean "not given": width 0 makes ParseArgs fail, a negative gapY is replaced by gapX,
// and an empty png skips the drawing. The remaining defaults go to the grid calls as they stand.
struct Options {
  std::string type = "uniform";
  unsigned width = 0, height = 0;
  std::vector<float> aspects;
  float gapX = 0.0f, gapY = -1.0f;
  float aspect = 0.0f;
  bool reverseTail = false, rowMajorEdges = false;
  float maxArea = 1e30f;
  bool reverse = false, vertical = false;
  std::string png;
};

// Writes to stderr so that stdout carries nothing but the JSON, and returns the exit code so that
// main can end with return Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "cw_grid: %s\n", message.c_str());
  return 1;
}

bool ParseFloat(const char* text, float& out) {
  char* end = nullptr;
  out = std::strtof(text, &end);
  // The whole text has to be one number: end == text rejects an empty string, the '\0' test
  // rejects "1.5x", and isfinite rejects "nan", "inf" and values such as 1e39 that overflow a
  // float.
  return end != text && *end == '\0' && std::isfinite(out);
}

bool ParseArea(const char* text, unsigned& w, unsigned& h) {
  // The upper limit also bounds DrawPng: 16384 x 16384 x 3 is 805306368 bytes, and that count
  // still fits the int arithmetic of the PNG writer's arguments.
  return std::sscanf(text, "%ux%u", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

bool ParseAspects(const char* text, std::vector<float>& out) {
  std::string s(text);
  size_t start = 0;
  // With <= rather than <, the empty item after a trailing comma is still visited, so "1,2," fails
  // in ParseFloat just as "1,,2" does.
  while (start <= s.size()) {
    const size_t comma = s.find(',', start);
    const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    float a;
    if (!ParseFloat(item.c_str(), a) || a <= 0.0f) return false;
    out.push_back(a);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Items are appended, so a repeated --aspects extends the list and the limit of 1000 holds for
  // the total.
  return !out.empty() && out.size() <= 1000;
}

bool ParseArgs(int argc, char** argv, Options& o, std::string& error) {
  unsigned count = 0;
  float countAspect = 16.0f / 9.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value it returns, so the loop doesn't read that value as an option. The
    // flags below must continue before this is called, or they would swallow the next argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--reverse-tail") { o.reverseTail = true; continue; }
    if (arg == "--row-major-edges") { o.rowMajorEdges = true; continue; }
    if (arg == "--reverse") { o.reverse = true; continue; }
    if (arg == "--vertical") { o.vertical = true; continue; }
    if (!(v = value())) { error = "missing value after " + arg; return false; }
    bool ok = true;
    if (arg == "--type") o.type = v;
    else if (arg == "--area") ok = ParseArea(v, o.width, o.height);
    else if (arg == "--aspects") ok = ParseAspects(v, o.aspects);
    else if (arg == "--count") ok = std::sscanf(v, "%u", &count) == 1 && count <= 1000;
    else if (arg == "--aspect") ok = ParseFloat(v, countAspect) && countAspect > 0.0f;
    else if (arg == "--aspect-override") ok = ParseFloat(v, o.aspect);
    else if (arg == "--gap") ok = ParseFloat(v, o.gapX);
    else if (arg == "--gap-y") ok = ParseFloat(v, o.gapY);
    else if (arg == "--max-area") ok = ParseFloat(v, o.maxArea);
    else if (arg == "--png") o.png = v;
    else { error = "unknown option " + arg; return false; }
    if (!ok) { error = "bad value for " + arg + ": " + v; return false; }
  }
  // ParseArea refuses a zero width, so 0 here means that --area never appeared.
  if (o.width == 0) { error = "--area WxH is required"; return false; }
  // Resolved after the loop so that option order doesn't matter: --aspects wins over --count and
  // --aspect wherever they stand. With neither list nor count, no viewports are laid out.
  if (o.aspects.empty()) o.aspects.assign(count, countAspect);
  if (o.gapY < 0.0f) o.gapY = o.gapX;
  return true;
}

// Distinct colours so that neighbours can be told apart in the picture.
void Colour(size_t k, unsigned char rgb[3]) {
  static const unsigned char palette[][3] = {{230, 25, 75},  {60, 180, 75},  {255, 225, 25}, {0, 130, 200},
                                             {245, 130, 48}, {145, 30, 180}, {70, 240, 240}, {240, 50, 230},
                                             {210, 245, 60}, {250, 190, 212}};
  // The modulus must equal the number of palette rows; viewport 10 gets the colour of viewport 0
  // again.
  std::memcpy(rgb, palette[k % 10], 3);
}

bool DrawPng(const Options& o, const std::vector<rectF>& rects) {
  const unsigned W = o.width, H = o.height;
  std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3, 32);
  for (size_t k = 0; k < rects.size(); ++k) {
    const rectF& r = rects[k];
    // Clamping to 0..1 keeps the pixel indices inside the buffer. Ranges are half open, so two
    // rectangles sharing the edge 0.5 at W = 1001 both round it to 501: one ends at pixel 500, the
    // other starts at 501, with no gap or overlap.
    const long x0 = std::lround(std::fmax(r.x0, 0.0f) * W), x1 = std::lround(std::fmin(r.x1, 1.0f) * W);
    const long y0 = std::lround(std::fmax(r.y0, 0.0f) * H), y1 = std::lround(std::fmin(r.y1, 1.0f) * H);
    unsigned char c[3];
    Colour(k, c);
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) {
        // A one-pixel dark outline shows where each rectangle ends.
        const bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
        unsigned char* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
        for (int ch = 0; ch < 3; ++ch) p[ch] = edge ? c[ch] / 3 : c[ch];
      }
  }
  // Rows are packed without padding, so the stride is W * 3, matching the index computed above.
  // The writer returns 0 on failure.
  return stbi_write_png(o.png.c_str(), static_cast<int>(W), static_cast<int>(H), 3, rgb.data(),
                        static_cast<int>(W * 3)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseArgs(argc, argv, o, error)) return Fail(error);

  // Sized once, before any address is taken: views points into this vector, and growing it later
  // would leave those pointers dangling.
  std::vector<Viewport> viewports(o.aspects.size());
  std::vector<Viewport*> views;
  for (size_t k = 0; k < viewports.size(); ++k) {
    // The shape's aspect is all the grids read of a viewport.
    viewports[k].SetViewportAspectRatio(o.aspects[k]);
    viewports[k].SetViewportIdx(static_cast<unsigned>(k));
    views.push_back(&viewports[k]);
  }

  using Layout = std::function<void(std::vector<rectF>&)>;
  // The keys are the accepted --type values. The lambdas capture o and views by reference and run
  // only when called below; options a grid doesn't take, such as --gap with square or packed, are
  // silently ignored.
  const std::map<std::string, Layout> layouts = {
      {"uniform",
       [&](std::vector<rectF>& out) {
         webrtc::CreateGrid(o.width, o.height, views, o.aspect, out, o.reverseTail, o.rowMajorEdges, o.gapX, o.gapY);
       }},
      {"square", [&](std::vector<rectF>& out) { webrtc::CreateGridSquare(o.width, o.height, views, out); }},
      {"packed", [&](std::vector<rectF>& out) { webrtc::CreateGridAdvance(o.width, o.height, views, out); }},
      {"line",
       [&](std::vector<rectF>& out) {
         webrtc::CreateGridLine(o.width, o.height, views, out, o.maxArea, 0.0f, o.gapX, o.reverse, o.vertical);
       }},
  };
  const auto layout = layouts.find(o.type);
  if (layout == layouts.end()) return Fail("unknown grid type " + o.type);
  std::vector<rectF> rects;
  layout->second(rects);

  // The type can be printed without JSON escaping because it has already matched one of the map's
  // keys.
  std::printf("{\"type\":\"%s\",\"area\":[%u,%u],\"rects\":[", o.type.c_str(), o.width, o.height);
  for (size_t k = 0; k < rects.size(); ++k)
    std::printf("%s[%.7g,%.7g,%.7g,%.7g]", k ? "," : "", rects[k].x0, rects[k].x1, rects[k].y0, rects[k].y1);
  std::printf("]}\n");

  // The JSON is already printed by now, so a failed PNG write gives exit code 1 with complete
  // output on stdout.
  if (!o.png.empty() && !DrawPng(o, rects)) return Fail("cannot write " + o.png);
  return 0;
}
