// What a call window needs of the plug-in instance it draws in: the
// instance's graphics context, message loop, view size and removal request.
// The plug-in bridge fills one per instance; its address is the call
// window's handle in the engine, and the window's draw thread reads it.
#ifndef WINDOW_RENDER_SYSTEM_OBJECTS_H_
#define WINDOW_RENDER_SYSTEM_OBJECTS_H_

#include <cstdint>

#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/graphics_3d.h"
#include "platform/ppapi/cpp/lock.h"
#include "platform/ppapi/cpp/message_loop.h"
#include "platform/ppapi/cpp/rect.h"

namespace voip {

enum PPInstanceType : int32_t {
  PPInstanceType_None = 0,  // no handshake yet
  PPInstanceType_Main = 1,
  PPInstanceType_Secondary = 2,
};

struct SystemObjects {
  PPInstanceType instanceType = PPInstanceType_None;
  int32_t renderFps = 0;
  // Null while the instance has no usable context (before the first view,
  // and between a context loss and its re-creation). A draw thread holds
  // contextLock for a whole frame (context and *viewSize) and skips the
  // frame while this is null; the instance takes the lock before it
  // releases or replaces the context or changes the size.
  pp::Graphics3D* context = nullptr;
  pp::MessageLoop** messageLoop = nullptr;
  pp::Size* viewSize = nullptr;
  bool removeRequested = false;
  pp::CompletionCallback* removeCallback = nullptr;
  pp::Lock contextLock;
};

}  // namespace voip

#endif
