// Receives the host's notice that an instance's GLES2 context was lost.
#ifndef CORVANE_PPAPI_CPP_GRAPHICS_3D_CLIENT_H_
#define CORVANE_PPAPI_CPP_GRAPHICS_3D_CLIENT_H_

namespace pp {

class Instance;

class Graphics3DClient {
 public:
  explicit Graphics3DClient(Instance* instance);
  virtual ~Graphics3DClient();
  Graphics3DClient(const Graphics3DClient&) = delete;
  Graphics3DClient& operator=(const Graphics3DClient&) = delete;

  // On the host's main thread. The context is unusable from now on.
  virtual void Graphics3DContextLost() = 0;

 private:
  Instance* instance_;
};

}  // namespace pp

#endif
