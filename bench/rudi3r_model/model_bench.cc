// Resource loads through the cache beside the I/O, decoding and upload lower bound of the same bytes, same run, on the
// same context (surfaceless EGL pbuffer).
//
// Loading a model file of 100,000 vertices (position, normal, uv, tangent: 4.8 MB) and 200,000 32-bit indices
// (0.8 MB) through the resource cache (a temporary resource each time: parse, buffers sized and filled through
// their locks, uploads, geometry ranges) beside the I/O and upload lower bound: fread of the same file into memory
// and glBufferData of its vertex and index bytes, on the same context (surfaceless EGL pbuffer). The goal is a
// ratio of at least 0.9: the direct path copies the bytes once, from the file into the locked shadow data.
//
// Loading a cube texture from a descriptor naming one horizontal-cross PNG of six 256x256 faces (1024x768) through
// the cache (decode, cut into faces, six uploads) beside stb_image decoding the same PNG and six raw glTexImage2D of
// the cut tiles. The goal is a ratio of at least 1.0.
//
//   rudi3r_model_bench [--rounds N] [--filter TEXT]

#include "gl_host.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include "gl_loader.h"

#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned VERTICES = 100000;
const unsigned INDICES = 200000;

struct Setup
{
    GLHost host;
    SharedPtr<Context> context;
    SharedPtr<Graphics> graphics;
    ResourceCache* cache = nullptr;
    std::string folder;
    std::string path;
    unsigned vertexOffset = 0, vertexBytes = 0, indexOffset = 0, indexBytes = 0;
    GLuint raw[2] = {0, 0};
    GLuint rawCube = 0;
};

// Builds the model in code, saves it as the file both sides read, and notes where its two data blocks lie.
void WriteModel(Setup& s)
{
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    elements.Push(VertexElement(TYPE_VECTOR4, SEM_TANGENT));
    SharedPtr<VertexBuffer> vb(new VertexBuffer(s.context));
    vb->SetShadowed(true);
    vb->SetSize(VERTICES, elements);
    std::vector<float> vertices(VERTICES * 12);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = (float)(i % 977) * 0.01f;
    vb->SetData(vertices.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(s.context));
    ib->SetShadowed(true);
    ib->SetSize(INDICES, true);
    std::vector<unsigned> indices(INDICES);
    for (unsigned i = 0; i < INDICES; ++i)
        indices[i] = (i * 7919u) % VERTICES;
    ib->SetData(indices.data());
    SharedPtr<Geometry> geometry(new Geometry(s.context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, INDICES);
    SharedPtr<Model> model(new Model(s.context));
    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(vb);
    Vector<SharedPtr<IndexBuffer>> ibs;
    ibs.Push(ib);
    model->SetVertexBuffers(vbs, PODVector<unsigned>(), PODVector<unsigned>());
    model->SetIndexBuffers(ibs);
    model->SetNumGeometries(1);
    model->SetGeometry(0, 0, geometry);
    model->SetGeometryBoneMappings(Vector<PODVector<unsigned>>(1));
    File out(s.context, s.path.c_str(), FILE_WRITE);
    if (!model->Save(out))
    {
        fprintf(stderr, "could not write %s\n", s.path.c_str());
        exit(1);
    }
    s.vertexOffset = 4 + 4 + 4 + 4 + 4 * elements.Size() + 8;
    s.vertexBytes = VERTICES * 48;
    s.indexOffset = s.vertexOffset + s.vertexBytes + 4 + 8;
    s.indexBytes = INDICES * 4;
}

const int FACE = 256;
// The horizontal cross: tile (column, row) of each face, in face order +X, -X, +Y, -Y, +Z, -Z.
const int crossTiles[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};

void WriteCross(Setup& s)
{
    SharedPtr<Image> image(new Image(s.context));
    image->SetSize(4 * FACE, 3 * FACE, 3);
    std::vector<unsigned char> pixels((size_t)4 * FACE * 3 * FACE * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (unsigned char)((i * 2654435761u) >> 24);
    image->SetData(pixels.data());
    image->SavePNG((s.folder + "/cross.png").c_str());
    FILE* f = fopen((s.folder + "/cross.xml").c_str(), "wb");
    // One level, as the anchor uploads.
    fputs("<cubemap><mipmap enable=\"false\"/><image name=\"cross.png\" layout=\"horizontalcross\"/></cubemap>", f);
    fclose(f);
}

Setup* SharedSetup()
{
    static Setup* s = nullptr;
    if (s)
        return s;
    s = new Setup();
    GLHostOptions options;
    options.egl = true;
    if (!s->host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", s->host.Error().c_str());
        exit(1);
    }
    s->context = new Context();
    s->graphics = new Graphics(s->context);
    s->context->RegisterSubsystem(s->graphics);
    s->graphics->SetExternalWindow((void*)1);
    s->graphics->SetMode(0, 0);
    s->graphics->GetWindow()->width_ = options.width;
    s->graphics->GetWindow()->height_ = options.height;
    if (!s->graphics->SetMode(options.width, options.height))
        exit(1);
    char folder[] = "/tmp/model_bench_XXXXXX";
    if (!mkdtemp(folder))
        exit(1);
    s->folder = folder;
    s->path = s->folder + "/bench.mdl";
    s->context->RegisterSubsystem(new FileSystem(s->context));
    s->cache = new ResourceCache(s->context);
    s->context->RegisterSubsystem(s->cache);
    s->cache->AddResourceDir(s->folder.c_str(), 0);
    WriteModel(*s);
    WriteCross(*s);
    glGenBuffers(2, s->raw);
    glGenTextures(1, &s->rawCube);
    return s;
}

BenchPair LoadPair()
{
    Setup* s = SharedSetup();
    BenchPair pair;
    pair.name = "model file 100k verts, 200k indices";
    pair.ops = 1;
    pair.ours = [s] {
        SharedPtr<Model> model = s->cache->GetTempResource<Model>("bench.mdl");
        if (!model || model->GetNumGeometries() != 1)
            exit(1);
        glFinish();
    };
    pair.anchor = [s] {
        FILE* f = fopen(s->path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        std::vector<unsigned char> bytes((size_t)ftell(f));
        fseek(f, 0, SEEK_SET);
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            exit(1);
        fclose(f);
        glBindBuffer(GL_ARRAY_BUFFER, s->raw[0]);
        glBufferData(GL_ARRAY_BUFFER, s->vertexBytes, bytes.data() + s->vertexOffset, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, s->raw[1]);
        glBufferData(GL_ARRAY_BUFFER, s->indexBytes, bytes.data() + s->indexOffset, GL_STATIC_DRAW);
        glFinish();
        // The raw side binds its own buffers: the device must not believe its binding is still current.
        s->graphics->SetVBO(0);
    };
    pair.anchorName = "fread + glBufferData";
    return pair;
}

BenchPair CubePair()
{
    Setup* s = SharedSetup();
    BenchPair pair;
    pair.name = "cube texture, cross of 6 x 256^2";
    pair.ops = 1;
    pair.ours = [s] {
        SharedPtr<TextureCube> cube = s->cache->GetTempResource<TextureCube>("cross.xml");
        if (!cube || cube->GetWidth() != FACE)
            exit(1);
        glFinish();
    };
    pair.anchor = [s] {
        FILE* f = fopen((s->folder + "/cross.png").c_str(), "rb");
        fseek(f, 0, SEEK_END);
        std::vector<unsigned char> bytes((size_t)ftell(f));
        fseek(f, 0, SEEK_SET);
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            exit(1);
        fclose(f);
        int width = 0, height = 0, components = 0;
        unsigned char* pixels = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &width, &height, &components, 0);
        if (!pixels)
            exit(1);
        std::vector<unsigned char> tile((size_t)FACE * FACE * components);
        glBindTexture(GL_TEXTURE_CUBE_MAP, s->rawCube);
        for (unsigned face = 0; face < 6; ++face)
        {
            for (int row = 0; row < FACE; ++row)
                memcpy(&tile[(size_t)row * FACE * components],
                       pixels + ((size_t)(crossTiles[face][1] * FACE + row) * width + crossTiles[face][0] * FACE) *
                                    components,
                       (size_t)FACE * components);
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB8, FACE, FACE, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         tile.data());
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        stbi_image_free(pixels);
        glFinish();
        // The raw side binds its own texture: the device must not believe its binding is still current.
        s->graphics->SetTexture(0, nullptr);
    };
    pair.anchorName = "stb_image + 6 glTexImage2D";
    return pair;
}

}

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    int result = RunPairs(argc, argv, {{"model", LoadPair}, {"cube", CubePair}});
    Setup* s = SharedSetup();
    system(("rm -rf " + s->folder).c_str());
    return result;
}
