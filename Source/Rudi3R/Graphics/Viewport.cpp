/*
 * Converts between target pixels and world space through a camera, and holds what one view is
 * drawn from. Both directions go through normalised coordinates: pixels are divided by the size of
 * the rectangle or window before the camera sees them, and the camera's answers are multiplied
 * back. The zero rectangle selects the window's current size at each call, so a resize needs no
 * update here. A camera that has gone away makes the conversions return zero values.
 */
#include "Rudi3R/Graphics/Viewport.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

namespace
{

/// Truncation toward zero of a pixel coordinate. A point behind the camera or a degenerate rectangle gives values no
/// int holds (or NaN), whose plain conversion is undefined: those saturate (NaN gives 0).
int TruncatePixel(float value)
{
    // NaN is the one value unequal to itself. It must be caught first, since both range tests
    // below are false for it and it would reach the cast.
    if (!(value == value))
        return 0;
    // The largest float below 2^31, where neighbouring floats lie 128 apart; from here up the
    // result is the greatest int.
    if (value >= 2147483520.0f)
        return M_MAX_INT;
    if (value <= -2147483648.0f)
        return M_MIN_INT;
    return (int)value;
}

}

Viewport::Viewport(Context* context) : Viewport(context, nullptr, nullptr, IntRect::ZERO, nullptr) {}

Viewport::Viewport(Context* context, Scene* scene, Camera* camera, RenderPath* renderPath)
    : Viewport(context, scene, camera, IntRect::ZERO, renderPath)
{
}

Viewport::Viewport(Context* context, Scene* scene, Camera* camera, const IntRect& rect, RenderPath* renderPath)
    : Object(context), scene_(scene), camera_(camera), rect_(rect)
{
    // A null path makes this look up the renderer's default; with no renderer either, the path
    // stays null.
    SetRenderPath(renderPath);
}

Viewport::~Viewport() = default;

void Viewport::SetScene(Scene* scene)
{
    scene_ = scene;
}

void Viewport::SetCamera(Camera* camera)
{
    camera_ = camera;
}

void Viewport::SetCullCamera(Camera* camera)
{
    cullCamera_ = camera;
}

void Viewport::SetRenderPath(RenderPath* renderPath)
{
    if (renderPath)
    {
        renderPath_ = renderPath;
        return;
    }
    if (Renderer* renderer = GetSubsystem<Renderer>())
        renderPath_ = renderer->GetDefaultRenderPath();
}

void Viewport::SetRenderPath(XMLFile* file)
{
    // Loading into a fresh object keeps a failed load from touching the current path, which may be
    // the default shared with other viewports.
    SharedPtr<RenderPath> renderPath(new RenderPath());
    if (renderPath->Load(file))
        renderPath_ = renderPath;
}

void Viewport::AllocateView()
{
    view_ = new View(context_);
}

Scene* Viewport::GetScene() const
{
    return scene_.Get();
}

Camera* Viewport::GetCamera() const
{
    return camera_.Get();
}

Camera* Viewport::GetCullCamera() const
{
    return cullCamera_.Get();
}

View* Viewport::GetView() const
{
    return view_;
}

RenderPath* Viewport::GetRenderPath() const
{
    return renderPath_;
}

IntVector2 Viewport::WindowSize() const
{
    // A script may convert through a viewport in a context without a device: its window has no size.
    Graphics* graphics = GetSubsystem<Graphics>();
    return graphics ? IntVector2(graphics->GetWidth(), graphics->GetHeight()) : IntVector2::ZERO;
}

Vector2 Viewport::Normalize(int x, int y) const
{
    if (rect_ == IntRect::ZERO)
    {
        IntVector2 size = WindowSize();
        // In an 800 by 600 window, pixel (400, 150) gives (0.5, 0.25). The casts come before the
        // division, which would otherwise drop the fraction.
        return Vector2((float)x / (float)size.x_, (float)y / (float)size.y_);
    }
    // With a rectangle from (100, 50) to (300, 150), pixel (150, 100) gives (50 / 200, 50 / 100) =
    // (0.25, 0.5). Pixels outside the rectangle give values below 0 or above 1; nothing is
    // clamped.
    return Vector2((float)(x - rect_.left_) / (float)(rect_.right_ - rect_.left_),
                   (float)(y - rect_.top_) / (float)(rect_.bottom_ - rect_.top_));
}

Ray Viewport::GetScreenRay(int x, int y) const
{
    Camera* camera = GetCamera();
    if (!camera)
        return Ray(Vector3::ZERO, Vector3::ZERO);
    Vector2 screen = Normalize(x, y);
    return camera->GetScreenRay(screen.x_, screen.y_);
}

IntVector2 Viewport::WorldToScreenPoint(const Vector3& worldPos) const
{
    Camera* camera = GetCamera();
    if (!camera)
        return IntVector2::ZERO;
    Vector2 screen = camera->WorldToScreenPoint(worldPos);
    if (rect_ == IntRect::ZERO)
    {
        IntVector2 size = WindowSize();
        return IntVector2(TruncatePixel((float)size.x_ * screen.x_), TruncatePixel((float)size.y_ * screen.y_));
    }
    // The inverse of Normalize: with left 100 and right 300, 0.25 gives 100 + 200 * 0.25 = 150.
    // The offset is added before truncating, so the result is in target pixels, not relative to
    // the rectangle.
    return IntVector2(TruncatePixel((float)rect_.left_ + (float)(rect_.right_ - rect_.left_) * screen.x_),
                      TruncatePixel((float)rect_.top_ + (float)(rect_.bottom_ - rect_.top_) * screen.y_));
}

Vector3 Viewport::ScreenToWorldPoint(int x, int y, float depth) const
{
    Camera* camera = GetCamera();
    if (!camera)
        return Vector3::ZERO;
    Vector2 screen = Normalize(x, y);
    // Only x and y are normalised; the depth goes to the camera as given.
    return camera->ScreenToWorldPoint(Vector3(screen.x_, screen.y_, depth));
}

}
