/*
 * Builds a temporary working copy of the settings, alive only until the layout manager's AddWindow
 * returns.
 */
#include "engine/window_settings_internal.h"

#include "window/render/layout_services.h"

namespace voip2 {

void AddWindowToLayout(layout::TLayoutManager& layout, void* window, const WindowSettings& settings) {
  const WindowSettingsInternal internal(settings);
  layout.AddWindow(window, internal);
}

}  // namespace voip2
