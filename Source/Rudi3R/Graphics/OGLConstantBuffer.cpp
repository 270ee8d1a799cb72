/*
 * Keeps a CPU copy of a uniform block and sends it whole to an OpenGL uniform buffer. SetSize has
 * to come first, since it allocates both copies; the parameter setters then write only to the CPU
 * side and raise dirty_, and Apply uploads once for however many writes came before. After a
 * device reset the same size is set again, which leaves the contents zeroed.
 */
#include "Rudi3R/Graphics/ConstantBuffer.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/IO/Log.h"

#include "gl_loader.h"

#include <cstring>

namespace Rudi3R
{

ConstantBuffer::ConstantBuffer(Context* context)
    : Object(context), GPUObject(context->GetSubsystem<Graphics>()), size_(0), dirty_(false)
{
}

ConstantBuffer::~ConstantBuffer()
{
    Release();
}

bool ConstantBuffer::SetSize(unsigned size)
{
    if (!size)
    {
        RUDI3R_LOGERROR("Can not create zero-sized constant buffer");
        return false;
    }
    if (size > 0x7ffffff0u)
        return false;
    // Rounds up to a multiple of 16: 20 becomes 35 & ~15 = 32. The limit above keeps the addition
    // from wrapping.
    size = (size + 15) & ~15u;
    size_ = size;
    dirty_ = false;
    shadowData_ = new unsigned char[size_];
    memset(shadowData_.Get(), 0, size_);

    Graphics* graphics = GetGraphics();
    if (graphics && !graphics->IsDeviceLost())
    {
        if (!object_)
            glGenBuffers(1, &object_);
        graphics->SetUBO(object_);
        glBufferData(GL_UNIFORM_BUFFER, size_, shadowData_.Get(), GL_DYNAMIC_DRAW);
    }
    return true;
}

void ConstantBuffer::SetParameter(unsigned offset, unsigned size, const void* data)
{
    if (offset > size_ || size > size_ - offset)
        return;
    memcpy(shadowData_.Get() + offset, data, size);
    dirty_ = true;
}

void ConstantBuffer::SetVector3ArrayParameter(unsigned offset, unsigned count, const void* data)
{
    // Each element takes a full 16-byte slot, the last one too: with size_ 64 and offset 16, (64 -
    // 16) / 16 allows 3.
    if (offset > size_ || count > (size_ - offset) / 16)
        return;
    const unsigned char* source = static_cast<const unsigned char*>(data);
    for (unsigned i = 0; i < count; ++i)
        memcpy(shadowData_.Get() + offset + 16 * i, source + 12 * i, 12);
    dirty_ = true;
}

void ConstantBuffer::Apply()
{
    Graphics* graphics = GetGraphics();
    if (!dirty_ || !object_ || !graphics)
        return;
    graphics->SetUBO(object_);
    glBufferData(GL_UNIFORM_BUFFER, size_, shadowData_.Get(), GL_DYNAMIC_DRAW);
    dirty_ = false;
}

void ConstantBuffer::OnDeviceReset()
{
    if (size_)
        SetSize(size_);
}

void ConstantBuffer::Release()
{
    if (object_)
    {
        Graphics* graphics = GetGraphics();
        if (!graphics)
            return;
        graphics->SetUBO(0);
        if (!graphics->IsDeviceLost())
            glDeleteBuffers(1, &object_);
        object_ = 0;
    }
    shadowData_.Reset();
    size_ = 0;
}

}
