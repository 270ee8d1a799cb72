#pragma once

// The GLSL source-to-source optimiser interface the 3D engine calls before every shader compile. This build's
// implementation (glsl_optimizer.cpp) optimises NOTHING: it hands the text back byte for byte with success and an
// empty log, since no GLSL optimiser is packaged for this platform. A program that links its own definitions of
// these seven functions replaces it (the graphics tests do, to make the optimiser fail).

#ifdef __cplusplus
extern "C" {
#endif

typedef struct glslopt_ctx glslopt_ctx;
typedef struct glslopt_shader glslopt_shader;

enum glslopt_shader_type
{
    kGlslOptShaderVertex = 0,
    kGlslOptShaderFragment = 1
};

enum glslopt_target
{
    kGlslTargetOpenGL = 0,
    kGlslTargetOpenGLES20 = 1,
    kGlslTargetOpenGLES30 = 2
};

glslopt_ctx* glslopt_initialize(enum glslopt_target target);
void glslopt_cleanup(glslopt_ctx* ctx);
glslopt_shader* glslopt_optimize(glslopt_ctx* ctx, enum glslopt_shader_type type, const char* shaderSource,
                                 unsigned options);
/// 1 when the shader was optimised.
int glslopt_get_status(glslopt_shader* shader);
const char* glslopt_get_output(glslopt_shader* shader);
const char* glslopt_get_log(glslopt_shader* shader);
void glslopt_shader_delete(glslopt_shader* shader);

#ifdef __cplusplus
}
#endif
