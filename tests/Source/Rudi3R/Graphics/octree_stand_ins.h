#pragma once

// The octree tests' and the octree check's stand-ins: a recorder of log lines, a drawable with a box of its own in node space (for models),
// counting its per-frame updates and optionally running an action from one; as an occluder it draws the box's twelve
// triangles.

#include "occlusion_fixtures.h"

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/IO/Log.h"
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

    /// What the drawable says it is to the queries' flag filter.
    void SetDrawableFlags(unsigned char flags) { drawableFlags_ = flags; }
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

    unsigned GetNumOccluderTriangles() override { return occluder_ ? 12 : 0; }
    bool DrawOcclusion(Rudi3R::OcclusionBuffer* buffer) override
    {
        if (!occluder_ || !node_)
            return true;
        // The buffer reads the vertices when it draws, after this returns.
        triangles_.clear();
        BoxTriangles(boundingBox_, triangles_);
        return buffer->AddTriangles(node_->GetWorldTransform(), triangles_.data(), sizeof(Rudi3R::Vector3), 0,
                                    (unsigned)triangles_.size());
    }

    unsigned updates_ = 0;
    std::function<void()> onUpdate_;
    std::vector<Rudi3R::Vector3> triangles_;

protected:
    void OnWorldBoundingBoxUpdate() override
    {
        worldBoundingBox_ = node_ ? boundingBox_.Transformed(node_->GetWorldTransform()) : boundingBox_;
    }
};
