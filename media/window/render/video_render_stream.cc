// The maker of drawing streams. The GLES2 frame drawing is not built yet, so
// a window draws no frames of its own: a placement whose stream cannot be
// made is skipped, and the paint still clears and swaps.
#include "window/render/render_types.h"

namespace webrtc {

namespace {
VideoRenderStream* MakeNone() { return nullptr; }
VideoRenderStream::Maker& StreamMaker() {
  static VideoRenderStream::Maker maker = &MakeNone;
  return maker;
}
}  // namespace

VideoRenderStream* VideoRenderStream::CreateVideoRenderStream() { return StreamMaker()(); }

VideoRenderStream::Maker VideoRenderStream::SetVideoRenderStreamMaker(Maker maker) {
  const Maker previous = StreamMaker();
  StreamMaker() = maker ? maker : &MakeNone;
  return previous;
}

}  // namespace webrtc
