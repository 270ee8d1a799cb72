/*
 * Implements the glslopt entry points over one process-wide state object. A shader records at
 * creation whether failLog was set, so its status stays the same if the switch changes later. The
 * log of a failed shader is read from the switch when asked for, so failLog must still be set
 * then.
 */
#include "glslopt_switch.h"

#include "glsl_optimizer.h"

#include <string>

GlslOptSwitch& GlslOpt()
{
    static GlslOptSwitch state;
    return state;
}

struct glslopt_ctx
{
    int target;
};

struct glslopt_shader
{
    std::string output;
    bool ok;
};

glslopt_ctx* glslopt_initialize(glslopt_target target)
{
    ++GlslOpt().liveObjects;
    return new glslopt_ctx{target};
}

void glslopt_cleanup(glslopt_ctx* ctx)
{
    --GlslOpt().liveObjects;
    delete ctx;
}

glslopt_shader* glslopt_optimize(glslopt_ctx*, glslopt_shader_type, const char* shaderSource, unsigned)
{
    ++GlslOpt().optimizeCalls;
    ++GlslOpt().liveObjects;
    return new glslopt_shader{shaderSource, GlslOpt().failLog == nullptr};
}

int glslopt_get_status(glslopt_shader* shader)
{
    return shader->ok;
}

const char* glslopt_get_output(glslopt_shader* shader)
{
    return shader->ok ? shader->output.c_str() : nullptr;
}

const char* glslopt_get_log(glslopt_shader* shader)
{
    return shader->ok ? "" : GlslOpt().failLog;
}

void glslopt_shader_delete(glslopt_shader* shader)
{
    --GlslOpt().liveObjects;
    delete shader;
}
