/*
 * Draws one window paint, either straight into the view or through a colour filter, a two-pass
 * blur and a final mix. SetPostRenderEffectParams parses text into pending_; DrawBegin copies it
 * to active_, brings the programs and surfaces into line with it and binds the target the streams
 * then draw into. DrawEnd runs the passes from the same active_ values, so the two calls have to
 * come as a pair around the streams' drawing. The parser and MakeBlurShaderSource work on text and
 * numbers alone, while whatever makes, uses or deletes GL names needs the window's context
 * current.
 */
#include "window/render/video_render_device_opengl_postfilter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(WINDOW_RENDER_EGL)
#include <EGL/egl.h>
#else
#include "platform/ppapi/gles2/gl2ppapi.h"
#endif
#include "window/render/opengl_utils.h"

namespace webrtc {

namespace {

VideoRenderDevice* MakeDevice() { return new VideoRenderDeviceOpenglPostfilter(); }
// The maker lives in a function-local static, so it is set up at the first call, whatever the
// order in which other globals are initialised.
VideoRenderDeviceMaker& DeviceMaker() {
  static VideoRenderDeviceMaker maker = &MakeDevice;
  return maker;
}

// ---- the effect string

int32_t ClampEffect(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }
// The lower bound keeps sigma away from 0, by which the Gaussian in MakeBlurShaderSource would
// divide.
int32_t ClampRadius(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 20)); }
// A value outside the list becomes 4, not its nearest neighbour: 3 and 32 both give 4. The result
// divides the window size in ReCreateRenderSurfacesIfNeeded, so it must not be 0.
int32_t PickDownsample(int64_t v) {
  return v == 1 || v == 2 || v == 4 || v == 8 || v == 16 ? static_cast<int32_t>(v) : 4;
}
int32_t AsIs(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// One row of the key table: the text key, the member it sets and the rule its value passes
// through. The rule takes 64 bits, so a number too large for the field is bounded before it is
// narrowed.
struct ParamKey {
  const char* name;
  int32_t PostFilterParams::*field;
  int32_t (*bound)(int64_t);
};
constexpr ParamKey kParamKeys[] = {
    {"effect", &PostFilterParams::effect, &ClampEffect},
    {"saturation", &PostFilterParams::saturation, &AsIs},
    {"gs_level", &PostFilterParams::gs_level, &AsIs},
    {"gs_alpha", &PostFilterParams::gs_alpha, &AsIs},
    {"blur_radius", &PostFilterParams::blur_radius, &ClampRadius},
    {"blur_downsample", &PostFilterParams::blur_downsample, &PickDownsample},
};

// A decimal integer after leading white space; false when there is none.
// Values past 64 bits saturate, and the key's bounds apply after that.
bool ReadInteger(const std::string& text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // A sign is consumed whichever it is; only '-' sets negative.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // A sign with no digit after it fails here as well, so "effect=-" leaves the effect as it was.
  // Text after the digits is ignored: "12.9" and "12px" both read as 12.
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  uint64_t magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(text[i] - '0'), uint64_t{1} << 62);
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// ---- shader sources

constexpr char kDefaultVS[] =
    "precision mediump float;\n"
    "attribute vec4 position;\n"
    "attribute vec4 inputTextureCoordinate;\n"
    "varying vec2 textureCoordinate;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  textureCoordinate = inputTextureCoordinate.xy;\n"
    "}\n";

constexpr char kPassthroughPS[] =
    "precision mediump float;\n"
    "varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(inputImageTexture, textureCoordinate);\n"
    "}\n";

constexpr char kColorFilterPS[] =
    "precision mediump float;\n"
    "varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture;\n"
    "uniform lowp float saturation;\n"
    "uniform lowp float gs_level;\n"
    "uniform lowp float gs_alpha;\n"
    "const mediump vec3 luminanceWeighting = vec3(0.2125, 0.7154, 0.0721);\n"
    "void main() {\n"
    "  lowp vec4 c = texture2D(inputImageTexture, textureCoordinate);\n"
    "  lowp float luminance = dot(c.rgb, luminanceWeighting);\n"
    "  lowp vec3 s = mix(vec3(luminance), c.rgb, saturation);\n"
    "  gl_FragColor = vec4(mix(s, vec3(gs_level), gs_alpha), c.a);\n"
    "}\n";

// A blend of 0 shows only the first texture and 1 only the second, so DrawEnd has to put the sharp
// picture in unit 0 and the blurred one in unit 1.
constexpr char kCombinePS[] =
    "precision mediump float;\n"
    "varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture0;\n"
    "uniform sampler2D inputImageTexture1;\n"
    "uniform lowp float blend;\n"
    "void main() {\n"
    "  lowp vec4 c0 = texture2D(inputImageTexture0, textureCoordinate);\n"
    "  lowp vec4 c1 = texture2D(inputImageTexture1, textureCoordinate);\n"
    "  gl_FragColor = mix(c0, c1, blend);\n"
    "}\n";

// Both arrays list the corners in the same order (bottom left, bottom right, top left, top right),
// so a pass copies without flipping. They have static storage because GL reads them through plain
// pointers at draw time.
const GLfloat kImageVertices[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kTextureCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

// Six significant digits in general notation, always a float literal to
// GLSL (a whole number gets ".0"); not bound to the process's locale.
std::string Number(double v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), v, std::chars_format::general, 6);
  std::string s(text, result.ptr);
  // General notation can give "2", which GLSL reads as an integer and will not multiply with a
  // vec2; it becomes "2.0". "0.25" and "1e-05" are float literals already and stay as they are.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// The limit after adjustment, shared by every device in the process; 0 means that GL has not been
// asked yet.
std::atomic<int> g_maxVaryings{0};

// Errors left by earlier drawing would be taken for a surface's own.
void DrainGlErrors() {
  // The bound ends the loop even if glGetError keeps reporting an error.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// A w x h colour surface, or null (its framebuffer stays bound).
std::unique_ptr<RenderSurface> MakeSurface(unsigned w, unsigned h) {
  // Each early return below drops the unique_ptr, whose destructor deletes the names made so far.
  // Callers must bind their own target afterwards, since the framebuffer binding is changed on
  // success too.
  DrainGlErrors();
  auto surface = std::make_unique<RenderSurface>();
  surface->width = w;
  surface->height = h;
  glGenFramebuffers(1, &surface->framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, surface->framebuffer);
  if (glGetError() != GL_NO_ERROR) return nullptr;
  glGenTextures(1, &surface->texture);
  glBindTexture(GL_TEXTURE_2D, surface->texture);
  // Storage only: the pixels are undefined until a pass or a clear writes them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGB,
               GL_UNSIGNED_BYTE, nullptr);
  if (glGetError() != GL_NO_ERROR) return nullptr;
  // Only level 0 exists, while a new texture's default minifying filter reads mipmaps; with that
  // default the texture would count as incomplete and sample as black.
  setupFilterAndWrapModes();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->texture, 0);
  // An empty or unsupported attachment leaves the framebuffer incomplete:
  // drawing into it would show nothing, so it counts as missing.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
  return surface;
}

// A null surface never fits, so one that could not be made is attempted again on the next call.
bool SurfaceFits(const std::unique_ptr<RenderSurface>& s, unsigned w, unsigned h) {
  return s && s->width == w && s->height == h;
}

// A built program with both attributes looked up, or null.
std::unique_ptr<ShaderProgram> BuildProgram(const char* vertex, const char* fragment) {
  const GLuint program = createProgram(vertex, fragment);
  if (!program) return nullptr;
  return std::make_unique<ShaderProgram>(program);
}

// The viewport is context state and does not follow the framebuffer, so each change between the
// full and the reduced size has to set both.
void BindTarget(GLuint framebuffer, unsigned w, unsigned h) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
}

// The unit stays active afterwards, so the last call decides which unit later texture calls act
// on.
void BindTexture(GLenum unit, GLuint texture) {
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

VideoRenderDevice* CreateVideoRenderDevice() { return DeviceMaker()(); }

// Null puts the built-in maker back. The returned maker lets a caller restore what was there
// before.
VideoRenderDeviceMaker SetVideoRenderDeviceMaker(VideoRenderDeviceMaker maker) {
  const VideoRenderDeviceMaker previous = DeviceMaker();
  DeviceMaker() = maker ? maker : &MakeDevice;
  return previous;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Works on a copy that starts from the current values, so keys the text leaves out are kept:
// "effect=255" followed later by "blur_radius=8" leaves both set. For example, "effect=300;
// blur_radius=0;x=1" gives effect 255 and radius 1, and x matches no key.
void ParsePostFilterParams(const std::string& text, PostFilterParams& params) {
  PostFilterParams next = params;
  // Text of blanks alone comes back from trim as it was; it then forms one item without '=' and is
  // skipped.
  const std::string all = trim(text);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    // With no '=' the count is npos and the whole item is taken; the test below then skips it.
    // Trimming allows blanks around a key, and the comparison is case-sensitive.
    const std::string key = trim(item.substr(0, equals));
    int64_t value = 0;
    // An item with no number leaves its key as it was.
    if (equals == std::string::npos || !ReadInteger(item.substr(equals + 1), value)) continue;
    for (const ParamKey& k : kParamKeys)
      if (key == k.name) next.*k.field = k.bound(value);
  }
  params = next;
}

// ---- surfaces and programs

RenderSurface::~RenderSurface() {
  // A name of 0 was never made or has been forgotten; no GL call is issued for it.
  if (texture) glDeleteTextures(1, &texture);
  if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
}

// Takes ownership of the program. A location is -1 when the linked program has no such active
// attribute, hence the checks before each use.
ShaderProgram::ShaderProgram(GLuint program)
    : program_(program),
      position_(glGetAttribLocation(program, "position")),
      texcoord_(glGetAttribLocation(program, "inputTextureCoordinate")) {
  if (position_ >= 0) glEnableVertexAttribArray(static_cast<GLuint>(position_));
  if (texcoord_ >= 0) glEnableVertexAttribArray(static_cast<GLuint>(texcoord_));
}

ShaderProgram::~ShaderProgram() {
  if (program_) glDeleteProgram(program_);
}

// Locations are fixed once a program is linked, so a cached one holds for the object's life. A
// missing uniform is cached as -1, which glUniform calls silently ignore.
GLint ShaderProgram::Uniform(const char* name) {
  const auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  const GLint location = glGetUniformLocation(program_, name);
  uniforms_.emplace(name, location);
  return location;
}

// Draws with whatever program is current, so the caller must have called glUseProgram with this
// one and set its uniforms. With either attribute missing it draws nothing.
void ShaderProgram::DrawFullScreenQuad() {
  if (position_ < 0 || texcoord_ < 0) return;
  // The streams leave their own arrays enabled; these are client-side.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(static_cast<GLuint>(position_));
  glEnableVertexAttribArray(static_cast<GLuint>(texcoord_));
  // With no buffer bound, the last argument is a memory address; with one bound, GL would take it
  // as an offset into that buffer.
  glVertexAttribPointer(static_cast<GLuint>(position_), 2, GL_FLOAT, GL_FALSE, 0, kImageVertices);
  glVertexAttribPointer(static_cast<GLuint>(texcoord_), 2, GL_FLOAT, GL_FALSE, 0, kTextureCoords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// If the query fails, reported stays 0 and the result is 8. The result is at least 8 in every
// case, so it cannot be confused with the 0 that means unasked. A report of 15 gives 14.
int GetMaxVaryingVectors() {
  int cached = g_maxVaryings.load();
  if (cached != 0) return cached;
  GLint reported = 0;
  glGetIntegerv(GL_MAX_VARYING_VECTORS, &reported);
  cached = reported <= 8 ? 8 : reported - 1;
  g_maxVaryings.store(cached);
  return cached;
}

// Follows the same rule as GetMaxVaryingVectors. It affects only blur programs made afterwards;
// one already linked keeps its layout.
void OverrideMaxVaryingVectors(int reported) {
  g_maxVaryings.store(reported == 0 ? 0 : reported <= 8 ? 8 : reported - 1);
}

// Computes a one-dimensional Gaussian, joins neighbouring texels into pairs and writes shader text
// with the numbers built in. Sigma 1 gives r0 = 3, reach 4 and 2 pairs; sigma 12 gives reach 24
// and 12 pairs. With 8 varyings, 7 of those 12 are computed in the vertex stage and 5 in the
// fragment stage. varyings must be at least 1, for the centre.
BlurShaderSource MakeBlurShaderSource(int sigma, int varyings) {
  const double s = std::clamp(sigma, 1, 20);
  // For sigma up to 20, norm / 256 stays below 1, so the logarithm below is negative and the
  // square root real.
  const double norm = std::sqrt(2.0 * M_PI * s * s);
  // Where the density falls to 1/256, rounded up to an even reach.
  const int r0 = static_cast<int>(std::floor(std::sqrt(-2.0 * s * s * std::log(norm / 256.0))));
  // An even reach lets the texels 1..reach split into pairs with none left over.
  const int reach = r0 + r0 % 2;
  std::vector<double> w(static_cast<size_t>(reach) + 1);
  double sum = 0.0;
  for (int j = 0; j <= reach; ++j) {
    w[static_cast<size_t>(j)] = std::exp(-(j * j) / (2.0 * s * s)) / norm;
    // Every weight but the centre's is used on both sides, so it counts twice. Dividing by this
    // sum makes all taps add up to 1; without it the cut-off tails would darken the picture.
    sum += j == 0 ? w[0] : 2.0 * w[static_cast<size_t>(j)];
  }
  for (double& v : w) v /= sum;
  const int pairs = reach / 2;
  std::vector<double> offsets(static_cast<size_t>(pairs)), weights(static_cast<size_t>(pairs));
  for (int i = 0; i < pairs; ++i) {
    // One fetch between two texels replaces two fetches: linear filtering returns both, mixed by
    // distance. For sigma 1, texels 1 and 2 are read at offset 1.18 with weight 0.296. This relies
    // on the source texture being filtered linearly.
    const double a = w[static_cast<size_t>(2 * i + 1)], b = w[static_cast<size_t>(2 * i + 2)];
    weights[static_cast<size_t>(i)] = a + b;
    offsets[static_cast<size_t>(i)] = ((2 * i + 1) * a + (2 * i + 2) * b) / (a + b);
  }
  // Slot 0 carries the centre, and every other slot a whole pair: the plus side in xy, the minus
  // side in zw.
  const int perVertex = std::min(pairs, varyings - 1);
  // Both stages must declare the array with this same size, or they will not link.
  const std::string count = std::to_string(perVertex + 1);

  BlurShaderSource out;
  out.pairs = pairs;
  out.perVertex = perVertex;
  std::string& vs = out.vertex;
  vs = "attribute vec4 position;\n"
       "attribute vec4 inputTextureCoordinate;\n"
       "uniform float texelWidthOffset;\n"
       "uniform float texelHeightOffset;\n"
       "varying highp vec4 blurCoordinates[" + count + "];\n"
       "void main() {\n"
       "  gl_Position = position;\n"
       "  vec2 singleStepOffset = vec2(texelWidthOffset, texelHeightOffset);\n"
       "  blurCoordinates[0] = vec4(inputTextureCoordinate.xy, 0.0, 0.0);\n";
  for (int i = 1; i <= perVertex; ++i) {
    const std::string k = std::to_string(i), o = Number(offsets[static_cast<size_t>(i - 1)]);
    vs += "  blurCoordinates[" + k + "].xy = inputTextureCoordinate.xy + singleStepOffset * " + o + ";\n";
    vs += "  blurCoordinates[" + k + "].zw = inputTextureCoordinate.xy - singleStepOffset * " + o + ";\n";
  }
  vs += "}\n";

  // The two offset uniforms are marked highp because the vertex stage declares them at its
  // default, highp; a uniform shared by both stages must have the same precision in each.
  std::string& fs = out.fragment;
  fs = "precision mediump float;\n"
       "uniform sampler2D inputImageTexture;\n"
       "uniform highp float texelWidthOffset;\n"
       "uniform highp float texelHeightOffset;\n"
       "varying highp vec4 blurCoordinates[" + count + "];\n"
       "void main() {\n"
       "  mediump vec4 sum = vec4(0.0);\n"
       "  sum += texture2D(inputImageTexture, blurCoordinates[0].xy) * " + Number(w[0]) + ";\n";
  for (int i = 1; i <= perVertex; ++i) {
    const std::string k = std::to_string(i), weight = Number(weights[static_cast<size_t>(i - 1)]);
    fs += "  sum += texture2D(inputImageTexture, blurCoordinates[" + k + "].xy) * " + weight + ";\n";
    fs += "  sum += texture2D(inputImageTexture, blurCoordinates[" + k + "].zw) * " + weight + ";\n";
  }
  // Pairs beyond the varying limit get their coordinates per fragment from the centre one. This
  // costs more per pixel but gives the same kernel.
  if (perVertex < pairs) {
    fs += "  highp vec2 singleStepOffset = vec2(texelWidthOffset, texelHeightOffset);\n";
    for (int i = perVertex; i < pairs; ++i) {
      const std::string o = Number(offsets[static_cast<size_t>(i)]), weight = Number(weights[static_cast<size_t>(i)]);
      fs += "  sum += texture2D(inputImageTexture, blurCoordinates[0].xy + singleStepOffset * " + o + ") * " +
            weight + ";\n";
      fs += "  sum += texture2D(inputImageTexture, blurCoordinates[0].xy - singleStepOffset * " + o + ") * " +
            weight + ";\n";
    }
  }
  fs += "  gl_FragColor = sum;\n}\n";
  return out;
}

// The caller owns the result. The varying limit is read here, so a context must be current the
// first time.
ShaderProgram* CreateBlurShader(int sigma) {
  const BlurShaderSource source = MakeBlurShaderSource(sigma, GetMaxVaryingVectors());
  return BuildProgram(source.vertex.c_str(), source.fragment.c_str()).release();
}

// ---- the device

VideoRenderDeviceOpenglPostfilter::VideoRenderDeviceOpenglPostfilter() = default;

// Deletes GL names, so the context they were made in must be current unless ForgetGLObjects has
// run.
VideoRenderDeviceOpenglPostfilter::~VideoRenderDeviceOpenglPostfilter() { DeleteGLObjects(); }

// Clearing programsBuilt_ makes the next DrawBegin with the effect on build the programs again.
void VideoRenderDeviceOpenglPostfilter::DeleteGLObjects() {
  full_.reset();
  blurA_.reset();
  blurB_.reset();
  passthrough_.reset();
  colorFilter_.reset();
  blur_.reset();
  combine_.reset();
  programsBuilt_ = false;
}

void VideoRenderDeviceOpenglPostfilter::ForgetGLObjects() {
  // The names are zeroed before the objects are destroyed; otherwise the destructors would delete
  // objects in the new context that happen to have the same numbers.
  for (auto* s : {&full_, &blurA_, &blurB_})
    if (*s) (*s)->Forget();
  for (auto* p : {&passthrough_, &colorFilter_, &blur_, &combine_})
    if (*p) (*p)->Forget();
  DeleteGLObjects();
}

void VideoRenderDeviceOpenglPostfilter::SetPostRenderEffectParams(const std::string& params) {
  // Parsing under the lock means DrawBegin sees all of a string or none of it. Several calls
  // between two paints add up in pending_.
  std::lock_guard<std::mutex> guard(pendingLock_);
  ParsePostFilterParams(params, pending_);
}

// DrawBegin and DrawEnd both ask this, and their answers must agree: the first chooses where the
// streams draw, the second whether that surface is carried to the view.
bool VideoRenderDeviceOpenglPostfilter::is_filter_enabled() const {
  return active_.effect > 0 && passthrough_ && colorFilter_ && blur_ && combine_ && full_ && blurA_ && blurB_;
}

void VideoRenderDeviceOpenglPostfilter::BuildPrograms() {
  programsBuilt_ = true;
  passthrough_ = BuildProgram(kDefaultVS, kPassthroughPS);
  colorFilter_ = BuildProgram(kDefaultVS, kColorFilterPS);
  combine_ = BuildProgram(kDefaultVS, kCombinePS);
  blur_.reset(CreateBlurShader(active_.blur_radius));
  // Kept so that DrawBegin can tell when the radius has changed.
  blurSigma_ = active_.blur_radius;
}

// With the effect off, nothing is made or freed, so existing surfaces wait for the effect to
// return. The reduced size rounds down: 1279 / 4 is 319. A side shorter than the divisor gives 0,
// the surface then fails its completeness check, and the paint goes without the filter.
void VideoRenderDeviceOpenglPostfilter::ReCreateRenderSurfacesIfNeeded() {
  if (active_.effect < 1) return;
  const unsigned d = static_cast<unsigned>(active_.blur_downsample);
  if (!SurfaceFits(full_, width_, height_)) full_ = MakeSurface(width_, height_);
  if (!SurfaceFits(blurA_, width_ / d, height_ / d)) blurA_ = MakeSurface(width_ / d, height_ / d);
  if (!SurfaceFits(blurB_, width_ / d, height_ / d)) blurB_ = MakeSurface(width_ / d, height_ / d);
}

intptr_t VideoRenderDeviceOpenglPostfilter::DrawBegin(void*, unsigned width, unsigned height) {
#if defined(WINDOW_RENDER_EGL)
  const intptr_t current = reinterpret_cast<intptr_t>(eglGetCurrentContext());
#else
  const intptr_t current = glGetCurrentContextPPAPI();
#endif
  // A lastContext_ of 0 marks the first paint, which has nothing to release. The new context is
  // stored before returning, so the next paint in it goes on normally.
  if (lastContext_ != 0 && current != lastContext_) {
    lastContext_ = current;
    // The names belong to the lost context; this one may reuse them.
    ForgetGLObjects();
    return kReleaseResources;
  }
  lastContext_ = current;
  // Read at every paint, and before any surface is made, because MakeSurface changes the binding.
  // DrawEnd mixes into this framebuffer.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &defaultFramebuffer_);
  {
    // The lock covers only the copy, so a thread setting parameters does not wait while shaders
    // compile.
    std::lock_guard<std::mutex> guard(pendingLock_);
    active_ = pending_;
  }
  // The programs are made when the effect is first wanted, so that a window
  // without it compiles nothing; a new sigma makes a new blur program.
  if (active_.effect > 0 && !programsBuilt_) {
    BuildPrograms();
  } else if (programsBuilt_ && active_.blur_radius != blurSigma_) {
    blur_.reset(CreateBlurShader(active_.blur_radius));
    blurSigma_ = active_.blur_radius;
  }
  width_ = width;
  height_ = height;
  ReCreateRenderSurfacesIfNeeded();
  if (is_filter_enabled())
    BindTarget(full_->framebuffer, full_->width, full_->height);
  else
    BindTarget(static_cast<GLuint>(defaultFramebuffer_), width_, height_);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The surfaces have no depth attachment, and GL ignores the depth bit for them; it matters when
  // the view's own framebuffer is bound.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return 1;
}

void VideoRenderDeviceOpenglPostfilter::DrawEnd() {
  if (is_filter_enabled()) {
    // Each pass must replace what its target held; blending left on by the streams would mix in
    // the previous contents. It stays off when this method returns.
    glDisable(GL_BLEND);
    // Colour filter, F into the smaller A (which downsamples it).
    BindTarget(blurA_->framebuffer, blurA_->width, blurA_->height);
    // glUniform calls act on the current program, so this has to come first.
    glUseProgram(colorFilter_->program());
    // These parameters count 255 as 1.0: the default gs_level 178 becomes about 0.698 and gs_alpha
    // 102 becomes 0.4.
    glUniform1f(colorFilter_->Uniform("saturation"), static_cast<float>(active_.saturation) / 255.0f);
    glUniform1f(colorFilter_->Uniform("gs_level"), static_cast<float>(active_.gs_level) / 255.0f);
    glUniform1f(colorFilter_->Uniform("gs_alpha"), static_cast<float>(active_.gs_alpha) / 255.0f);
    glUniform1i(colorFilter_->Uniform("inputImageTexture"), 0);
    BindTexture(GL_TEXTURE0, full_->texture);
    colorFilter_->DrawFullScreenQuad();
    // Across, A into B; then down, B into A.
    const struct {
      RenderSurface* target;
      RenderSurface* source;
      float dx, dy;
    } passes[] = {{blurB_.get(), blurA_.get(), 1.0f / static_cast<float>(blurA_->width), 0.0f},
                  {blurA_.get(), blurB_.get(), 0.0f, 1.0f / static_cast<float>(blurA_->height)}};
    glUseProgram(blur_->program());
    for (const auto& pass : passes) {
      BindTarget(pass.target->framebuffer, pass.target->width, pass.target->height);
      glUniform1i(blur_->Uniform("inputImageTexture"), 0);
      glUniform1f(blur_->Uniform("texelWidthOffset"), pass.dx);
      glUniform1f(blur_->Uniform("texelHeightOffset"), pass.dy);
      BindTexture(GL_TEXTURE0, pass.source->texture);
      blur_->DrawFullScreenQuad();
    }
    // The sharp F and the blurred A mixed into the view.
    BindTarget(static_cast<GLuint>(defaultFramebuffer_), width_, height_);
    glUseProgram(combine_->program());
    glUniform1i(combine_->Uniform("inputImageTexture0"), 0);
    glUniform1i(combine_->Uniform("inputImageTexture1"), 1);
    // An effect of 255 shows only the blurred picture, and 128 about half of each.
    glUniform1f(combine_->Uniform("blend"), static_cast<float>(active_.effect) / 255.0f);
    // Unit 1 is bound first so that unit 0 is the active one afterwards.
    BindTexture(GL_TEXTURE1, blurA_->texture);
    BindTexture(GL_TEXTURE0, full_->texture);
    combine_->DrawFullScreenQuad();
  }
  glFlush();
}

}  // namespace webrtc
