/*
 * Sends to graphics_ the shader parameters that belong to the frame, the camera and the buffer
 * sizes rather than to one batch. RenderQuad calls the three methods in a row, while
 * BlitFramebuffer needs only the buffer sizes. They store nothing in the view.
 */
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

void View::SetGlobalShaderParameters()
{
    graphics_->SetShaderParameter(VSP_DELTATIME, frame_.timeStep_);
    graphics_->SetShaderParameter(PSP_DELTATIME, frame_.timeStep_);
    if (scene_)
    {
        float elapsedTime = scene_->GetElapsedTime();
        graphics_->SetShaderParameter(VSP_ELAPSEDTIME, elapsedTime);
        graphics_->SetShaderParameter(PSP_ELAPSEDTIME, elapsedTime);
    }
}

void View::SetCameraShaderParameters(Camera* camera)
{
    if (!camera)
        return;
    Matrix3x4 cameraEffectiveTransform = camera->GetEffectiveWorldTransform();
    graphics_->SetShaderParameter(VSP_CAMERAPOS, cameraEffectiveTransform.Translation());
    graphics_->SetShaderParameter(VSP_VIEWINV, cameraEffectiveTransform);
    graphics_->SetShaderParameter(VSP_VIEW, camera->GetView());
    graphics_->SetShaderParameter(PSP_CAMERAPOS, cameraEffectiveTransform.Translation());

    // The camera's up and right as points through its transform, translation included.
    const Matrix3x4& m = cameraEffectiveTransform;
    graphics_->SetShaderParameter(PSP_FRAMEUP, Vector2(m.m01_ + m.m03_, m.m11_ + m.m13_));
    graphics_->SetShaderParameter(PSP_FRAMERIGHT, Vector2(m.m00_ + m.m03_, m.m10_ + m.m13_));

    float nearClip = camera->GetNearClip();
    float farClip = camera->GetFarClip();
    graphics_->SetShaderParameter(VSP_NEARCLIP, nearClip);
    graphics_->SetShaderParameter(VSP_FARCLIP, farClip);
    graphics_->SetShaderParameter(PSP_NEARCLIP, nearClip);
    graphics_->SetShaderParameter(PSP_FARCLIP, farClip);

    bool orthographic = camera->IsOrthographic();
    graphics_->SetShaderParameter(VSP_DEPTHMODE, orthographic ? Vector4(1.0f, 0.0f, 0.5f, 0.5f)
                                                              : Vector4(0.0f, 0.0f, 0.0f, 1.0f / farClip));
    // For a perspective camera, a stored depth d becomes a share of the far clip by y / (d - x).
    // With near 1 and far 101, x is 1.01 and y is -0.01, so d = 0 gives 0.0099 (1 / 101) and d = 1
    // gives 1. The last two components tell the projections apart.
    graphics_->SetShaderParameter(PSP_DEPTHRECONSTRUCT,
                                  Vector4(farClip / (farClip - nearClip), -nearClip / (farClip - nearClip),
                                          orthographic ? 1.0f : 0.0f, orthographic ? 0.0f : 1.0f));

    Vector3 nearVector, farVector;
    camera->GetFrustumSize(nearVector, farVector);
    graphics_->SetShaderParameter(VSP_FRUSTUMSIZE, farVector);

    // The graphics layer's constant depth bias moves every depth by the same amount in clip space.
    Matrix4 projection = camera->GetProjection(false);
    float constantBias = 2.0f * graphics_->GetDepthConstantBias();
    // Adding a multiple of the w row to the z row becomes a plain offset after the divide by w.
    // The factor 2 turns a bias on depths of 0 to 1 into one on -1 to 1. The matrix is a copy, so
    // the camera's own stays unbiased.
    projection.m22_ += projection.m32_ * constantBias;
    projection.m23_ += projection.m33_ * constantBias;
    graphics_->SetShaderParameter(VSP_VIEWPROJ, projection * camera->GetView());
}

void View::SetGBufferShaderParameters(const IntVector2& texSize, const IntRect& viewRect)
{
    float texWidth = (float)texSize.x_;
    float texHeight = (float)texSize.y_;
    float widthRange = 0.5f * (float)viewRect.Width() / texWidth;
    float heightRange = 0.5f * (float)viewRect.Height() / texHeight;
    // Clip positions from -1 to 1 become UVs as offset + position * range. For an 800 by 600
    // texture and the rectangle (400, 0, 800, 300) both offsets are 0.75 and both ranges 0.25, so
    // u and v run from 0.5 to 1, with v counted from the bottom.
    Vector4 bufferUVOffset((float)viewRect.left_ / texWidth + widthRange,
                           1.0f - ((float)viewRect.top_ / texHeight + heightRange), widthRange, heightRange);
    graphics_->SetShaderParameter(VSP_GBUFFEROFFSETS, bufferUVOffset);
    graphics_->SetShaderParameter(PSP_GBUFFERINVSIZE, Vector2(1.0f / texWidth, 1.0f / texHeight));
    graphics_->SetShaderParameter(PSP_FRAMESIZEINVSIZE,
                                  Vector4(texWidth, texHeight, 1.0f / texWidth, 1.0f / texHeight));
    graphics_->SetShaderParameter(PSP_FRAMEASPECTRATIO, Vector2(texWidth / texHeight, texHeight / texWidth));
}

}
