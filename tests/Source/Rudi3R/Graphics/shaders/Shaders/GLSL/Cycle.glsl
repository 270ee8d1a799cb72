#include "CycleInner.glsl"
void VS() {}
void PS() {}
