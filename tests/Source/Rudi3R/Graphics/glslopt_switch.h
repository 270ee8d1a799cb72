#pragma once

// The graphics tests' own GLSL optimiser (glslopt_switch.cc, linked in place of the pass-through one): it passes
// texts through like the shipped one until a test asks it to fail, and counts its calls.

struct GlslOptSwitch
{
    /// When set, every optimisation fails with this log.
    const char* failLog = nullptr;
    unsigned optimizeCalls = 0;
    /// Contexts and shaders made and not yet freed.
    int liveObjects = 0;
};

GlslOptSwitch& GlslOpt();
