// The page's commands: each payload object names a "command"; its other
// keys are the arguments, read with the forgiving readers. The dispatcher
// keeps no state between commands.
//
// Threads: the host's main thread, one command at a time.
#ifndef CORVANE_PAGE_COMMANDS_H_
#define CORVANE_PAGE_COMMANDS_H_

#include <functional>

#include "corvane/json.h"
#include "window/render/instance_type.h"

namespace voip2 {
class Voip2;
}

// What the commands reach: the engine, the instances' call windows, the
// wrapper's development aid and the bridge.
class PageCommandTarget {
 public:
  // Null when there is no engine; commands that need one then fail.
  virtual voip2::Voip2* engine() = 0;
  virtual bool hasInstance(voip::PPInstanceType type) = 0;
  // Only called for a registered instance.
  virtual bool isGLAvailable(voip::PPInstanceType type) = 0;
  virtual void addView(voip::PPInstanceType type) = 0;
  virtual void removeView(voip::PPInstanceType type) = 0;
  virtual void setVoipDevice() = 0;
  virtual void callAndWait(const json& payload) = 0;

 protected:
  ~PageCommandTarget() = default;
};

// Carries out one command. A failing command is reported as
// "command %s failed: %s" and ends there; nothing escapes to the host.
void dispatchPageCommand(PageCommandTarget& target, const json& data, bool expectsReply,
                         const std::function<void(json&)>& reply);

#endif
