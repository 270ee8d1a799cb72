#pragma once

// Resource types of other engine parts, standing in for them in tests and in rudi3r_check: a text file that may
// name files it depends on, a shader and a 2D texture (both plain text here).
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <string>

namespace StandIn
{

/// Keeps its bytes (memory use = their count). A line "depends: NAME" records NAME as a file it is built from; a
/// text starting with "fail" does not load. Counts its loads.
class TextFile : public Rudi3R::Resource
{
    RUDI3R_OBJECT(TextFile, Rudi3R::Resource)
public:
    explicit TextFile(Rudi3R::Context* context) : Rudi3R::Resource(context) {}

    bool BeginLoad(Rudi3R::Deserializer& source) override
    {
        ++loads_;
        Rudi3R::ResourceCache* cache = GetSubsystem<Rudi3R::ResourceCache>();
        if (cache)
            cache->ResetDependencies(this);
        text_.assign(source.GetSize(), '\0');
        unsigned got = text_.empty() ? 0 : source.Read(&text_[0], (unsigned)text_.size());
        text_.resize(got);
        if (Rudi3R::File* file = dynamic_cast<Rudi3R::File*>(&source))
            origin_ = std::string(file->IsPackaged() ? "package " : "") + file->GetOpenPath().CString();
        size_t pos = 0;
        while ((pos = text_.find("depends: ", pos)) != std::string::npos)
        {
            size_t end = text_.find('\n', pos);
            std::string dependency = text_.substr(pos + 9, end == std::string::npos ? std::string::npos : end - pos - 9);
            if (cache)
                cache->StoreResourceDependency(this, dependency.c_str());
            pos += 9;
        }
        SetMemoryUse((unsigned)text_.size());
        return text_.compare(0, 4, "fail") != 0;
    }

    std::string text_;
    /// The folder path it was read from, or "package " and the entry name.
    std::string origin_;
    int loads_ = 0;
};

class Shader : public TextFile
{
    RUDI3R_OBJECT(Shader, TextFile)
public:
    explicit Shader(Rudi3R::Context* context) : TextFile(context) {}
};

class Texture2D : public TextFile
{
    RUDI3R_OBJECT(Texture2D, TextFile)
public:
    explicit Texture2D(Rudi3R::Context* context) : TextFile(context) {}
};

inline void RegisterStandInResources(Rudi3R::Context* context)
{
    context->RegisterFactory<TextFile>();
    context->RegisterFactory<Shader>();
    context->RegisterFactory<Texture2D>();
}

}
