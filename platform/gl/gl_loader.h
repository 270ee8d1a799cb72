#pragma once

// Run-time loader of the desktop OpenGL entry points the 3D engine calls, with the loader interface the engine
// expects (gladLoadGL, GLVersion). Owns one pointer per function in gl_functions.inc and the list of the current
// context's extensions. Load once, on the thread whose context is current, before any other GL call; the pointers
// then serve that context for its life. Not thread safe: the engine renders on one thread.
//
// A pointer is filled only when the context really offers the function: core functions up to the context's version,
// extension functions only when the extension is listed. Drivers answer an address lookup of any name with a
// callable stub, so "the pointer is not null" must mean "the context has it".

#include <GL/gl.h>
#include <GL/glext.h>

#ifdef __cplusplus
extern "C" {
#endif

struct gladGLversionStruct
{
    int major;
    int minor;
};
/// Version of the context the last load ran on; {0, 0} before a load or after one that failed.
extern struct gladGLversionStruct GLVersion;

typedef void* (*GLADloadproc)(const char* name);

/// Loads through the GLX or EGL address lookup, whichever API has a context current on this thread. Returns 1 when a
/// version could be read, else 0 (every pointer null).
int gladLoadGL(void);
/// Loads through the given address lookup.
int gladLoadGLLoader(GLADloadproc load);
/// Whether the context of the last load lists the extension (exact name).
int gladHasExtension(const char* name);

#define GL_FUNCTION(version, extension, ret, name, params)                                                             \
    typedef ret(APIENTRY* PFN_glad_##name) params;                                                                     \
    extern PFN_glad_##name glad_##name;
#include "gl_functions.inc"
#undef GL_FUNCTION

#ifdef __cplusplus
}
#endif

// Calls go through the loaded pointers, never through a library's exported symbols.
#define glBlendFunc glad_glBlendFunc
#define glClear glad_glClear
#define glClearColor glad_glClearColor
#define glClearDepth glad_glClearDepth
#define glClearStencil glad_glClearStencil
#define glClipPlane glad_glClipPlane
#define glColorMask glad_glColorMask
#define glCullFace glad_glCullFace
#define glDepthFunc glad_glDepthFunc
#define glDepthMask glad_glDepthMask
#define glDisable glad_glDisable
#define glDrawBuffer glad_glDrawBuffer
#define glEnable glad_glEnable
#define glFinish glad_glFinish
#define glFlush glad_glFlush
#define glGetError glad_glGetError
#define glGetFloatv glad_glGetFloatv
#define glGetIntegerv glad_glGetIntegerv
#define glGetString glad_glGetString
#define glGetTexImage glad_glGetTexImage
#define glGetTexLevelParameteriv glad_glGetTexLevelParameteriv
#define glIsEnabled glad_glIsEnabled
#define glPixelStorei glad_glPixelStorei
#define glPolygonMode glad_glPolygonMode
#define glReadBuffer glad_glReadBuffer
#define glReadPixels glad_glReadPixels
#define glScissor glad_glScissor
#define glStencilFunc glad_glStencilFunc
#define glStencilMask glad_glStencilMask
#define glStencilOp glad_glStencilOp
#define glTexImage2D glad_glTexImage2D
#define glTexParameterf glad_glTexParameterf
#define glTexParameterfv glad_glTexParameterfv
#define glTexParameteri glad_glTexParameteri
#define glViewport glad_glViewport
#define glBindTexture glad_glBindTexture
#define glCopyTexSubImage2D glad_glCopyTexSubImage2D
#define glDeleteTextures glad_glDeleteTextures
#define glDrawArrays glad_glDrawArrays
#define glDrawElements glad_glDrawElements
#define glGenTextures glad_glGenTextures
#define glPolygonOffset glad_glPolygonOffset
#define glTexSubImage2D glad_glTexSubImage2D
#define glTexImage3D glad_glTexImage3D
#define glTexSubImage3D glad_glTexSubImage3D
#define glActiveTexture glad_glActiveTexture
#define glCompressedTexImage2D glad_glCompressedTexImage2D
#define glCompressedTexImage3D glad_glCompressedTexImage3D
#define glCompressedTexSubImage2D glad_glCompressedTexSubImage2D
#define glCompressedTexSubImage3D glad_glCompressedTexSubImage3D
#define glGetCompressedTexImage glad_glGetCompressedTexImage
#define glBlendEquation glad_glBlendEquation
#define glBindBuffer glad_glBindBuffer
#define glBufferData glad_glBufferData
#define glBufferSubData glad_glBufferSubData
#define glDeleteBuffers glad_glDeleteBuffers
#define glGenBuffers glad_glGenBuffers
#define glAttachShader glad_glAttachShader
#define glBindAttribLocation glad_glBindAttribLocation
#define glCompileShader glad_glCompileShader
#define glCreateProgram glad_glCreateProgram
#define glCreateShader glad_glCreateShader
#define glDeleteProgram glad_glDeleteProgram
#define glDeleteShader glad_glDeleteShader
#define glDisableVertexAttribArray glad_glDisableVertexAttribArray
#define glDrawBuffers glad_glDrawBuffers
#define glEnableVertexAttribArray glad_glEnableVertexAttribArray
#define glGetActiveAttrib glad_glGetActiveAttrib
#define glGetActiveUniform glad_glGetActiveUniform
#define glGetAttribLocation glad_glGetAttribLocation
#define glGetProgramInfoLog glad_glGetProgramInfoLog
#define glGetProgramiv glad_glGetProgramiv
#define glGetShaderInfoLog glad_glGetShaderInfoLog
#define glGetShaderiv glad_glGetShaderiv
#define glGetUniformLocation glad_glGetUniformLocation
#define glLinkProgram glad_glLinkProgram
#define glShaderSource glad_glShaderSource
#define glUniform1fv glad_glUniform1fv
#define glUniform1i glad_glUniform1i
#define glUniform1iv glad_glUniform1iv
#define glUniform2fv glad_glUniform2fv
#define glUniform3fv glad_glUniform3fv
#define glUniform4fv glad_glUniform4fv
#define glUniformMatrix3fv glad_glUniformMatrix3fv
#define glUniformMatrix4fv glad_glUniformMatrix4fv
#define glUseProgram glad_glUseProgram
#define glVertexAttribPointer glad_glVertexAttribPointer
#define glUniformMatrix3x4fv glad_glUniformMatrix3x4fv
#define glBindBufferBase glad_glBindBufferBase
#define glBindFramebuffer glad_glBindFramebuffer
#define glBindRenderbuffer glad_glBindRenderbuffer
#define glBindVertexArray glad_glBindVertexArray
#define glCheckFramebufferStatus glad_glCheckFramebufferStatus
#define glDeleteFramebuffers glad_glDeleteFramebuffers
#define glDeleteRenderbuffers glad_glDeleteRenderbuffers
#define glDeleteVertexArrays glad_glDeleteVertexArrays
#define glFramebufferRenderbuffer glad_glFramebufferRenderbuffer
#define glFramebufferTexture2D glad_glFramebufferTexture2D
#define glFramebufferTextureLayer glad_glFramebufferTextureLayer
#define glGenerateMipmap glad_glGenerateMipmap
#define glGenFramebuffers glad_glGenFramebuffers
#define glGenRenderbuffers glad_glGenRenderbuffers
#define glGenVertexArrays glad_glGenVertexArrays
#define glGetStringi glad_glGetStringi
#define glRenderbufferStorage glad_glRenderbufferStorage
#define glDrawElementsInstanced glad_glDrawElementsInstanced
#define glGetActiveUniformBlockName glad_glGetActiveUniformBlockName
#define glGetActiveUniformBlockiv glad_glGetActiveUniformBlockiv
#define glGetActiveUniformsiv glad_glGetActiveUniformsiv
#define glGetUniformBlockIndex glad_glGetUniformBlockIndex
#define glUniformBlockBinding glad_glUniformBlockBinding
#define glDrawElementsBaseVertex glad_glDrawElementsBaseVertex
#define glDrawElementsInstancedBaseVertex glad_glDrawElementsInstancedBaseVertex
#define glVertexAttribDivisor glad_glVertexAttribDivisor
#define glBindFramebufferEXT glad_glBindFramebufferEXT
#define glBindRenderbufferEXT glad_glBindRenderbufferEXT
#define glCheckFramebufferStatusEXT glad_glCheckFramebufferStatusEXT
#define glDeleteFramebuffersEXT glad_glDeleteFramebuffersEXT
#define glDeleteRenderbuffersEXT glad_glDeleteRenderbuffersEXT
#define glFramebufferRenderbufferEXT glad_glFramebufferRenderbufferEXT
#define glFramebufferTexture2DEXT glad_glFramebufferTexture2DEXT
#define glGenerateMipmapEXT glad_glGenerateMipmapEXT
#define glGenFramebuffersEXT glad_glGenFramebuffersEXT
#define glGenRenderbuffersEXT glad_glGenRenderbuffersEXT
#define glRenderbufferStorageEXT glad_glRenderbufferStorageEXT
#define glDrawElementsInstancedARB glad_glDrawElementsInstancedARB
#define glVertexAttribDivisorARB glad_glVertexAttribDivisorARB
