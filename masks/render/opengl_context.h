// The mask renderer's off-screen OpenGL context: an X11/GLX 3.2 core context
// on a 640 x 480 pbuffer of the default display, made current once on the
// renderer's thread "m.rudi" and kept current there for the renderer's life.
// Every GL call of the 3D engine then goes through the entry points loaded
// for it. The pbuffer only gives the context a drawable: masks are drawn
// into engine render textures.
//
// Owns the pbuffer and the context (the display connection is shared, see
// CloseSharedDisplay); used and
// destroyed on the thread that made it. Creation fails (null) when there is
// no display, no frame-buffer configuration with the pbuffer bit, no 3.2 core
// context, no pbuffer, the context cannot be made current, or the GL entry
// points cannot be loaded; GetCreateFailure names the step.
#ifndef MASKS_RENDER_OPENGL_CONTEXT_H_
#define MASKS_RENDER_OPENGL_CONTEXT_H_

namespace mask {

class OpenGlContextObserver {
 public:
  virtual void OnOpenGLContextDisable(bool disabled) = 0;

 protected:
  virtual ~OpenGlContextObserver() = default;
};

class OpenGlContext {
 public:
  virtual bool PushContext() = 0;
  virtual bool PopContext() = 0;
  virtual void SetRenderTargetSize(unsigned width, unsigned height) {}
  virtual void SwapFrame() {}
  virtual ~OpenGlContext() = default;
  virtual bool Init() = 0;

  // A context made and initialised; null (and nothing left open) on failure.
  static OpenGlContext* CreateOpenGlContext(OpenGlContextObserver& observer);
  // Why the last creation on this thread failed; empty after a success.
  static const char* GetCreateFailure();
  // Closes the display connection the contexts share, and with it the GL
  // driver's threads, once no context is left; false while one is. For the
  // end of the plug-in; a context made later opens it again.
  static bool CloseSharedDisplay();
};

// Pushes the context for the life of a scope.
class OpenGlContextScoped {
 public:
  explicit OpenGlContextScoped(OpenGlContext& context) : context_(context) { context_.PushContext(); }
  ~OpenGlContextScoped() { context_.PopContext(); }
  OpenGlContextScoped(const OpenGlContextScoped&) = delete;
  OpenGlContextScoped& operator=(const OpenGlContextScoped&) = delete;

 private:
  OpenGlContext& context_;
};

}  // namespace mask

#endif  // MASKS_RENDER_OPENGL_CONTEXT_H_
