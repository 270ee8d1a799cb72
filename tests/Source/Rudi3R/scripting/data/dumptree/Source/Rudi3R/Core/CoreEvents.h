#pragma once

#include "Object.h"

/// Frame update event.
RUDI3R_EVENT(E_UPDATE, Update)
{
    RUDI3R_PARAM(P_TIMESTEP, TimeStep); // float
}

/// A parameter without its type comment, and one whose comment holds a comma, are left out; the third is listed.
RUDI3R_EVENT(E_POSTUPDATE, PostUpdate)
{
    RUDI3R_PARAM(P_TIMESTEP, TimeStep);
    RUDI3R_PARAM(P_NODE, Node); // Node pointer, or null
    RUDI3R_PARAM(P_TARGET, Target); // Vector3 in world space
}
