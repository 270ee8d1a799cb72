// How a call window looks: the record the application fills when it adds a
// window (`voip2::WindowSettings`), and the window's working copy with every
// image decoded (`voip2::WindowSettingsInternal`), which the render window
// and each of its render items read for the window's lifetime.
//
// The record is plain data copied byte for byte; the application zeroes it
// and sets what it needs, and zero always means "off" or "the renderer's
// default". Images are addresses of bitmap records.
//
// Thread: the copy is built on the engine worker and then read by the
// window's draw thread; the one value written while it is read (the current
// theme) is atomic.
#ifndef MEDIA_WINDOW_SETTINGS_WINDOW_SETTINGS_H_
#define MEDIA_WINDOW_SETTINGS_WINDOW_SETTINGS_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/video_frame.h"

namespace webrtc {

// A peer's call status as its viewport shows it: up to 7 a live call (4 has
// no status image), 8 the initial value, above 7 the call is over.
enum ChannelStatus : int32_t {};
constexpr ChannelStatus kChannelStatusConnected = ChannelStatus(7);
constexpr ChannelStatus kChannelStatusInitial = ChannelStatus(8);

}  // namespace webrtc

namespace voip {

// An animated picture of expanding soft discs drawn around a peer's main
// avatar, one disc every period; entry k of the tables (colour and size of
// a disc of age k x 20 ms) holds for 20 ms, so a disc lives samples x 20 ms.
constexpr uint32_t kMaxEffectSamples = 500;
struct VisualEffectContext {
  uint32_t period;        // ms between two discs; 0 = no effect
  uint32_t imageWidth;    // the picture made, pixels (even)
  uint32_t imageHeight;
  uint32_t drawnWidth;    // the box it is drawn into, pixels (even)
  uint32_t drawnHeight;
  int32_t xOffset;        // pixels added to the centred box
  int32_t yOffset;
  uint32_t samples;       // table entries in use, at most kMaxEffectSamples; 0 = no effect
  uint32_t colours[kMaxEffectSamples];  // alpha in the top byte, as 32-bit frames
  float scales[kMaxEffectSamples];      // disc size as a fraction of the picture
};
// 0 and 1 choose the current theme's first or second context.
enum VisualEffectTypes : int32_t { VisualEffect_0 = 0, VisualEffect_1 = 1, VisualEffect_None = 2 };

}  // namespace voip

namespace voip2 {

constexpr int kThemeCount = 7;
constexpr int kThemeImageCount = 14;
// Scale tables (focus marker, connect pulse) hold one entry per 20 ms.
constexpr uint32_t kMaxScaleTable = 500;
// The theme parameter whose 0 means this value.
constexpr int32_t kDefaultItemScale = 18;

// A 32-bit-per-pixel picture the application hands over by address; rows have no gaps.
// length is the number of bytes at pixels: a picture whose width x height x 4
// differs from it is not read.
struct Bitmap {
  const void* pixels;
  int32_t width;
  int32_t height;
  uint64_t length;
};
static_assert(offsetof(Bitmap, pixels) == 0 && offsetof(Bitmap, width) == sizeof(void*) &&
                  offsetof(Bitmap, height) == sizeof(void*) + 4,
              "Bitmap layout");

// One theme's look of the render items.
struct WindowThemeSettings {
  uint32_t avatarWidth;            // main avatar box, pixels
  uint32_t avatarHeight;
  float connectingAvatarScale;     // 0 = no scaling while connecting
  uint32_t secondItemWidth;        // second item box, pixels
  uint32_t secondItemHeight;
  int32_t avatarVerticalShift;     // percent of the free height
  uint32_t marginTop;              // pixels at full view size
  uint32_t marginBottom;
  uint32_t marginLeft;
  uint32_t marginRight;
  // Avatars hidden: small view main, background, foreground; large view
  // main, background, foreground.
  bool hideAvatar[6];
  bool fadeVideoWithControls;
  bool reservedFlag;
  int32_t reserved[19];
  int32_t itemScale;               // 0 means kDefaultItemScale
  const Bitmap* images[kThemeImageCount];  // status images, slots 0 to 13
  struct ItemBlock {
    uint32_t states[4];            // bit 0 is cleared when the engine copies the record
    int32_t params[12];
  } itemBlocks[2];
  const Bitmap* logoImage;
  int32_t logoValue;               // logo alignment flags
  int32_t logoPosition[4];         // logo margins left, top, right, bottom
  uint32_t visualEffectEnabled;    // non-zero: the theme shows visual effect 0
  voip::VisualEffectContext visualEffects[2];
};

// One theme's layout of the window.
struct WindowThemeTableEntry {
  uint32_t stripSize;              // pixels; 0 = the whole available extent
  float stripFraction;             // <= 0 = none
  int32_t stripOverMainView;       // bool
  uint32_t horizontalGap;          // pixels
  uint32_t verticalGap;
  float aspectRatio;               // 0 = mean stream aspect
  int32_t hoverHighlight;          // bool
  int32_t aspectMode;              // 1 = fit, other = fill
  int32_t layoutType;              // voip2::LayoutType
  uint32_t gridType;               // 0 to 3
  bool lockDetachedAndStrip;
  bool lockGrid;
  bool noClicksDetachedAndStrip;
  bool noClicksMainAndGrid;
};
static_assert(offsetof(WindowThemeTableEntry, aspectMode) == 7 * 4 &&
                  offsetof(WindowThemeTableEntry, layoutType) == 8 * 4 && sizeof(WindowThemeTableEntry) == 11 * 4,
              "WindowThemeTableEntry layout");

struct WindowSettings {
  WindowThemeSettings themes[kThemeCount];
  bool previewFillsInvitation;  // the preview fills the window in invitation mode
  bool hidePreview;             // the window does not show the local preview "@preview"
  bool previewOnly;             // the window shows the local preview and no remote participant
  uint32_t maxViewportArea;     // square pixels; 0 = the viewport's default share
  uint32_t minViewportArea;
  uint32_t cornerRadius;        // pixels
  uint32_t borderWidth;         // pixels; 0 = no highlight border
  bool noMouse;
  bool noZoom;
  uint32_t effectBorder;        // pixels
  WindowThemeTableEntry themeTable[kThemeCount];
  uint32_t statusGlowSize;      // radius of a peer's status glow, pixels; 0 = none
  double statusGlowParam;       // its softness
  uint8_t statusGlowColor[2][4];  // [0] connected or audio only, [1] video while connecting
  uint32_t animationDuration;   // ms

  // Window-wide look of the render items.
  uint32_t layoutFlags;         // item boxes: 0x2 centre across, 0x4 right, 0x10 centre down, 0x20 bottom
  uint32_t videoBorderWidth;    // pixels
  uint32_t avatarBorderWidth;   // pixels; also the button margin
  uint8_t highlightOver[4];
  uint8_t highlightDetached[4];
  uint8_t highlightNormal[4];
  uint32_t topStripWidth;       // top strip size override, used when both are non-zero
  uint32_t topStripHeight;
  uint32_t topStripHoverHeight;
  uint32_t statusBoxWidth;      // status box size override, used when both are non-zero
  uint32_t statusBoxHeight;
  uint32_t focusAnimationLength;  // entries of focusScales
  float focusScales[kMaxScaleTable];
  uint32_t connectPulseLength;    // entries of connectPulseScales
  float connectPulseScales[kMaxScaleTable];
  uint32_t glowRadius;          // pixels
  double glowSoftness;
  uint8_t glowColor[2][4];
  uint32_t avatarFadeDuration;  // ms
  const Bitmap* imageGroups[2][4];  // the two button types' images, states 0 to 3
  const Bitmap* extraImage;         // the focus marker
};
static_assert(std::is_trivially_copyable_v<WindowSettings>, "the engine copies window settings byte for byte");

// The working copy: the record (tables clamped to kMaxScaleTable and
// kMaxEffectSamples, effect sizes rounded down to even, state words' lowest
// bit cleared) and every image it points at decoded into a
// 32-bit frame it owns. A missing or malformed image leaves its frame empty.
struct WindowSettingsInternal {
  explicit WindowSettingsInternal(const WindowSettings& settings);
  WindowSettingsInternal(const WindowSettingsInternal& other);
  WindowSettingsInternal& operator=(const WindowSettingsInternal& other);

  // The record of the current theme (an index out of range reads theme 0).
  const WindowThemeSettings& Theme() const;
  const std::array<webrtc::VideoFrame, kThemeImageCount>& ThemeImages() const;

  WindowSettings settings;
  std::array<std::array<webrtc::VideoFrame, kThemeImageCount>, kThemeCount> themeImages;
  std::array<webrtc::VideoFrame, kThemeCount> logoImages;
  std::array<int32_t, kThemeCount> logoValues{};
  std::array<std::array<webrtc::VideoFrame, 4>, 2> imageGroups;
  webrtc::VideoFrame extraImage;
  std::atomic<int32_t> currentTheme{0};
  int32_t itemScale = kDefaultItemScale;
};

}  // namespace voip2

#endif  // MEDIA_WINDOW_SETTINGS_WINDOW_SETTINGS_H_
