// The shared life of vertex and index buffers on OpenGL: shadow data, data calls, locks, creation and the device's
// loss and reset.

#include "Rudi3R/Graphics/GPUBuffer.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/OGLGraphicsImpl.h"
#include "Rudi3R/IO/Log.h"

#include <cstring>

#include <cstdio>

namespace Rudi3R
{

namespace
{

// start and count lie inside total, without overflow.
bool InRange(unsigned start, unsigned count, unsigned total)
{
    // Comparing against total - start avoids the sum start + count, which could wrap: start 8 and
    // count 4294967295 in a total of 10 fail, as the count exceeds 2.
    return start <= total && count <= total - start;
}

}

GPUBuffer::GPUBuffer(Context* context, bool headless, unsigned glTarget, const GPUBufferMessages& messages)
    : Object(context), GPUObject(headless ? nullptr : context->GetSubsystem<Graphics>()), count_(0), itemSize_(0),
      messages_(messages), glTarget_(glTarget), lockState_(LOCK_NONE), lockStart_(0), lockCount_(0),
      lockScratchData_(nullptr), dynamic_(false), shadowed_(false)
{
    // Without a device the CPU copy is all there is.
    if (!graphics_)
        shadowed_ = true;
}

GPUBuffer::~GPUBuffer()
{
    // The derived destructors have released the GL object while their bindings could still be cleared.
    shadowData_.Reset();
}

bool GPUBuffer::CheckSize(unsigned long long count, unsigned long long itemSize) const
{
    // The 64-bit operands hold the product of any two 32-bit values, so a huge count can't wrap
    // round to a small size that passes.
    if (count * itemSize <= MAX_GPU_BUFFER_BYTES)
        return true;
    RUDI3R_LOGERROR(messages_.createFailed);
    return false;
}

bool GPUBuffer::Resize(unsigned count, unsigned itemSize, bool dynamic)
{
    // The device's copy and the shadow copy both count against the memory budget, checked before either is made.
    char what[96];
    snprintf(what, sizeof what, "a GPU buffer of %u items of %u bytes", count, itemSize);
    // Taking the budget before any member changes means a refusal leaves the old layout and shadow
    // copy in place. For 100 shadowed items of 32 bytes the request is 100 * 32 * 2 = 6400.
    if (!storageBudget_.Take((unsigned long long)count * itemSize * (shadowed_ ? 2 : 1), what))
        return false;
    count_ = count;
    itemSize_ = itemSize;
    dynamic_ = dynamic;
    if (shadowed_ && count_ && itemSize_)
        shadowData_ = new unsigned char[(size_t)count_ * itemSize_];
    else
        shadowData_.Reset();
    return Create();
}

void GPUBuffer::SetShadowed(bool enable)
{
    if (!graphics_)
        enable = true;
    if (enable == shadowed_)
        return;
    // The new shadow's bytes are unset until data is written, as nothing is read back from GL
    // here.
    if (enable && count_ && itemSize_)
        shadowData_ = new unsigned char[(size_t)count_ * itemSize_];
    else
        shadowData_.Reset();
    shadowed_ = enable;
}

// Answers true when data arrives for a buffer that needs a GL object while the device is lost, so
// the caller skips its upload. The dataPending_ mark makes OnDeviceReset send the shadow copy, if
// there is one, even where object_ is already set.
bool GPUBuffer::PendWhileLost()
{
    if (!graphics_ || !graphics_->IsDeviceLost() || !NeedsObject())
        return false;
    RUDI3R_LOGWARNING(messages_.assignWhileLost);
    dataPending_ = true;
    return true;
}

void GPUBuffer::Upload(const void* data, unsigned start, unsigned count, bool discard)
{
    if (!object_ || !graphics_)
        return;
    Bind();
    GLenum usage = dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    GLsizeiptr total = (GLsizeiptr)count_ * itemSize_;
    // A whole-buffer write goes through glBufferData, which re-specifies the store, so the driver
    // need not wait for draws still reading the old contents.
    if (start == 0 && count == count_)
    {
        glBufferData(glTarget_, total, data, usage);
        return;
    }
    // Discarding from the start re-specifies the whole store (never a shorter one), then fills the range.
    if (start == 0 && discard)
        glBufferData(glTarget_, total, nullptr, usage);
    glBufferSubData(glTarget_, (GLintptr)start * itemSize_, (GLsizeiptr)count * itemSize_, data);
}

bool GPUBuffer::CheckDataArguments(const void* data) const
{
    if (!data)
    {
        RUDI3R_LOGERROR(messages_.nullData);
        return false;
    }
    if (!itemSize_)
    {
        RUDI3R_LOGERROR(messages_.undefinedForData);
        return false;
    }
    return true;
}

bool GPUBuffer::SetData(const void* data)
{
    if (!CheckDataArguments(data))
        return false;
    // The pointer test lets Unlock and OnDeviceReset pass the shadow copy itself, where memcpy
    // onto the same memory would be undefined.
    if (shadowData_ && data != shadowData_.Get())
        memcpy(shadowData_.Get(), data, (size_t)count_ * itemSize_);
    if (!PendWhileLost())
        Upload(data, 0, count_, false);
    dataLost_ = false;
    return true;
}

bool GPUBuffer::SetDataRange(const void* data, unsigned start, unsigned count, bool discard)
{
    if (start == 0 && count == count_)
        return SetData(data);
    if (!CheckDataArguments(data))
        return false;
    if (!InRange(start, count, count_))
    {
        RUDI3R_LOGERROR(messages_.illegalDataRange);
        return false;
    }
    if (!count)
        return true;

    unsigned char* destination = shadowData_ ? shadowData_.Get() + (size_t)start * itemSize_ : nullptr;
    if (destination && destination != data)
        memcpy(destination, data, (size_t)count * itemSize_);
    // Unlike SetData, a partial write leaves dataLost_ alone: the items outside the range have not
    // been restored.
    if (!PendWhileLost())
        Upload(data, start, count, discard);
    return true;
}

// Hands out CPU memory, not mapped GL memory: the shadow copy where there is one, else a scratch
// block. Nothing reaches GL until Unlock passes the range to SetDataRange. A scratch block isn't
// filled from the buffer, so the caller has to write the whole locked range.
void* GPUBuffer::Lock(unsigned start, unsigned count, bool discard)
{
    if (lockState_ != LOCK_NONE)
    {
        RUDI3R_LOGERROR(messages_.alreadyLocked);
        return nullptr;
    }
    if (!itemSize_)
    {
        RUDI3R_LOGERROR(messages_.undefinedForLock);
        return nullptr;
    }
    if (!InRange(start, count, count_))
    {
        RUDI3R_LOGERROR(messages_.illegalLockRange);
        return nullptr;
    }
    // An empty range gives null and takes no lock, so no Unlock is owed.
    if (!count)
        return nullptr;

    lockStart_ = start;
    lockCount_ = count;
    if (shadowData_)
    {
        lockState_ = LOCK_SHADOW;
        return shadowData_.Get() + (size_t)start * itemSize_;
    }
    if (graphics_)
    {
        lockState_ = LOCK_SCRATCH;
        lockScratchData_ = graphics_->ReserveScratchBuffer(count * itemSize_);
        return lockScratchData_;
    }
    return nullptr;
}

void GPUBuffer::Unlock()
{
    switch (lockState_)
    {
    case LOCK_SHADOW:
        lockState_ = LOCK_NONE;
        SetDataRange(shadowData_.Get() + (size_t)lockStart_ * itemSize_, lockStart_, lockCount_);
        break;
    case LOCK_SCRATCH:
        lockState_ = LOCK_NONE;
        SetDataRange(lockScratchData_, lockStart_, lockCount_);
        if (graphics_)
            graphics_->FreeScratchBuffer(lockScratchData_);
        lockScratchData_ = nullptr;
        break;
    default:
        break;
    }
}

bool GPUBuffer::Create()
{
    if (!NeedsObject())
    {
        Release();
        return true;
    }
    if (!graphics_)
        return true;
    // A lost device isn't a failure: the layout is kept, and OnDeviceReset calls Create again
    // while object_ is 0.
    if (graphics_->IsDeviceLost())
    {
        RUDI3R_LOGWARNING(messages_.createWhileLost);
        return true;
    }
    if (!object_)
        glGenBuffers(1, &object_);
    if (!object_)
    {
        RUDI3R_LOGERROR(messages_.createFailed);
        return false;
    }
    Bind();
    // Null data only reserves the storage; its contents are undefined until an upload.
    glBufferData(glTarget_, (GLsizeiptr)count_ * itemSize_, nullptr, dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return true;
}

void GPUBuffer::Release()
{
    // Ending a lock first lets its writes upload while object_ still names a buffer, and gives
    // back any scratch memory.
    Unlock();
    if (object_ && graphics_)
    {
        if (!graphics_->IsDeviceLost())
        {
            Unbind();
            glDeleteBuffers(1, &object_);
        }
    }
    object_ = 0;
}

void GPUBuffer::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
}

void GPUBuffer::OnDeviceReset()
{
    if (object_ && !dataPending_)
        return;
    if (!object_)
        Create();
    // A layout that never has a GL object has nothing to lose.
    bool restored = !NeedsObject();
    if (object_ && shadowData_)
        restored = SetData(shadowData_.Get());
    // Without a shadow copy there is nothing to send, so a buffer that needs a GL object ends with
    // dataLost_ true and has to be filled again from outside.
    dataPending_ = false;
    dataLost_ = !restored;
}

}
