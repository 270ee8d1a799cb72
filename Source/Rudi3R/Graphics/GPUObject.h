#pragma once

// Base of every resource that owns a GL object. Registered with its device for as long as both live; told when the
// device loses its context (forget the GL name, the context is gone), when it adopts one again (recreate, restoring
// the contents where possible) and when it closes (delete the GL object now). Lives on the device's thread.

#include "Rudi3R/Core/Ptr.h"

namespace Rudi3R
{

class Graphics;

class GPUObject
{
public:
    /// Registers with the device when there is one.
    explicit GPUObject(Graphics* graphics);
    /// Unregisters from the device while it lives.
    virtual ~GPUObject();

    /// The context is gone: forgets the GL name without a GL call.
    virtual void OnDeviceLost();
    /// A context was adopted: recreate the GL object.
    virtual void OnDeviceReset() {}
    /// The device is closing: delete the GL object.
    virtual void Release() {}

    /// The device while it lives, else null.
    Graphics* GetGraphics() const;
    unsigned GetGPUObjectName() const { return object_; }
    /// The contents were lost across a device reset and must be refilled by the owner.
    bool IsDataLost() const { return dataLost_; }
    void ClearDataLost() { dataLost_ = false; }
    /// Data waits for the device reset to be uploaded.
    bool HasPendingData() const { return dataPending_; }

protected:
    WeakPtr<Graphics> graphics_;
    /// GL object name, 0 for none.
    unsigned object_;
    bool dataLost_;
    bool dataPending_;
};

}
