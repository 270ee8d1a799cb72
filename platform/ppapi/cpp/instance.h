// One plug-in element of the page. The host creates, drives and destroys
// instances on its main thread only.
#ifndef CORVANE_PPAPI_CPP_INSTANCE_H_
#define CORVANE_PPAPI_CPP_INSTANCE_H_

#include "platform/ppapi/c/pp_types.h"

namespace pp {

class Graphics2D;
class Graphics3D;
class Graphics3DClient;
class InputEvent;
class Rect;
class URLLoader;
class Var;
class View;

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  virtual ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  PP_Instance pp_instance() const { return pp_instance_; }

  virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
  // Calls the rectangle form below.
  virtual void DidChangeView(const View& view);
  virtual void DidChangeView(const Rect& position, const Rect& clip);
  virtual void DidChangeFocus(bool has_focus);
  virtual bool HandleInputEvent(const InputEvent& event);
  virtual bool HandleDocumentLoad(const URLLoader& loader);
  virtual void HandleMessage(const Var& message);

  // Callable from any thread.
  void PostMessage(const Var& message);
  bool BindGraphics(const Graphics3D& graphics);
  bool BindGraphics(const Graphics2D& graphics);

  Graphics3DClient* graphics_3d_client() const { return graphics_3d_client_; }
  void set_graphics_3d_client(Graphics3DClient* client) { graphics_3d_client_ = client; }

 private:
  PP_Instance pp_instance_;
  Graphics3DClient* graphics_3d_client_ = nullptr;
};

}  // namespace pp

#endif
