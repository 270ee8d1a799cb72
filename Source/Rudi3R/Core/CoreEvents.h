#pragma once

#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

// The frame's update events, each sent once per engine frame with its time step.

RUDI3R_EVENT(E_UPDATE, Update)
{
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

RUDI3R_EVENT(E_POSTUPDATE, PostUpdate)
{
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

RUDI3R_EVENT(E_RENDERUPDATE, RenderUpdate)
{
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

RUDI3R_EVENT(E_POSTRENDERUPDATE, PostRenderUpdate)
{
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
}

}
