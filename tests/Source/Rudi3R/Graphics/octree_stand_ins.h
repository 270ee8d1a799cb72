#pragma once

// The octree tests' and the octree check's stand-ins: a recorder of log lines, a drawable with a box of its own in node space (for models),
// counting its per-frame updates and optionally running an action from one, and box and sphere queries (the view's
// own queries come with the render pipeline).

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Scene/Node.h"

#include <functional>
#include <string>
#include <vector>

/// The log's lines (with their level prefix) while it exists.
class LogLines : public Rudi3R::Object
{
    RUDI3R_OBJECT(LogLines, Rudi3R::Object)

public:
    explicit LogLines(Rudi3R::Context* context) : Object(context)
    {
        SubscribeToEvent(Rudi3R::E_LOGMESSAGE, RUDI3R_HANDLER(LogLines, Handle));
    }
    void Handle(Rudi3R::StringHash, Rudi3R::VariantMap& data)
    {
        lines_.push_back(data[Rudi3R::LogMessage::P_MESSAGE].GetString().CString());
    }

    std::vector<std::string> lines_;
};

class BoxDrawable : public Rudi3R::Drawable
{
    RUDI3R_OBJECT(BoxDrawable, Rudi3R::Drawable)

public:
    explicit BoxDrawable(Rudi3R::Context* context) : Drawable(context, Rudi3R::DRAWABLE_GEOMETRY) {}
    static void RegisterObject(Rudi3R::Context* context)
    {
        using ClassName = BoxDrawable;
        context->RegisterFactory<BoxDrawable>();
        RUDI3R_COPY_BASE_ATTRIBUTES(Rudi3R::Drawable);
    }

    void SetBox(const Rudi3R::BoundingBox& box)
    {
        boundingBox_ = box;
        OnMarkedDirty(node_);
    }
    void Update(const Rudi3R::FrameInfo& frame) override
    {
        ++updates_;
        if (onUpdate_)
            onUpdate_();
    }

    unsigned updates_ = 0;
    std::function<void()> onUpdate_;

protected:
    void OnWorldBoundingBoxUpdate() override
    {
        worldBoundingBox_ = node_ ? boundingBox_.Transformed(node_->GetWorldTransform()) : boundingBox_;
    }
};

/// Drawables whose world box overlaps or touches a box.
class BoxQuery : public Rudi3R::OctreeQuery
{
public:
    BoxQuery(Rudi3R::PODVector<Rudi3R::Drawable*>& result, const Rudi3R::BoundingBox& box)
        : OctreeQuery(result, Rudi3R::DRAWABLE_ANY, Rudi3R::DEFAULT_VIEWMASK), box_(box)
    {
    }
    Rudi3R::Intersection TestOctant(const Rudi3R::BoundingBox& box, bool inside) override
    {
        return inside ? Rudi3R::INSIDE : box_.IsInside(box);
    }
    void TestDrawables(Rudi3R::Drawable** start, Rudi3R::Drawable** end, bool inside) override
    {
        for (Rudi3R::Drawable** i = start; i != end; ++i)
        {
            if (inside || box_.IsInsideFast((*i)->GetWorldBoundingBox()) != Rudi3R::OUTSIDE)
                result_.Push(*i);
        }
    }

    Rudi3R::BoundingBox box_;
};

/// Drawables whose world box comes nearer to the centre than the radius.
class SphereQuery : public Rudi3R::OctreeQuery
{
public:
    SphereQuery(Rudi3R::PODVector<Rudi3R::Drawable*>& result, const Rudi3R::Sphere& sphere)
        : OctreeQuery(result, Rudi3R::DRAWABLE_ANY, Rudi3R::DEFAULT_VIEWMASK), sphere_(sphere)
    {
    }
    Rudi3R::Intersection TestOctant(const Rudi3R::BoundingBox& box, bool inside) override
    {
        return inside ? Rudi3R::INSIDE : sphere_.IsInside(box);
    }
    void TestDrawables(Rudi3R::Drawable** start, Rudi3R::Drawable** end, bool inside) override
    {
        for (Rudi3R::Drawable** i = start; i != end; ++i)
        {
            if (inside || sphere_.IsInsideFast((*i)->GetWorldBoundingBox()) != Rudi3R::OUTSIDE)
                result_.Push(*i);
        }
    }

    Rudi3R::Sphere sphere_;
};
