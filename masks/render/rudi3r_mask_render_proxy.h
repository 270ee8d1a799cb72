// The mask renderer as the capture buffer sees it: every piece of 3D-engine
// work runs on the renderer's own message-queue thread "m.rudi", which this
// proxy owns, and every public call made from another thread becomes one
// message to it (ids kMsgDestroy..kMsgDrawInterrupted; others are ignored).
// Posted calls (LoadMaskAsync, ClearMaskAsync, NotifyMouseEvent) return at
// once; sent calls (Init, LoadMask, ClearMask, ProcessFrame, draw
// interruption, destruction) first let "m.rudi" handle everything posted
// before them, then wait for their own result. A call made on "m.rudi"
// itself (from an observer callback) runs directly.
//
// Owns the thread, the engine context and one reference to the renderer;
// the engine is built and torn down on "m.rudi". The observer is not owned
// and is called on "m.rudi" only. A queued asynchronous load is superseded by
// a newer one and reported cancelled (status 1) in queue order before it.
// While drawing is interrupted, loads answer status 1, clears wait for the
// next drawn frame and frames pass untouched.
#ifndef MASKS_RENDER_RUDI3R_MASK_RENDER_PROXY_H_
#define MASKS_RENDER_RUDI3R_MASK_RENDER_PROXY_H_

#include <memory>
#include <string>

#include "base/messagehandler.h"
#include "base/messagequeue.h"
#include "input/mask_services.h"
#include "render/rudi3r_mask_render_impl.h"

namespace talk_base {
class Thread;
}

namespace Rudi3R {
class Context;
}

namespace mask {

class Rudi3RMaskRenderThreadProxy : public Rudi3RMaskRender,
                                    public talk_base::MessageHandler,
                                    public Rudi3RMaskRenderImplObserver {
 public:
  enum MessageId : uint32_t {
    kMsgDestroy = 0,
    kMsgFlush = 1,
    kMsgInit = 2,
    kMsgCancelReport = 3,
    kMsgLoadMaskAsync = 4,
    kMsgClearMaskAsync = 5,
    kMsgLoadMask = 6,
    kMsgClearMask = 7,
    kMsgProcessFrame = 8,
    kMsgMouseEvent = 9,
    kMsgDrawInterrupted = 10,
  };

  // The thread is made and started; call Init before anything else.
  explicit Rudi3RMaskRenderThreadProxy(Rudi3RMaskRenderObserver* observer);
  ~Rudi3RMaskRenderThreadProxy() override;

  void LoadMaskAsync(const std::string& path) override;
  void ClearMaskAsync() override;
  bool LoadMask(const std::string& path, MaskProp* props) override;
  void ClearMask() override;
  void ProcessFrame(webrtc::VideoFrame* frame, const FaceDetectResult* result, uint32_t maxArea) override;
  void NotifyMouseEvent(webrtc::MouseEvent event, float x, float y) override;
  void OnMessage(talk_base::Message* message) override;
  void OnRudi_DrawInterrupted(bool interrupted) override;

  // Builds the engine and the renderer on "m.rudi"; false when the thread
  // could not be made or the renderer did not start.
  bool Init(const std::string& assetDir, bool flag);
  // The renderer, for code running on "m.rudi" (observer callbacks); null
  // elsewhere and before Init.
  Rudi3RMaskRenderImpl* GetImplOnRenderThread() const;
  talk_base::Thread* thread() const { return thread_.get(); }

 private:
  bool IsRenderThread() const;
  // Lets "m.rudi" handle every message posted so far.
  void Flush();
  void Send(uint32_t id, talk_base::MessageData* data);
  void InitOnThread(const std::string& assetDir, bool flag, bool* result);
  void DestroyOnThread();

  Rudi3RMaskRenderObserver* observer_;
  std::unique_ptr<talk_base::Thread> thread_;
  Rudi3RMaskRenderImpl* impl_ = nullptr;
  Rudi3R::Context* context_ = nullptr;
  bool drawingInterrupted_ = false;
  bool clearPending_ = false;
};

}  // namespace mask

#endif  // MASKS_RENDER_RUDI3R_MASK_RENDER_PROXY_H_
