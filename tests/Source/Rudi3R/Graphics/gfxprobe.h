#pragma once

// What gfxprobe's commands share: the options, the test-made context and the engine objects, and the helpers that
// mark phases in the output and in GL call records.

#include "gl_host.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Texture2D.h"

#include "Rudi3R/Resource/ResourceCache.h"

#include <string>
#include <vector>

struct ProbeOptions
{
    GLHostOptions host;
    bool forceGL2 = false;
    std::string out;
    std::string shader = "Probe";
    std::string defines;
    std::string resources;
    std::string file;
    int frames = 1;
    bool looped = false;
    int logLevel = Rudi3R::LOG_DEBUG;
    /// Words after the command that are not options.
    std::vector<std::string> args;
};

struct Probe
{
    ProbeOptions options;
    GLHost host;
    Rudi3R::SharedPtr<Rudi3R::Context> context;
    Rudi3R::SharedPtr<Rudi3R::Graphics> graphics;

    /// A call the engine never makes (glGetString(GL_RENDERER)), to mark places in a GL call record.
    void Marker() const;
};

/// The mask renderer's start-up: external window, SetMode(0, 0), then the frame size written into the record.
bool StartDevice(Probe& probe);
/// Registers a file system and a resource cache reading the folder (none for an empty name); null when the folder
/// cannot be added.
Rudi3R::ResourceCache* AddResourceCache(Probe& probe, const std::string& folder);
/// A quad over pixel rectangle (x0, y0)-(x1, y1) of a 640x480 target (top-left origin; any target size scales it),
/// at a depth of 0..1, with texture coordinates 0..1, on shadowed buffers.
Rudi3R::SharedPtr<Rudi3R::Geometry> Quad(Rudi3R::Context* context, int x0, int y0, int x1, int y1, float depth);
/// Four vertices of the layout, drawn as two triangles (0 2 1, 0 3 2) on shadowed buffers.
Rudi3R::SharedPtr<Rudi3R::Geometry> QuadGeometry(Rudi3R::Context* context, const void* vertices,
                                                 const Rudi3R::PODVector<Rudi3R::VertexElement>& elements);
/// Writes the bytes to a file; false when it cannot.
bool WriteBytes(const std::string& path, const void* data, size_t size);
/// Announces a phase on standard output and marks it in the GL call record.
void Phase(Probe& probe, const char* name);

int Shaders(Probe& probe);
int Textures(Probe& probe);
int Scene(Probe& probe);
/// Ray queries on a geometry over shadowed buffers, one ray per input line.
int Rays(Probe& probe);
/// Technique files, material parameters and their hash, and parameter animation drawn.
int Materials(Probe& probe);
/// The software occlusion buffer beside GL depth and occlusion queries.
/// A colour and a readable depth target of that size made current, cleared (depth 1), with the fixtures' "Flat"
/// shaders, depth test LESS with writes and no culling, inside BeginFrame; false when the frame cannot begin.
bool BeginFlatDepthPass(Probe& probe, int width, int height, Rudi3R::SharedPtr<Rudi3R::Texture2D>& target,
                        Rudi3R::SharedPtr<Rudi3R::Texture2D>& depth);
int Occlusion(Probe& probe);
/// Mesa's occlusion-query samples of boxes past occluding triangles (gfxprobe_samples.cc).
int Samples(Probe& probe);
/// Shader precache files recorded while drawing, replayed before drawing, and the recording's edge cases.
int Precache(Probe& probe);
/// The debug renderer drawing boxes with and without depth test through a camera.
int Debug(Probe& probe);
/// Model files loaded and saved, and the face model moved through Lock/Unlock.
int Models(Probe& probe);
/// Animation files loaded and saved, and node animation states played.
int Animations(Probe& probe);
/// Material files loaded and saved in both forms.
int MaterialFiles(Probe& probe);
/// Volume textures loaded from descriptors and filled box by box.
int TextureKinds(Probe& probe);
/// The renderer's pools, shader variations and light volumes driven frame by frame.
int Pools(Probe& probe);
/// The mask renderer's frame: a lit rectangle and a red marker through the renderer into its persistent buffer.
int Mask(Probe& probe);
/// Animated models posed and skinned: drawn through the GPU-skinning shaders, and skin matrices printed.
int Skin(Probe& probe);
/// The animation controller driven by a script, and its network attribute.
int Controller(Probe& probe);
