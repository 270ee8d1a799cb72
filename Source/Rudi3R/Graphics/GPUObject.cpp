/*
 * Enters a GPU resource in its device's registry for its lifetime, holding the device weakly so
 * that either may be destroyed first.
 */
#include "Rudi3R/Graphics/GPUObject.h"

#include "Rudi3R/Graphics/Graphics.h"

namespace Rudi3R
{

GPUObject::GPUObject(Graphics* graphics) : graphics_(graphics), object_(0), dataLost_(false), dataPending_(false)
{
    if (graphics)
        graphics->AddGPUObject(this);
}

GPUObject::~GPUObject()
{
    if (graphics_)
        graphics_->RemoveGPUObject(this);
}

void GPUObject::OnDeviceLost()
{
    object_ = 0;
}

Graphics* GPUObject::GetGraphics() const
{
    return graphics_;
}

}
