// Timing of a channel render's paint work for the benchmark script, run by
// the window probe plug-in on a thread where the element's context is
// current (no window draws on it meanwhile):
//  - "paint": one peer's I420 video (new every paint), its avatar, status
//    image and glow placed by a channel render and drawn by the window's
//    drawing streams, beside plain GLES2 calls drawing the same pictures at
//    the same places (uploads, two programs, blending), both ending in
//    glFinish;
//  - "window": a render window's paint of four peers' 640x360 I420 video
//    (each new every paint) in a 2x2 grid, every stream placed by the
//    window's render items, beside plain GLES2 calls uploading and drawing
//    the same four frames in the same quads;
//  - "fade": the fade pass over a 32-bit frame beside libyuv's
//    ARGBAttenuate of the same frame (ns per pixel).
// Batches of the two sides alternate and each side's figure is its median.
#include "channel_bench.h"

#include <GLES2/gl2.h>
#include <libyuv.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "bench/pairs/pairs.h"
#include "stream_table_module.h"
#include "window/render/channel_render.h"
#include "window/render/video_render_stream_gl2.h"
#include "window/render/window_render.h"

namespace channel_bench {

namespace {

using nlohmann::json;
using webrtc::VideoFrame;

// Both programs share this vertex stage. Quad supplies two floats for p, and GL fills in z = 0 and
// w = 1, so positions reach the rasteriser as plain clip coordinates.
const char kVertex[] =
    "attribute vec4 p; attribute vec2 t; varying vec2 v;\n"
    "void main() { gl_Position = p; v = t; }\n";
// Limited-range YUV to RGB: 0.0627 is 16/255 and 0.502 is 128/255, so luma 16 gives 0 and luma 235
// gives (0.9216 - 0.0627) * 1.164, about 1. Each plane is a luminance texture, so its value is
// read from .r.
const char kI420[] =
    "precision mediump float; uniform sampler2D y, u, w; varying vec2 v;\n"
    "void main() {\n"
    "  vec3 c = vec3(texture2D(y, v).r, texture2D(u, v).r, texture2D(w, v).r) - vec3(0.0627, 0.502, 0.502);\n"
    "  gl_FragColor = vec4(dot(c, vec3(1.164, 0.0, 1.596)), dot(c, vec3(1.164, -0.392, -0.813)),\n"
    "                      dot(c, vec3(1.164, 2.017, 0.0)), 1.0);\n"
    "}\n";
// The sampler is called y here too, which is the name the paint anchor looks up when it draws the
// still pictures.
const char kRgba[] =
    "precision mediump float; uniform sampler2D y; varying vec2 v;\n"
    "void main() { gl_FragColor = texture2D(y, v); }\n";

GLuint Program(const char* fragment) {
  auto shader = [](GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint p = glCreateProgram();
  glAttachShader(p, shader(GL_VERTEX_SHADER, kVertex));
  glAttachShader(p, shader(GL_FRAGMENT_SHADER, fragment));
  // Quad feeds positions to attribute 0 and texture coordinates to attribute 1 in either program.
  // Bindings take effect at the next link, so they have to come before glLinkProgram.
  glBindAttribLocation(p, 0, "p");
  glBindAttribLocation(p, 1, "t");
  glLinkProgram(p);
  return p;
}

// Creates a texture and leaves it bound on the active unit. GLES2 wants the internal format equal
// to the pixel format, hence format twice. With the default unpack alignment of 4, luminance rows
// must be a multiple of 4 bytes wide, as 1280, 640 and 320 are.
GLuint Texture(GLenum format, int w, int h, const void* pixels) {
  GLuint t;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // The default minification filter expects mipmaps, and none are built here; without a plain
  // filter the texture would be incomplete and sample as black. Clamping is likewise required in
  // GLES2 for sizes that are not powers of two, such as 1280x720.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
  return t;
}

// Takes a rectangle in fractions of the view with y growing downwards and maps it to clip space,
// where y grows upwards. The left half {x0 0, x1 0.5, y0 0, y1 1} becomes x from -1 to 0 and y
// from 1 down to -1. The first texture row lands on the top edge.
void Quad(const webrtc::rectF& r) {
  const GLfloat pos[] = {2 * r.x0 - 1, 1 - 2 * r.y0, 2 * r.x1 - 1, 1 - 2 * r.y0,
                         2 * r.x0 - 1, 1 - 2 * r.y1, 2 * r.x1 - 1, 1 - 2 * r.y1};
  static const GLfloat tex[] = {0, 0, 1, 0, 0, 1, 1, 1};
  // These are client-side arrays, so no buffer may be bound to GL_ARRAY_BUFFER; otherwise GL would
  // read the pointers as offsets into it. pos can live on the stack because glDrawArrays reads it
  // before returning.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, pos);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, tex);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Answers each placement query with a fixed half of the view and ignores the notifications. Fields
// of r that are not assigned keep what the caller passed in.
class Observer : public webrtc::ChannelRenderObserver {
 public:
  void onChannelUpdated(const std::string&, unsigned, unsigned, unsigned, unsigned,
                        webrtc::VideoContent_Type) override {}
  // The video peer on the left, the one still connecting on the right.
  bool onChannelDraw(const std::string& peer, webrtc::zhrect& r, bool& scaled, float& pad) override {
    r.rect = peer == "a" ? webrtc::rectF{0.0f, 0.5f, 0.0f, 1.0f} : webrtc::rectF{0.5f, 1.0f, 0.0f, 1.0f};
    r.z = 100;
    r.hovered = false;
    scaled = false;
    pad = 0.0f;
    return true;
  }
  void onChannelHaveFrames(const std::string&, bool) override {}
  void onUpdateRenderFlags(const std::string&, const webrtc::RenderFlags&) override {}
};

void Solid(VideoFrame& f, unsigned w, unsigned h, uint32_t pixel) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, pixel);
  f.SetType(webrtc::kVideoARGB);
  f.SetVideoData(w * h * 4, reinterpret_cast<const uint8_t*>(pixels.data()));
  f.SetWidth(w);
  f.SetHeight(h);
}

// The window's frame callbacks, kept so that the benchmark can feed them.
class Callbacks : public webrtc::RenderWindowObserver {
 public:
  // Keeps one callback per peer; registering the same peer again replaces the earlier entry. The
  // pointers are borrowed, not owned.
  void RegisterRenderFrameCallback(const std::string& peer, webrtc::ViEFrameCallback* cb) override {
    callbacks[peer] = cb;
  }
  void DeregisterRenderFrameCallback(const std::string& peer, webrtc::ViEFrameCallback*) override {
    callbacks.erase(peer);
  }
  std::map<std::string, webrtc::ViEFrameCallback*> callbacks;
};

// Fills a frame with a full-size luma plane followed by two quarter-size chroma planes: 640x360
// takes 230400 + 57600 + 57600 = 345600 bytes. Width and height should be even for that layout to
// hold. The seed shifts the byte pattern, so frames with different seeds have different contents.
void I420(VideoFrame& f, unsigned w, unsigned h, uint8_t seed) {
  f.SetType(webrtc::kVideoI420);
  f.VerifyAndAllocate(w * h * 3 / 2);
  f.SetLength(w * h * 3 / 2);
  for (uint32_t i = 0; i < f.Length(); ++i) f.Buffer()[i] = static_cast<uint8_t>(i * 7 + seed);
  f.SetWidth(w);
  f.SetHeight(h);
}

// Calibrates one call count and uses it for both sides, then divides each median by calls times
// pair.ops, so figures are per operation. A ratio below 1 means our side took less time than the
// anchor.
json Figures(const bench_pairs::BenchPair& pair, unsigned rounds) {
  const unsigned calls = bench_pairs::Calibrate(pair);
  std::vector<double> ours, anchor;
  for (unsigned round = 0; round < rounds; ++round) {
    // Which side goes first changes with each round, so slow drift, such as the clock speed of the
    // machine changing, does not keep falling on the same side.
    if (round % 2) {
      ours.push_back(bench_pairs::TimeBatch(pair.ours, calls));
      anchor.push_back(bench_pairs::TimeBatch(pair.anchor, calls));
    } else {
      anchor.push_back(bench_pairs::TimeBatch(pair.anchor, calls));
      ours.push_back(bench_pairs::TimeBatch(pair.ours, calls));
    }
  }
  const double o = bench_pairs::Median(ours) / (static_cast<double>(calls) * pair.ops);
  const double a = bench_pairs::Median(anchor) / (static_cast<double>(calls) * pair.ops);
  return {{"name", pair.name}, {"ours_ns", o}, {"anchor_ns", a}, {"anchor", pair.anchorName}, {"ratio", o / a}};
}

}  // namespace

// Needs the GLES2 context current from start to end, since GL objects are created, drawn and
// deleted throughout. The result is an array with one entry per benchmark: paint, window, and the
// fade at two sizes.
json Run(const json& request, unsigned viewWidth, unsigned viewHeight) {
  const unsigned rounds = request.value("rounds", 11u);
  const unsigned W = viewWidth, H = viewHeight;
  json results = json::array();
  talk_base::FakeClock clock(1000 * talk_base::kNumNanosecsPerMillisec);
  // Replaces the process-wide clock with a local one, so time moves only when the code advances
  // it. The previous clock has to be put back before this function returns.
  talk_base::ClockInterface* previous = talk_base::SetClockForTesting(&clock);

  // The settings: a 160 x 160 avatar box with centred items, a status
  // image, the glow radius.
  auto raw = std::make_unique<voip2::WindowSettings>();
  std::memset(raw.get(), 0, sizeof(*raw));
  std::vector<uint32_t> statusPixels(200 * 40, 0xFF3080C0u);
  voip2::Bitmap statusImage{statusPixels.data(), 200, 40, statusPixels.size() * 4};
  // The other image slots stay null from the memset, so a status has a picture only if it selects
  // slot 6.
  raw->themes[0].images[6] = &statusImage;
  raw->themes[0].avatarWidth = raw->themes[0].avatarHeight = 160;
  raw->layoutFlags = 0x2 | 0x10;
  raw->glowRadius = 60;
  const voip2::WindowSettingsInternal settings(*raw);

  // Peer "a" shows its video; peer "b", whose video is expected but not yet
  // there, its avatar, status image and glow.
  webrtc::StreamTableModule module;
  Observer observer;
  webrtc::ChannelRender peer(module, "a", settings, observer);
  peer.StartVideoRender();
  peer.SetChannelStatus(webrtc::ChannelStatus(7), true, true, true);
  // No frame is delivered to this peer, and its video stream is left out of the list built below;
  // just its avatar, status and glow streams are painted.
  webrtc::ChannelRender channel(module, "b", settings, observer);
  channel.StartVideoRender();
  channel.SetChannelStatus(webrtc::ChannelStatus(7), true, true, false);
  VideoFrame avatar;
  Solid(avatar, 256, 256, 0xFF40A060u);
  channel.SetImageAvatar(avatar, 0);
  const unsigned char glowColour[4] = {255, 255, 200, 255};
  channel.SetStatusGlowEffect(glowColour, 60, 0.002);
  VideoFrame video(webrtc::kVideoI420);
  const unsigned fw = 1280, fh = 720;
  video.VerifyAndAllocate(fw * fh * 3 / 2);
  video.SetLength(fw * fh * 3 / 2);
  for (uint32_t i = 0; i < video.Length(); ++i) video.Buffer()[i] = static_cast<uint8_t>(i * 7);
  video.SetWidth(fw);
  video.SetHeight(fh);
  {
    // The delivery gets a copy, so video keeps its bytes whatever happens to the argument; both
    // sides go on reading it. Without a first delivery the channel would have no frames and its
    // flags would not ask for the video.
    VideoFrame first;
    first.CopyFrame(video);
    peer.DeliverVideoFrameI420(first);
  }

  // frame is borrowed: it points at video or at the last picture in the module's slot, and both
  // must outlive the stream. Each stream owns its own drawer, so a still uploaded once can be
  // drawn again on later paints.
  struct Stream {
    unsigned id;
    const VideoFrame* frame;
    webrtc::VideoRenderFeedback::renderUpdateOut placement;
    std::unique_ptr<webrtc::GL2_Render> render;
  };
  struct Item {
    webrtc::ChannelRender* channel;
    Stream stream;
  };
  std::vector<Item> streams;
  streams.push_back({&peer, {peer.videoStreamId(), &video, {}, std::make_unique<webrtc::GL2_Render>()}});
  for (auto s : {webrtc::ChannelRender::kAvatar0, webrtc::ChannelRender::kStatus, webrtc::ChannelRender::kGlow}) {
    // A sub-stream exists once its picture has been set, which is why the status, avatar and glow
    // calls come before this loop. Missing ones are skipped.
    auto* slot = module.stream(channel.subStreamId(s));
    if (slot)
      streams.push_back({&channel, {channel.subStreamId(s), &slot->last, {}, std::make_unique<webrtc::GL2_Render>()}});
  }
  glViewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
  bool first = true;
  VideoFrame scratchA, scratchB;
  // Points into streams, which must not grow from here on. It is refilled by each paint and
  // becomes invalid when streams is cleared.
  std::vector<const Stream*> order;
  bench_pairs::BenchPair paint;
  paint.name = "paint: video, avatar, status, glow";
  paint.ops = 1;
  paint.anchorName = "plain GLES2 draw of the same pictures";
  paint.ours = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    order.clear();
    for (Item& item : streams) {
      Stream& s = item.stream;
      bool useB = false;
      // Called for its cost, as a real paint would call it. The scratch frames and useB are
      // ignored, and the stream's own frame is drawn.
      item.channel->OnDrawingFrameDataUpdate(static_cast<int>(s.id), scratchA, scratchB, useB);
      std::vector<webrtc::VideoRenderFeedback::renderUpdateOut> out;
      item.channel->OnDrawingFramePositionsUpdate(
          static_cast<int>(s.id), {W, H, s.frame->Width(), s.frame->Height(), 0}, out);
      s.placement = out[0];
      if (s.placement.visible) order.push_back(&s);
    }
    // A larger z lies further back, so descending order paints back to front: the unit test's
    // video at 107 goes down before its avatar at 103. The stable sort keeps list order for equal
    // z.
    std::stable_sort(order.begin(), order.end(),
                     [](const Stream* a, const Stream* b) { return a->placement.z > b->placement.z; });
    // The video is passed as new on every paint, the still pictures on the first paint only.
    for (const Stream* s : order)
      s->render->DrawImage(nullptr, *s->frame, s->frame == &video || first, s->placement, static_cast<float>(W),
                           static_cast<float>(H));
    first = false;
    // Waits for the GPU, so the batch time covers the drawing itself and not just the queuing of
    // commands.
    glFinish();
  };
  // The anchor draws what the channel render placed, with its own GL.
  paint.ours();
  const GLuint i420 = Program(kI420), rgba = Program(kRgba);
  // Plane offsets for 1280x720: luma starts at 0, the first chroma plane at 921600 and the second
  // at 921600 * 5 / 4 = 1152000.
  GLuint planes[3] = {Texture(GL_LUMINANCE, fw, fh, video.Buffer()),
                      Texture(GL_LUMINANCE, fw / 2, fh / 2, video.Buffer() + fw * fh),
                      Texture(GL_LUMINANCE, fw / 2, fh / 2, video.Buffer() + fw * fh * 5 / 4)};
  std::vector<std::pair<GLuint, webrtc::rectF>> stills;
  webrtc::rectF videoRect;
  // Stills are collected in back-to-front order, so the anchor blends them in the same stacking.
  // They are uploaded here, outside the timing, as our side's stills were.
  for (const Stream* s : order) {
    if (s->frame == &video) {
      videoRect = s->placement.rect;
      continue;
    }
    stills.push_back({Texture(GL_RGBA, static_cast<int>(s->frame->Width()), static_cast<int>(s->frame->Height()),
                              s->frame->Buffer()),
                      s->placement.rect});
  }
  paint.anchor = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(i420);
    const char* names[3] = {"y", "u", "w"};
    const int sizes[3][2] = {{static_cast<int>(fw), static_cast<int>(fh)},
                             {static_cast<int>(fw / 2), static_cast<int>(fh / 2)},
                             {static_cast<int>(fw / 2), static_cast<int>(fh / 2)}};
    const uint8_t* data[3] = {video.Buffer(), video.Buffer() + fw * fh, video.Buffer() + fw * fh * 5 / 4};
    for (int k = 0; k < 3; ++k) {
      glActiveTexture(GL_TEXTURE0 + k);
      glBindTexture(GL_TEXTURE_2D, planes[k]);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sizes[k][0], sizes[k][1], GL_LUMINANCE, GL_UNSIGNED_BYTE, data[k]);
      glUniform1i(glGetUniformLocation(i420, names[k]), k);
    }
    Quad(videoRect);
    glUseProgram(rgba);
    // The plane loop leaves unit 2 active. Without this reset the stills would be bound there
    // while the sampler reads unit 0.
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(rgba, "y"), 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const auto& still : stills) {
      glBindTexture(GL_TEXTURE_2D, still.first);
      Quad(still.second);
    }
    glDisable(GL_BLEND);
    glFinish();
  };
  json figures = Figures(paint, rounds);
  figures["streams_drawn"] = order.size();
  results.push_back(figures);
  glDeleteTextures(3, planes);
  for (const auto& still : stills) glDeleteTextures(1, &still.first);
  glDeleteProgram(i420);
  glDeleteProgram(rgba);
  // A program still in use is only marked by glDeleteProgram; unbinding it lets GL free it.
  glUseProgram(0);
  streams.clear();  // drawing streams go while the context is current

  // A render window with four peers, each new frame drawn every paint.
  {
    auto* tableModule = new webrtc::StreamTableModule();
    // Declared before the window, which holds a reference to it, so that it outlives the window.
    Callbacks callbacks;
    std::unique_ptr<webrtc::RenderWindow> window(webrtc::RenderWindow::CreateRenderWindow(
        std::make_unique<webrtc::RenderFactory>(*tableModule), nullptr, callbacks, settings));
    const unsigned pw = 640, ph = 360;
    std::vector<std::unique_ptr<VideoFrame>> frames;
    for (const char* p : {"a", "b", "c", "d"}) {
      window->AddPeer(p, false);
      window->SetChannelStatus(p, webrtc::ChannelStatus(7), true, true, true);
      frames.push_back(std::make_unique<VideoFrame>());
      I420(*frames.back(), pw, ph, static_cast<uint8_t>(p[0]));
      VideoFrame copy;
      copy.CopyFrame(*frames.back());
      // Relies on AddPeer having registered a callback under this name; for an unknown peer
      // operator[] would insert a null pointer. As above, a copy is delivered so the anchor can
      // keep reading the original.
      callbacks.callbacks[p]->DeliverVideoFrameI420(copy);
    }
    struct Drawn {
      const VideoFrame* frame;
      webrtc::VideoRenderFeedback::renderUpdateOut placement;
      webrtc::GL2_Render* render;
    };
    // One drawer per stream id, made the first time the stream is painted and reused afterwards.
    std::map<unsigned, std::unique_ptr<webrtc::GL2_Render>> renders;
    std::vector<Drawn> drawn;
    bench_pairs::BenchPair four;
    four.name = "window: four 640x360 I420 peers";
    four.ops = 1;
    four.anchorName = "plain GLES2 upload and draw of the four";
    // As the render module paints: every stream with a frame, in id order,
    // placed by its item, drawn back to front.
    four.ours = [&] {
      glClear(GL_COLOR_BUFFER_BIT);
      drawn.clear();
      for (auto& entry : tableModule->streams) {
        auto& slot = *entry.second;
        // A stream without a picture or without a paint callback has nothing to place.
        if (slot.last.Length() == 0 || !slot.feedback) continue;
        std::vector<webrtc::VideoRenderFeedback::renderUpdateOut> out;
        slot.feedback->OnDrawingFramePositionsUpdate(
            static_cast<int>(entry.first), {W, H, slot.last.Width(), slot.last.Height(), 0}, out);
        auto& render = renders[entry.first];
        if (!render) render = std::make_unique<webrtc::GL2_Render>();
        for (const auto& placement : out)
          if (placement.visible) drawn.push_back({&slot.last, placement, render.get()});
      }
      std::stable_sort(drawn.begin(), drawn.end(),
                       [](const Drawn& a, const Drawn& b) { return a.placement.z > b.placement.z; });
      for (const Drawn& d : drawn)
        d.render->DrawImage(nullptr, *d.frame, true, d.placement, static_cast<float>(W), static_cast<float>(H));
      glFinish();
    };
    // Run once untimed: it creates the drawers and fills drawn, from which the anchor's quads are
    // taken.
    four.ours();
    std::vector<webrtc::rectF> quads;
    // Quads follow the sorted paint order and are matched to frames by index. All four frames are
    // 640x360, so the upload work is the same whichever quad a frame goes to.
    for (const Drawn& d : drawn) quads.push_back(d.placement.rect);
    const GLuint program = Program(kI420);
    std::vector<std::array<GLuint, 3>> textures;
    for (size_t k = 0; k < frames.size(); ++k) {
      const uint8_t* y = frames[k]->Buffer();
      textures.push_back({Texture(GL_LUMINANCE, pw, ph, y), Texture(GL_LUMINANCE, pw / 2, ph / 2, y + pw * ph),
                          Texture(GL_LUMINANCE, pw / 2, ph / 2, y + pw * ph * 5 / 4)});
    }
    four.anchor = [&] {
      glClear(GL_COLOR_BUFFER_BIT);
      glUseProgram(program);
      const char* names[3] = {"y", "u", "w"};
      for (size_t k = 0; k < frames.size() && k < quads.size(); ++k) {
        const uint8_t* y = frames[k]->Buffer();
        const uint8_t* data[3] = {y, y + pw * ph, y + pw * ph * 5 / 4};
        for (int i = 0; i < 3; ++i) {
          glActiveTexture(GL_TEXTURE0 + i);
          glBindTexture(GL_TEXTURE_2D, textures[k][i]);
          // Plane 0 is uploaded at 640x360, planes 1 and 2 at 320x180.
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, i ? pw / 2 : pw, i ? ph / 2 : ph, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                          data[i]);
          glUniform1i(glGetUniformLocation(program, names[i]), i);
        }
        Quad(quads[k]);
      }
      glFinish();
    };
    json figures = Figures(four, rounds);
    figures["streams_drawn"] = drawn.size();
    results.push_back(figures);
    for (auto& t : textures) glDeleteTextures(3, t.data());
    glDeleteProgram(program);
    glUseProgram(0);
    // The drawers go while the context is still current. The entries in drawn point at them, so
    // its size is read earlier.
    renders.clear();
    window.reset();
  }

  // The fade pass: avatar 5 fading in, its alpha different on every call.
  for (unsigned size : {640u, 1280u}) {
    const unsigned fwide = size, fhigh = size * 9 / 16;
    VideoFrame in, out;
    Solid(in, fwide, fhigh, 0xC0804020u);
    // Overwrites the solid colour, so alpha and colour vary from pixel to pixel; Solid is used
    // here for the type, size and allocation.
    for (uint32_t i = 0; i < in.Length(); ++i) in.Buffer()[i] = static_cast<uint8_t>(i * 13);
    // The length is in milliseconds. At 4000 ms per call the fade would need 250,000 calls to end;
    // once ended, the call would find no fade and return without touching a pixel, which would
    // spoil the figure.
    channel.FadeIn(5, 1000000000u);
    std::vector<uint8_t> dst(in.Length());
    bench_pairs::BenchPair fade;
    fade.name = "fade pass " + std::to_string(fwide) + "x" + std::to_string(fhigh) + " (per pixel)";
    // One operation is one pixel: 640x360 gives 230400, so the figures come out in nanoseconds per
    // pixel.
    fade.ops = fwide * fhigh;
    fade.anchorName = "libyuv ARGBAttenuate";
    const int fadeId = static_cast<int>(channel.subStreamId(webrtc::ChannelRender::kAvatar5));
    fade.ours = [&] {
      clock.AdvanceTimeMillis(4000);
      bool useOut = false;
      channel.OnDrawingFrameDataUpdate(fadeId, in, out, useOut);
    };
    fade.anchor = [&] {
      // Writes to a separate buffer, so each call starts from the same input and the attenuation
      // does not build up. Strides are in bytes, four per pixel.
      libyuv::ARGBAttenuate(in.Buffer(), static_cast<int>(fwide * 4), dst.data(), static_cast<int>(fwide * 4),
                            static_cast<int>(fwide), static_cast<int>(fhigh));
    };
    results.push_back(Figures(fade, rounds));
  }
  channel.StopVideoRender();
  peer.StopVideoRender();
  // The fake clock is a local of this function; leaving it installed would leave the global clock
  // pointing at a dead object.
  talk_base::SetClockForTesting(previous);
  return results;
}

}  // namespace channel_bench
