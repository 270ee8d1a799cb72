#pragma once

// The shadow and depth-bias records shared by lights and materials, each with the clamp that keeps it usable.

#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Vector4.h"

namespace Rudi3R
{

/// Depth bias of a shadow map or of a material's own draws.
struct BiasParameters
{
    BiasParameters() = default;
    BiasParameters(float constantBias, float slopeScaledBias, float normalOffset = 0.0f)
        : constantBias_(constantBias), slopeScaledBias_(slopeScaledBias), normalOffset_(normalOffset)
    {
    }

    /// Constant bias into [-1, 1], slope-scaled bias into [-16, 16], normal offset not below 0.
    void Validate()
    {
        constantBias_ = Clamp(constantBias_, -1.0f, 1.0f);
        slopeScaledBias_ = Clamp(slopeScaledBias_, -16.0f, 16.0f);
        normalOffset_ = Max(normalOffset_, 0.0f);
    }

    float constantBias_{0.0f};
    float slopeScaledBias_{0.0f};
    float normalOffset_{0.0f};
};

/// A directional light's cascade far distances, where its shadows begin to fade (as a fraction of the largest
/// split) and the cascades' bias auto-adjust factor.
struct CascadeParameters
{
    CascadeParameters() = default;
    CascadeParameters(float split1, float split2, float split3, float split4, float fadeStart,
                      float biasAutoAdjust = 1.0f)
        : splits_(split1, split2, split3, split4), fadeStart_(fadeStart), biasAutoAdjust_(biasAutoAdjust)
    {
    }

    /// Negative splits to 0, the fade start into [0.000001, 1]; the auto-adjust factor is passed on as it is.
    void Validate()
    {
        splits_.x_ = Max(splits_.x_, 0.0f);
        splits_.y_ = Max(splits_.y_, 0.0f);
        splits_.z_ = Max(splits_.z_, 0.0f);
        splits_.w_ = Max(splits_.w_, 0.0f);
        fadeStart_ = Clamp(fadeStart_, 0.000001f, 1.0f);
    }

    Vector4 splits_{Vector4::ZERO};
    float fadeStart_{0.0f};
    float biasAutoAdjust_{1.0f};
};

/// How a shadow camera is fitted to what it must cover.
struct FocusParameters
{
    FocusParameters() = default;
    FocusParameters(bool focus, bool nonUniform, bool autoSize, float quantize, float minView)
        : focus_(focus), nonUniform_(nonUniform), autoSize_(autoSize), quantize_(quantize), minView_(minView)
    {
    }

    /// The quantize step to at least 0.1 (a NaN too), the smallest view to at least 1.
    void Validate()
    {
        if (!(quantize_ > 0.1f))
            quantize_ = 0.1f;
        if (minView_ < 1.0f)
            minView_ = 1.0f;
    }

    bool focus_{false};
    bool nonUniform_{false};
    bool autoSize_{false};
    float quantize_{0.0f};
    float minView_{0.0f};
};

}
