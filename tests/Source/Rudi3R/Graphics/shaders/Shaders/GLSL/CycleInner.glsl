#include "Cycle.glsl"
