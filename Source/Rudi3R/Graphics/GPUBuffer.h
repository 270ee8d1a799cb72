#pragma once

// What vertex and index buffers share: a block of fixed-size items in a GL buffer object, an optional CPU copy of
// the same bytes (the shadow data, which every CPU reader uses), data calls, range locks that hand out the shadow
// memory or a pooled scratch buffer of the device (no allocation per frame), and the device's loss and reset.
//
// A buffer made without a device (or headless) never owns a GL object and is always shadowed. Sizes are checked in
// 64 bits and capped at 2^31 - 1 bytes; ranges are checked without overflow, since scripts reach these calls.
// Main thread only; refused calls log one line and leave the buffer unchanged.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/GPUObject.h"

namespace Rudi3R
{

/// The messages of one buffer kind, in its own words.
struct GPUBufferMessages
{
    const char* nullData;
    const char* undefinedForData;
    const char* undefinedForLock;
    const char* illegalDataRange;
    const char* assignWhileLost;
    const char* alreadyLocked;
    const char* illegalLockRange;
    const char* createWhileLost;
    const char* createFailed;
};

/// Largest buffer in bytes.
static const unsigned long long MAX_GPU_BUFFER_BYTES = 0x7fffffffull;

class GPUBuffer : public Object, public GPUObject
{
public:
    enum LockState
    {
        LOCK_NONE = 0,
        LOCK_SHADOW,
        LOCK_SCRATCH
    };

    /// Drops the shadow data; the derived destructor has released the GL object.
    ~GPUBuffer() override;

    void SetShadowed(bool enable);
    bool SetData(const void* data);
    bool SetDataRange(const void* data, unsigned start, unsigned count, bool discard = false);
    void* Lock(unsigned start, unsigned count, bool discard = false);
    void Unlock();

    void OnDeviceLost() override;
    void OnDeviceReset() override;
    void Release() override;

    bool IsShadowed() const { return shadowed_; }
    bool IsDynamic() const { return dynamic_; }
    bool IsLocked() const { return lockState_ != LOCK_NONE; }
    unsigned char* GetShadowData() const { return shadowData_.Get(); }
    SharedArrayPtr<unsigned char> GetShadowDataShared() const { return shadowData_; }

protected:
    GPUBuffer(Context* context, bool headless, unsigned glTarget, const GPUBufferMessages& messages);

    /// Stores a new count and item size (already checked) with fresh shadow data, then creates the GL object.
    bool Resize(unsigned count, unsigned itemSize, bool dynamic);
    /// Whether the count and item size fit the byte cap; logs the creation error when not.
    bool CheckSize(unsigned long long count, unsigned long long itemSize) const;
    /// Whether this layout gets a GL object at all.
    virtual bool NeedsObject() const = 0;
    /// Binds the GL object through the device's state cache.
    virtual void Bind() = 0;
    /// Takes the buffer out of the device's current bindings before its GL object goes.
    virtual void Unbind() = 0;
    bool Create();

    unsigned count_;
    unsigned itemSize_;
    const GPUBufferMessages& messages_;

private:
    /// Whether a write must wait for the device reset (logs the warning and marks it pending).
    bool PendWhileLost();
    /// Data and a layout are there; logs which is missing.
    bool CheckDataArguments(const void* data) const;
    void Upload(const void* data, unsigned start, unsigned count, bool discard);

    SharedArrayPtr<unsigned char> shadowData_;
    /// What the buffer's storage holds against the memory budget.
    BudgetCharge storageBudget_;
    unsigned glTarget_;
    LockState lockState_;
    unsigned lockStart_;
    unsigned lockCount_;
    void* lockScratchData_;
    bool dynamic_;
    bool shadowed_;
};

}
