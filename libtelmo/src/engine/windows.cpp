// Camera and video settings and call windows as the application asks
// for them. Runs on "voip.w".
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/voip2_impl_internal.h"
#include "engine/window_settings_internal.h"

namespace voip2 {

using namespace flow;

// ---- camera and video

void Voip2Impl::onAppSetZambrelAspectRatio(unsigned w, unsigned h) {
  // The hand-over stands first in each handler, so the trace and the manager pointers below it are
  // used only on "voip.w". The arguments after the method pointer must keep the order of the
  // method's own parameters, because the same method is run again with them.
  ON_WORKER_OR_POST(kMsgSetZambrelAspectRatio, &Voip2Impl::onAppSetZambrelAspectRatio, w, h);
  trace("onAppSetZambrelAspectRatio", w, h);
  // Without a camera manager the request is traced and then dropped; the values are not kept here
  // for a manager made later.
  if (cameraMgr_)
    cameraMgr_->SetZambrelAspectRatio(w, h);
}

// Travels under its own message id and ends in its own setter, so a new ratio kind needs both, not
// just a new call.
void Voip2Impl::onAppSetCallAspectRatio(unsigned w, unsigned h) {
  ON_WORKER_OR_POST(kMsgSetCallAspectRatio, &Voip2Impl::onAppSetCallAspectRatio, w, h);
  trace("onAppSetCallAspectRatio", w, h);
  if (cameraMgr_)
    cameraMgr_->SetCallAspectRatio(w, h);
}

void Voip2Impl::onAppSetAlwaysDetectFacePresence(bool on) {
  ON_WORKER_OR_POST(kMsgSetAlwaysDetectFacePresence, &Voip2Impl::onAppSetAlwaysDetectFacePresence, on);
  trace("onAppSetAlwaysDetectFacePresence", on);
  if (cameraMgr_)
    cameraMgr_->SetAlwaysDetectFacePresence(on);
}

// One request is split between two managers: flash, torch and manual exposure go to the camera
// manager, the point of interest to the layout manager. Each pointer is tested separately, so one
// missing manager does not hold back the other's part.
void Voip2Impl::onAppSetVideoDeviceParams(VideoDeviceFlashFlags flash, VideoDeviceTorchFlags torch, bool pointOfInterest, bool manualExposure) {
  ON_WORKER_OR_POST(kMsgSetVideoDeviceParams, &Voip2Impl::onAppSetVideoDeviceParams, flash, torch, pointOfInterest, manualExposure);
  trace("onAppSetVideoDeviceParams", flash, torch, pointOfInterest, manualExposure);
  // Flash and torch are enums without named values, so any 32-bit number can arrive. 0 and 1 pass
  // through and the rest becomes 2: both 7 and -1 give 2.
  if (cameraMgr_)
    cameraMgr_->CameraSetParams(static_cast<webrtc::VideoCaptureFlashFlag>(flash == 0 || flash == 1 ? flash : 2),
                                static_cast<webrtc::VideoCaptureTorchFlag>(torch == 0 || torch == 1 ? torch : 2),
                                manualExposure);
  if (layoutMgr_)
    layoutMgr_->EnablePointOfInterest(pointOfInterest);
}

// ---- windows

void Voip2Impl::onAppWindowAdd(void* window, const WindowSettings& settings) {
  // Adding and removing a window use the SEND form, while the other handlers in this file post.
  // With a post, a caller on another thread could get control back, and even destroy the window,
  // before the layout manager had dealt with it.
  ON_WORKER_OR_SEND(kMsgWindowAdd, &Voip2Impl::onAppWindowAdd, window, settings);
  trace("onAppWindowAdd", window, settings);
  // The helper takes the manager by reference, so the pointer has to be tested before it is
  // dereferenced.
  if (layoutMgr_)
    AddWindowToLayout(*layoutMgr_, window, settings);
}

void Voip2Impl::onAppWindowRemove(void* window) {
  ON_WORKER_OR_SEND(kMsgWindowRemove, &Voip2Impl::onAppWindowRemove, window);
  trace("onAppWindowRemove", window);
  if (layoutMgr_)
    layoutMgr_->RemoveWindow(window);
}

// The frame is shared with the payload, so a message dropped unhandled at
// destruction still releases it.
void Voip2Impl::onAppWindowSetBackground(void* window, const std::shared_ptr<webrtc::VideoFrame>& frame) {
  ON_WORKER_OR_POST(kMsgWindowSetBackground, &Voip2Impl::onAppWindowSetBackground, window, frame);
  trace("onAppWindowSetBackground", window, frame);
  // A null frame is ignored rather than taken as a request to clear, so it leaves the present
  // background alone. The shared pointer keeps the frame alive for the length of the call.
  if (layoutMgr_ && frame)
    layoutMgr_->SetBackgroundImage(window, *frame);
}

// The avatar is addressed by peer, not by window. As with the background, a null frame changes
// nothing, and then the type and theme sent with it are dropped too.
void Voip2Impl::onAppWindowSetAvatar(const std::string& peer, const std::shared_ptr<webrtc::VideoFrame>& frame,
                                     AvatarType type, voip::WindowThemeType theme) {
  ON_WORKER_OR_POST(kMsgWindowSetAvatar, &Voip2Impl::onAppWindowSetAvatar, peer, frame, type, theme);
  trace("onAppWindowSetAvatar", peer, frame, type, theme);
  if (layoutMgr_ && frame)
    layoutMgr_->SetVideoAvatar(peer, *frame, type, theme);
}

// No window is named, so the mode goes to the layout manager as a whole.
void Voip2Impl::onAppOrientationChanged(voip::OrientationMode mode) {
  ON_WORKER_OR_POST(kMsgOrientationChanged, &Voip2Impl::onAppOrientationChanged, mode);
  trace("onAppOrientationChanged", mode);
  if (layoutMgr_)
    layoutMgr_->SetDisplayOrientation(mode);
}

// The window and the peer together address the picture. The flag carries the wanted state and is
// not a toggle, so repeating a call passes the same state again.
void Voip2Impl::onAppWindowSwitchAspectMode(void* window, const std::string& peer, bool on) {
  ON_WORKER_OR_POST(kMsgWindowSwitchAspectMode, &Voip2Impl::onAppWindowSwitchAspectMode, window, peer, on);
  trace("onAppWindowSwitchAspectMode", window, peer, on);
  if (layoutMgr_)
    layoutMgr_->SwitchAspectMode(window, peer, on);
}

// Neither the window nor the peer is looked up here; ids the layout manager does not know still
// reach it.
void Voip2Impl::onAppWindowSetPrimary(void* window, const std::string& peer, bool on) {
  ON_WORKER_OR_POST(kMsgWindowSetPrimary, &Voip2Impl::onAppWindowSetPrimary, window, peer, on);
  trace("onAppWindowSetPrimary", window, peer, on);
  if (layoutMgr_)
    layoutMgr_->SetPrimary(window, peer, on);
}

// The edges run left, top, right, bottom in the signature, the message, the trace and the layout
// call. All four are unsigned, so swapping two of them in one place would still compile.
void Voip2Impl::onAppWindowSetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right,
                                             unsigned bottom, bool animate, bool overlay) {
  ON_WORKER_OR_POST(kMsgWindowSetControlsStatus, &Voip2Impl::onAppWindowSetControlsStatus, window, visible, left, top,
                    right, bottom, animate, overlay);
  trace("onAppWindowSetControlsStatus", window, visible, left, top, right, bottom, animate, overlay);
  if (layoutMgr_)
    layoutMgr_->SetControlsStatus(window, visible, left, top, right, bottom, animate, overlay);
}

// Buttons are addressed by type, without a window. The offsets are signed and go on unchanged,
// negative ones included.
void Voip2Impl::onAppWindowAddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) {
  ON_WORKER_OR_POST(kMsgWindowAddButton, &Voip2Impl::onAppWindowAddButton, button, position, x, y);
  trace("onAppWindowAddButton", button, position, x, y);
  if (layoutMgr_)
    layoutMgr_->AddButton(button, position, x, y);
}

// Uses the same button type as onAppWindowAddButton as its key; whether that button was added
// before is not checked here.
void Voip2Impl::onAppWindowShowButton(voip::ButtonType button, bool show) {
  ON_WORKER_OR_POST(kMsgWindowShowButton, &Voip2Impl::onAppWindowShowButton, button, show);
  trace("onAppWindowShowButton", button, show);
  if (layoutMgr_)
    layoutMgr_->ShowButton(button, show);
}

void Voip2Impl::onAppWindowSetTheme(void* window, voip::WindowThemeType theme, bool animated) {
  ON_WORKER_OR_POST(kMsgWindowSetTheme, &Voip2Impl::onAppWindowSetTheme, window, theme, animated);
  trace("onAppWindowSetTheme", window, theme, animated);
  if (layoutMgr_)
    layoutMgr_->SetTheme(window, theme, animated);
}

// The text is passed on unparsed, and an empty one is forwarded like any other.
void Voip2Impl::onAppWindowSetPostRenderEffectParams(void* window, const std::string& params) {
  ON_WORKER_OR_POST(kMsgWindowSetPostRenderEffectParams, &Voip2Impl::onAppWindowSetPostRenderEffectParams, window,
                    params);
  trace("onAppWindowSetPostRenderEffectParams", window, params);
  if (layoutMgr_)
    layoutMgr_->SetPostRenderEffectParams(window, params);
}

// The coordinates are not clipped to the window here, so a point outside it is forwarded as well.
void Voip2Impl::onAppWindowExternalMouseClick(void* window, int x, int y) {
  ON_WORKER_OR_POST(kMsgWindowExternalMouseClick, &Voip2Impl::onAppWindowExternalMouseClick, window, x, y);
  trace("onAppWindowExternalMouseClick", window, x, y);
  if (layoutMgr_)
    layoutMgr_->ExternalMouseEventClick(window, x, y);
}

// The factor goes on as received, with no limits applied at this level.
void Voip2Impl::onAppWindowExternalMouseZoom(void* window, int x, int y, float factor) {
  ON_WORKER_OR_POST(kMsgWindowExternalMouseZoom, &Voip2Impl::onAppWindowExternalMouseZoom, window, x, y, factor);
  trace("onAppWindowExternalMouseZoom", window, x, y, factor);
  if (layoutMgr_)
    layoutMgr_->ExternalMouseEventZoom(window, x, y, factor);
}

}  // namespace voip2
