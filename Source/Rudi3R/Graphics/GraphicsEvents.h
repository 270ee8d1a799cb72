#pragma once

// The events of the graphics backend and the render pipeline, registered by name at start-up.

#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// The screen mode was set or the window was resized.
RUDI3R_EVENT(E_SCREENMODE, ScreenMode)
{
    RUDI3R_PARAM(P_WIDTH, Width);
    RUDI3R_PARAM(P_HEIGHT, Height);
    RUDI3R_PARAM(P_FULLSCREEN, Fullscreen);
    RUDI3R_PARAM(P_BORDERLESS, Borderless);
    RUDI3R_PARAM(P_RESIZABLE, Resizable);
    RUDI3R_PARAM(P_HIGHDPI, HighDPI);
}

/// The window position changed.
RUDI3R_EVENT(E_WINDOWPOS, WindowPos)
{
    RUDI3R_PARAM(P_X, X);
    RUDI3R_PARAM(P_Y, Y);
}

/// Asks the render surfaces to queue themselves for update (sent by the renderer).
RUDI3R_EVENT(E_RENDERSURFACEUPDATE, RenderSurfaceUpdate) {}

/// A frame begins.
RUDI3R_EVENT(E_BEGINRENDERING, BeginRendering) {}

/// A frame ends.
RUDI3R_EVENT(E_ENDRENDERING, EndRendering) {}

RUDI3R_EVENT(E_BEGINVIEWUPDATE, BeginViewUpdate)
{
    RUDI3R_PARAM(P_VIEW, View);
    RUDI3R_PARAM(P_TEXTURE, Texture);
    RUDI3R_PARAM(P_SURFACE, Surface);
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_CAMERA, Camera);
}

RUDI3R_EVENT(E_ENDVIEWUPDATE, EndViewUpdate)
{
    RUDI3R_PARAM(P_VIEW, View);
    RUDI3R_PARAM(P_TEXTURE, Texture);
    RUDI3R_PARAM(P_SURFACE, Surface);
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_CAMERA, Camera);
}

RUDI3R_EVENT(E_BEGINVIEWRENDER, BeginViewRender)
{
    RUDI3R_PARAM(P_VIEW, View);
    RUDI3R_PARAM(P_TEXTURE, Texture);
    RUDI3R_PARAM(P_SURFACE, Surface);
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_CAMERA, Camera);
}

RUDI3R_EVENT(E_ENDVIEWRENDER, EndViewRender)
{
    RUDI3R_PARAM(P_VIEW, View);
    RUDI3R_PARAM(P_TEXTURE, Texture);
    RUDI3R_PARAM(P_SURFACE, Surface);
    RUDI3R_PARAM(P_SCENE, Scene);
    RUDI3R_PARAM(P_CAMERA, Camera);
}

/// A render path's named event command ran.
RUDI3R_EVENT(E_RENDERPATHEVENT, RenderPathEvent)
{
    RUDI3R_PARAM(P_NAME, Name);
}

/// The device lost its context: GPU objects have dropped their GL names.
RUDI3R_EVENT(E_DEVICELOST, DeviceLost) {}

/// The device adopted a context: GPU objects have been recreated.
RUDI3R_EVENT(E_DEVICERESET, DeviceReset) {}

}
