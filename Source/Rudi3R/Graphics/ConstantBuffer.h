#pragma once

// One GL uniform buffer with a CPU copy, shared by every program whose uniform block has the same binding point
// and size (the device makes and keeps them). Parameter writes touch only the copy; Apply uploads the whole buffer
// once when it is dirty. Writes that would run past the end are dropped. Main thread only.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/GPUObject.h"

namespace Rudi3R
{

class ConstantBuffer : public Object, public GPUObject
{
    RUDI3R_OBJECT(ConstantBuffer, Object)

public:
    explicit ConstantBuffer(Context* context);
    ~ConstantBuffer() override;

    void OnDeviceReset() override;
    void Release() override;

    /// Rounds up to a multiple of 16 and zero-fills; 0 is refused.
    bool SetSize(unsigned size);
    void SetParameter(unsigned offset, unsigned size, const void* data);
    /// count packed three-float vectors, each into its own 16-byte slot (the fourth float is left alone).
    void SetVector3ArrayParameter(unsigned offset, unsigned count, const void* data);
    void Apply();

    unsigned GetSize() const { return size_; }
    bool IsDirty() const { return dirty_; }
    const unsigned char* GetShadowData() const { return shadowData_.Get(); }

private:
    SharedArrayPtr<unsigned char> shadowData_;
    unsigned size_;
    bool dirty_;
};

}
