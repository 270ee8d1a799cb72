#pragma once

// How a view draws a frame: the render target definitions a path needs besides the viewport's own target and the
// ordered commands (clear, scene pass, quad, forward lights, light volumes, UI, event), read from "rendertarget" and
// "command" elements of XML render path files and edited at run time by tag, name or index. Render path files come
// with mask content: every value read from them is bounded (texture units, output indices, output counts).

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/StringHash.h"
#include "Rudi3R/Math/Vector2.h"

namespace Rudi3R
{

class XMLElement;
class XMLFile;

enum RenderCommandType
{
    CMD_NONE = 0,
    CMD_CLEAR,
    CMD_SCENEPASS,
    CMD_QUAD,
    CMD_FORWARDLIGHTS,
    CMD_LIGHTVOLUMES,
    CMD_RENDERUI,
    CMD_SENDEVENT
};

enum RenderCommandSortMode
{
    SORT_FRONTTOBACK = 0,
    SORT_BACKTOFRONT
};

enum RenderTargetSizeMode
{
    SIZE_ABSOLUTE = 0,
    SIZE_VIEWPORTDIVISOR,
    SIZE_VIEWPORTMULTIPLIER
};

/// File names of the command types and sort modes, by value (null-terminated).
extern const char* commandTypeNames[];
extern const char* sortModeNames[];

/// The most outputs one command draws into.
static const unsigned MAX_RENDERPATH_OUTPUTS = 4;

/// One destination of a command: a render target name ("viewport" for the viewport's own) and a cube face.
struct RenderPathOutput
{
    String name_;
    CubeMapFace face_{FACE_POSITIVE_X};
};

/// An off-screen buffer a render path needs. A plain value.
struct RenderTargetInfo
{
    /// Applies the attributes of a "rendertarget" element in their fixed order; fields whose attribute is absent
    /// keep their values, except the format, which is always set (RGB when absent or unknown).
    void Load(const XMLElement& element);

    String name_;
    String tag_;
    unsigned format_{0};
    Vector2 size_{Vector2::ZERO};
    RenderTargetSizeMode sizeMode_{SIZE_ABSOLUTE};
    bool enabled_{true};
    bool cubemap_{false};
    bool filtered_{false};
    bool sRGB_{false};
    bool persistent_{false};
};

/// One step of a render path. A value: copies duplicate every string, parameter and output.
struct RenderPathCommand
{
    /// Reads one "command" element; fields the element does not set keep their values, except the outputs, which are
    /// always rebuilt (one "viewport" entry, then the child outputs).
    void Load(const XMLElement& element);

    /// Units 0 to 15; others are ignored.
    void SetTextureName(TextureUnit unit, const String& name);
    void SetShaderParameter(const String& name, const Variant& value);
    void RemoveShaderParameter(const String& name);
    /// Clamped to 1..4 (the count taken as signed, so anything below 1 gives 1).
    void SetNumOutputs(unsigned num);
    /// Below the count: replaces that output. Equal to the count while fewer than four exist: appends. Else ignored.
    void SetOutput(unsigned index, const String& name, CubeMapFace face = FACE_POSITIVE_X);
    /// As SetOutput; an appended output gets FACE_POSITIVE_X, an existing one keeps its face.
    void SetOutputName(unsigned index, const String& name);
    /// As SetOutput; an appended output gets an empty name, an existing one keeps its name.
    void SetOutputFace(unsigned index, CubeMapFace face);
    void SetDepthStencilName(const String& name) { depthStencilName_ = name; }

    /// Empty for units outside 0 to 15.
    const String& GetTextureName(TextureUnit unit) const;
    /// Variant::EMPTY when absent.
    const Variant& GetShaderParameter(const String& name) const;
    unsigned GetNumOutputs() const { return outputs_.Size(); }
    /// Empty past the end.
    const String& GetOutputName(unsigned index) const;
    /// FACE_POSITIVE_X past the end.
    CubeMapFace GetOutputFace(unsigned index) const;
    const String& GetDepthStencilName() const { return depthStencilName_; }

    String tag_;
    RenderCommandType type_{CMD_NONE};
    RenderCommandSortMode sortMode_{SORT_FRONTTOBACK};
    String pass_;
    /// The pass name's number, filled in by the view.
    unsigned passIndex_{0};
    String metadata_;
    String vertexShaderName_;
    String pixelShaderName_;
    String vertexShaderDefines_;
    String pixelShaderDefines_;
    String textureNames_[MAX_TEXTURE_UNITS];
    /// Keyed by the hash of the parameter name (the name itself is not kept).
    HashMap<StringHash, Variant> shaderParameters_;
    Vector<RenderPathOutput> outputs_;
    String depthStencilName_;
    unsigned clearFlags_{0};
    Color clearColor_{Color::WHITE};
    float clearDepth_{1.0f};
    unsigned clearStencil_{0};
    BlendMode blendMode_{BLEND_REPLACE};
    bool enabled_{true};
    bool useFogColor_{false};
    bool markToStencil_{false};
    bool useLitBase_{true};
    bool vertexLights_{false};
    String eventName_;
};

/// An ordered list of render targets and commands. Shared by reference between the renderer and its viewports (an
/// edit reaches every holder). Engine main thread only.
class RenderPath : public RefCounted
{
public:
    RenderPath();
    ~RenderPath() override;

    /// A new path with copies of both lists.
    SharedPtr<RenderPath> Clone();
    /// Empties both lists, then appends the file (a failed load leaves the path empty).
    bool Load(XMLFile* file);
    /// False for a null file or one without a root element (nothing changes). Targets whose name is blank and
    /// commands whose type is none or unknown are dropped.
    bool Append(XMLFile* file);

    /// Targets first, then commands, whose tag equals the given one ignoring case.
    void SetEnabled(const String& tag, bool active);
    void ToggleEnabled(const String& tag);
    void AddRenderTarget(const RenderTargetInfo& info);
    /// Below the count: replaces; equal: appends; larger: nothing.
    void SetRenderTarget(unsigned index, const RenderTargetInfo& info);
    void RemoveRenderTarget(unsigned index);
    /// The first whose name equals ignoring case.
    void RemoveRenderTarget(const String& name);
    /// Every one whose tag equals ignoring case.
    void RemoveRenderTargets(const String& tag);
    void AddCommand(const RenderPathCommand& command);
    /// As SetRenderTarget.
    void SetCommand(unsigned index, const RenderPathCommand& command);
    /// Before index; past the end appends.
    void InsertCommand(unsigned index, const RenderPathCommand& command);
    void RemoveCommand(unsigned index);
    /// Every one whose tag equals ignoring case.
    void RemoveCommands(const String& tag);
    /// Only commands that already have the parameter get the value.
    void SetShaderParameter(const String& name, const Variant& value);

    unsigned GetNumRenderTargets() const { return renderTargets_.Size(); }
    unsigned GetNumCommands() const { return commands_.Size(); }
    /// The first command whose tag equals exactly (case-sensitive); null when none. Valid until the list changes.
    RenderPathCommand* GetCommandByTag(const String& tag);
    /// From the first command that has it; Variant::EMPTY when none.
    const Variant& GetShaderParameter(const String& name) const;

    Vector<RenderTargetInfo> renderTargets_;
    Vector<RenderPathCommand> commands_;
};

}
