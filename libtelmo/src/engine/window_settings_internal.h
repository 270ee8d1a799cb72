// The engine's part in adding a call window: it builds the window's working
// copy of the settings (window/settings) and hands it to the layout manager,
// which keeps its own copy.
#ifndef TELMO_ENGINE_WINDOW_SETTINGS_INTERNAL_H_
#define TELMO_ENGINE_WINDOW_SETTINGS_INTERNAL_H_

#include "window/settings/window_settings.h"

namespace layout {
class TLayoutManager;
}

namespace voip2 {

// Builds the working copy of settings and adds the window to the layout
// manager, which copies what it keeps before this returns.
void AddWindowToLayout(layout::TLayoutManager& layout, void* window, const WindowSettings& settings);

}  // namespace voip2

#endif  // TELMO_ENGINE_WINDOW_SETTINGS_INTERNAL_H_
