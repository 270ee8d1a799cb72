// One view change of an element: where it is and which part is visible.
#ifndef CORVANE_PPAPI_CPP_VIEW_H_
#define CORVANE_PPAPI_CPP_VIEW_H_

#include "platform/ppapi/cpp/rect.h"

namespace pp {

class View {
 public:
  View() = default;
  explicit View(const PP_ViewData& data) : rect_(data.rect), clip_(data.clip_rect) {}
  const Rect& GetRect() const { return rect_; }
  const Rect& GetClipRect() const { return clip_; }

 private:
  Rect rect_;
  Rect clip_;
};

}  // namespace pp

#endif
