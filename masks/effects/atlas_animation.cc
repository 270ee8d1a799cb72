/*
 * Turns an effect texture's JSON settings into what the renderer needs to draw and animate it.
 * ParseAtlasAnimation checks the grid and the atlas files, then has one of three builders turn
 * "fps", "timeline" or "timeline_ex" into frame keys, which MakeFrameAnimation hands to the
 * engine. For a frame index, CellOfFrame gives the atlas and UV rows, and CombineUV joins these
 * with the base transform. Technique and render order are worked out separately. The functions
 * share no mutable state; results leave through return values and out parameters.
 */
#include "effects/atlas_animation.h"

#include <cmath>
#include <cstdint>

#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/IO/FileSystem.h"

namespace mask {

using Rudi3R::JSONValue;
using Rudi3R::String;
using Rudi3R::Vector4;

namespace {

struct BlendSuffix {
  const char* mode;
  const char* suffix;
  bool unlit;  // the unlit family, unless the description asks for light
};

// With a texture and no light, "alpha" gives Techniques/DiffUnlitAlpha.xml; "add" gives
// Techniques/DiffAdd.xml whether lit or not.
const BlendSuffix kBlendSuffixes[] = {
    {"replace", "", true},      {"alpha", "Alpha", true},         {"add", "Add", false},
    {"addalpha", "AddAlpha", false}, {"multiply", "Multiply", false},
};

const char kEffectTechnique[] = "Techniques/TextureEffect.xml";
const char kBlendShader[] = "ComplexBlend";

// A description holds one face mask's animation: keys past this many frames
// would only let a broken or hostile package exhaust memory.
const int64_t kMaxFrames = 1 << 16;

// Numbers truncated toward zero, held to the int range; anything else 0.
int64_t TruncatedNumber(const JSONValue& value) {
  if (!value.IsNumber()) return 0;
  const double d = value.GetDouble();
  // NaN is the one value unequal to itself; it would slip past both range tests below into an
  // undefined cast.
  if (!(d == d)) return 0;
  // The bound lies just inside the 64-bit range, so the cast stays defined and callers still see a
  // value far past their own limits.
  if (d >= 9.0e18) return INT64_C(9000000000000000000);
  if (d <= -9.0e18) return -INT64_C(9000000000000000000);
  return static_cast<int64_t>(d);
}

// Converts to seconds, 40 becoming 0.04; a non-number gives its frame no time at all.
float Milliseconds(const JSONValue& value) { return value.IsNumber() ? value.GetFloat() / 1000.0f : 0.0f; }

// Pushes frames + 1 keys: the closing one repeats the last frame, so that frame gets its full
// time. At 25 fps, 3 frames give 0:0, 0.04:1, 0.08:2, 0.12:2. Multiplying by k keeps rounding
// errors from adding up.
bool FpsKeys(const JSONValue& fps, int frames, Rudi3R::Vector<FrameKey>& keys) {
  const double rate = fps.GetDouble();
  // Zero, negative and tiny rates fall back to 25 frames a second instead of dividing by nearly
  // nothing.
  const double frameTime = rate < 1e-6 ? 0.04 : 1.0 / rate;
  for (int k = 0; k <= frames; ++k)
    keys.Push(FrameKey{static_cast<float>(k * frameTime), k < frames ? k : frames - 1});
  return true;
}

bool TimelineKeys(const JSONValue& timeline, int frames, Rudi3R::Vector<FrameKey>& keys, String& error) {
  const unsigned n = timeline.Size();
  if (n == 0) {
    error = "Invalid timeline";
    return false;
  }
  float time = 0.0f;
  for (int k = 0; k <= frames; ++k) {
    const int value = k < frames ? k : frames - 1;
    keys.Push(FrameKey{time, value});
    // When there are fewer durations than frames, the last one repeats; surplus ones are ignored.
    // [100, 50] over 3 frames puts keys at 0, 0.1, 0.15 and a closing 0.2.
    time += Milliseconds(timeline[static_cast<unsigned>(value) < n ? value : n - 1]);
  }
  return true;
}

// An element is either a [frame, milliseconds] pair, which jumps, or a bare duration, which moves
// on one frame. [[2, 100], 50] gives 0:2, 0.1:3 and the closing 0.15:3.
bool TimelineExKeys(const JSONValue& timeline, int frames, Rudi3R::Vector<FrameKey>& keys, String& error) {
  if (timeline.Size() == 0) {
    error = "Invalid timeline_ex";
    return false;
  }
  float time = 0.0f;
  // Starts one before the first frame, so a leading bare duration shows frame 0.
  int64_t frame = -1;
  for (unsigned i = 0; i < timeline.Size(); ++i) {
    const JSONValue& item = timeline[i];
    float duration = 0.0f;
    if (item.IsArray() && item.Size() == 2) {
      frame = TruncatedNumber(item[0]);
      duration = Milliseconds(item[1]);
    } else if (item.IsNumber()) {
      ++frame;
      duration = Milliseconds(item);
    } else {
      error = "Invalid timeline_ex array element";
      return false;
    }
    // Checked on every element, before the narrowing to int; negative frames are refused here too.
    if (frame < 0 || frame >= frames) {
      error = "Invalid timeline_ex: too big frame number";
      return false;
    }
    keys.Push(FrameKey{time, static_cast<int>(frame)});
    time += duration;
  }
  keys.Push(FrameKey{time, static_cast<int>(frame)});
  return true;
}

}  // namespace

TechniqueChoice ChooseTechnique(const String& blendMode, bool texturePresent, bool lit, const String& shader,
                                const String& psDefines, bool useAlphaMask, bool useAlphaTexture) {
  TechniqueChoice choice{String(), shader, psDefines};
  if (!blendMode.Empty()) {
    const BlendSuffix* known = nullptr;
    for (const BlendSuffix& row : kBlendSuffixes)
      if (blendMode == row.mode) known = &row;
    if (known) {
      choice.technique = String("Techniques/") + (texturePresent ? "Diff" : "NoTexture") +
                         (known->unlit && !lit ? "Unlit" : "") + known->suffix + ".xml";
    } else {
      choice.technique = kEffectTechnique;
      if (choice.shader.Empty()) choice.shader = kBlendShader;
      // The mode is pasted in as written: "screen" adds BLEND_FN=BF_screen. The leading space
      // separates it from defines already there.
      choice.psDefines += " BLEND_FN=BF_" + blendMode;
      if (useAlphaMask) choice.psDefines += " ALPHA_MASK";
      if (useAlphaTexture) choice.psDefines += " ALPHA_TEXTURE";
    }
  }
  // Comes last so that a given shader overrides even a known mode's technique file, and also
  // applies when the mode is empty.
  if (!choice.shader.Empty()) choice.technique = kEffectTechnique;
  return choice;
}

unsigned RenderOrderFor(const JSONValue& value) {
  int64_t order = TruncatedNumber(value);
  if (order < -100) order = -100;
  if (order > 100) order = 100;
  // Results are 0 or 28 to 228. An explicit 0, a fraction such as 0.5 and a non-number all give 0.
  return order == 0 ? 0u : static_cast<unsigned>(128 + order);
}

String AtlasFileName(const String& firstAtlas, int index) {
  String path, name, extension;
  Rudi3R::SplitPath(firstAtlas, path, name, extension, false);
  // For "a/b.png" and index 1 this is "a/b1.png".
  return path + name + String(index) + extension;
}

// Fields of out are filled as the checks proceed, so after a false return it may be partly
// written.
bool ParseAtlasAnimation(const JSONValue& animation, const String& firstAtlas,
                         const std::function<bool(const String&)>& atlasExists, AtlasAnimationDesc& out,
                         String& error) {
  if (!animation.IsObject()) {
    error = "Invalid animation description";
    return false;
  }
  const int64_t rows = TruncatedNumber(animation.Get("rows"));
  const int64_t cols = TruncatedNumber(animation.Get("cols"));
  int64_t frames = TruncatedNumber(animation.Get("frames"));
  int64_t count = TruncatedNumber(animation.Get("num_atlas_files"));
  out.playOnce = animation.Get("type").GetString() == "once";
  out.triggerStart = animation.Get("trigger_start").GetString();
  out.triggerStop = animation.Get("trigger_stop").GetString();
  // Negative sizes would make negative cells and frame indices past every
  // atlas; they are as unusable as missing ones.
  if (rows <= 0 || cols <= 0) {
    error = "Atlas dimensions not specified ('rows' and 'cols')";
    return false;
  }
  if (count < 1) count = 1;
  // The single limits must come before the product: with each factor at most 65536, it cannot
  // overflow 64 bits.
  if (rows > kMaxFrames || cols > kMaxFrames || count > kMaxFrames || rows * cols * count > kMaxFrames ||
      frames > kMaxFrames) {
    error = Rudi3R::ToString("Atlas animation too large (at most %i frames)", static_cast<int>(kMaxFrames));
    return false;
  }
  out.rows = static_cast<int>(rows);
  out.cols = static_cast<int>(cols);
  out.atlasFiles.Clear();
  // Atlas 0 is taken as given; atlasExists is asked only about the numbered ones.
  out.atlasFiles.Push(firstAtlas);
  for (int i = 1; i < count; ++i) {
    const String name = AtlasFileName(firstAtlas, i);
    if (!atlasExists(name)) {
      error = "Failed to load atlas file '" + name + "'";
      return false;
    }
    out.atlasFiles.Push(name);
  }
  const int64_t cells = rows * cols * count;
  if (frames < 1) frames = cells;
  if (frames > cells) {
    error = Rudi3R::ToString("Too many frames (%i) for %irows X %icols X %ifiles atlas", static_cast<int>(frames),
                             out.rows, out.cols, static_cast<int>(count));
    return false;
  }
  out.frames = static_cast<int>(frames);
  out.keys.Clear();
  // The first key of the right type wins, in this order; one of the wrong type is passed over.
  if (animation.Get("fps").IsNumber()) return FpsKeys(animation.Get("fps"), out.frames, out.keys);
  if (animation.Get("timeline").IsArray()) return TimelineKeys(animation.Get("timeline"), out.frames, out.keys, error);
  if (animation.Get("timeline_ex").IsArray())
    return TimelineExKeys(animation.Get("timeline_ex"), out.frames, out.keys, error);
  error = "fps or timeline must be specified for animation";
  return false;
}

// With 2 rows, 4 columns and 2 atlases, frame 13 is atlas 1, cell 5: column 1, row 1, so u is
// (0.25, 0, 0, 0.25) and v is (0, 0.5, 0, 0.5). An unusable grid yields the whole of atlas 0.
AtlasCell CellOfFrame(int frame, int rows, int cols, int atlasCount) {
  AtlasCell cell;
  if (rows <= 0 || cols <= 0) return cell;
  const int cells = rows * cols;
  cell.atlas = frame / cells;
  if (cell.atlas < 0 || cell.atlas >= atlasCount) {
    cell.invalidAtlas = cell.atlas;
    cell.atlas = 0;
  }
  int f = frame % cells;
  // C++ remainders keep the sign of the frame; this wraps -1 to the last cell.
  if (f < 0) f += cells;
  const double column = f % cols;
  const double row = f / cols;
  cell.u = Vector4(static_cast<float>(1.0 / cols), 0.0f, 0.0f, static_cast<float>(column / cols));
  cell.v = Vector4(0.0f, static_cast<float>(1.0 / rows), 0.0f, static_cast<float>(row / rows));
  return cell;
}

void CombineUV(bool mirror, const Vector4& a, const Vector4& b, const Vector4& u, const Vector4& v, Vector4& outU,
               Vector4& outV) {
  // Substitutes the base rows into the cell rows, so the cell's scale also applies to the base
  // offset. outU is written before outV reads a, b and v, so it must not alias them.
  outU = Vector4(u.x_ * a.x_ + u.y_ * b.x_, u.x_ * a.y_ + u.y_ * b.y_, 0.0f, u.x_ * a.w_ + u.y_ * b.w_ + u.w_);
  outV = Vector4(v.x_ * a.x_ + v.y_ * b.x_, v.x_ * a.y_ + v.y_ * b.y_, 0.0f, v.x_ * a.w_ + v.y_ * b.w_ + v.w_);
  if (mirror) {
    // Replaces x by 1 - x, and the offset must take the old scale before its sign turns. Scale
    // 0.25 with offset 0.25 becomes -0.25 with 0.5, covering the same span backwards.
    outU.w_ += outU.x_;
    outU.x_ = -outU.x_;
  }
}

Rudi3R::SharedPtr<Rudi3R::ValueAnimation> MakeFrameAnimation(Rudi3R::Context* context,
                                                             const Rudi3R::Vector<FrameKey>& keys) {
  Rudi3R::SharedPtr<Rudi3R::ValueAnimation> animation(new Rudi3R::ValueAnimation(context));
  animation->SetValueType(Rudi3R::VAR_INT);
  // A value blended between two frame indices would name an unrelated cell.
  animation->SetInterpolationMethod(Rudi3R::IM_NONE);
  for (const FrameKey& key : keys) animation->SetKeyFrame(key.time, Rudi3R::Variant(key.frame));
  return animation;
}

}  // namespace mask
