// The pass-through optimiser: every text comes back unchanged, with success.

#include "glsl_optimizer.h"

#include <string>

struct glslopt_ctx
{
    glslopt_target target;
};

// Owns the text, so a pointer from glslopt_get_output stays usable until glslopt_shader_delete.
struct glslopt_shader
{
    std::string output;
};

glslopt_ctx* glslopt_initialize(glslopt_target target)
{
    return new glslopt_ctx{target};
}

void glslopt_cleanup(glslopt_ctx* ctx)
{
    delete ctx;
}

glslopt_shader* glslopt_optimize(glslopt_ctx* ctx, glslopt_shader_type type, const char* shaderSource,
                                 unsigned options)
{
    // The null check is needed because building a std::string from a null pointer is undefined.
    return new glslopt_shader{shaderSource ? shaderSource : ""};
}

int glslopt_get_status(glslopt_shader* shader)
{
    // Success means only that a shader object exists; its text is not examined.
    return shader != nullptr;
}

const char* glslopt_get_output(glslopt_shader* shader)
{
    return shader ? shader->output.c_str() : nullptr;
}

const char* glslopt_get_log(glslopt_shader* shader)
{
    return "";
}

void glslopt_shader_delete(glslopt_shader* shader)
{
    delete shader;
}
