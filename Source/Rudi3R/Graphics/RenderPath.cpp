/*
 * Reads render paths, which are ordered lists of render targets and commands, from XML and edits
 * them in memory. RenderPath::Append() adds a default entry per child element and lets it load
 * itself; a command reads its type first, then what that type needs through a table of readers,
 * then its outputs and textures. Entries that turn out unusable are taken back off the list. Tags
 * select groups of entries for enabling and removal, and the indexed accessors tolerate indices
 * out of range.
 */
#include "Rudi3R/Graphics/RenderPath.h"

#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Core/ValueParsers.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/XMLFile.h"

namespace Rudi3R
{

// The position of a name is its RenderCommandType value, so the order must follow the enum; the
// null entry ends the search.
const char* commandTypeNames[] = {"none", "clear", "scenepass", "quad", "forwardlights", "lightvolumes", "renderui",
                                  "sendevent", nullptr};
// Positions match RenderCommandSortMode in the same way.
const char* sortModeNames[] = {"fronttoback", "backtofront", nullptr};

namespace
{

/// An attribute's text; empty when absent.
const char* Text(const XMLElement& element, const char* name)
{
    // Never returns null, so the result can go straight into a string. Callers that must tell an
    // absent attribute from an empty one use FindAttribute() themselves.
    const char* value = element.FindAttribute(name);
    return value ? value : "";
}

/// Sets the field only when the attribute is present.
void ReadOptionalBool(const XMLElement& element, const char* name, bool& field)
{
    if (const char* value = element.FindAttribute(name))
        field = ToBool(value);
}

/// The attributes of a command that only its type reads.
typedef void (*CommandReader)(RenderPathCommand& command, const XMLElement& element);

// The presence of an attribute is what sets its clear flag, so buffers not mentioned are left out
// of the clear: color="fog" with depth="1.0" sets the colour and depth flags, useFogColor_ and a
// depth of 1.
void ReadClear(RenderPathCommand& command, const XMLElement& element)
{
    if (const char* color = element.FindAttribute("color"))
    {
        command.clearFlags_ |= CLEAR_COLOR;
        if (!String::Compare(color, "fog", false))
            command.useFogColor_ = true;
        else
            command.clearColor_ = ToColor(color);
    }
    if (const char* depth = element.FindAttribute("depth"))
    {
        command.clearFlags_ |= CLEAR_DEPTH;
        command.clearDepth_ = ToFloat(depth);
    }
    if (const char* stencil = element.FindAttribute("stencil"))
    {
        command.clearFlags_ |= CLEAR_STENCIL;
        command.clearStencil_ = (unsigned)ToInt(stencil);
    }
}

// An absent pass name is stored as empty, while the two switches keep their defaults when absent.
// An unknown or absent sort order becomes front to back.
void ReadScenePass(RenderPathCommand& command, const XMLElement& element)
{
    command.pass_ = Text(element, "pass");
    command.sortMode_ =
        (RenderCommandSortMode)GetStringListIndex(Text(element, "sort"), sortModeNames, SORT_FRONTTOBACK);
    ReadOptionalBool(element, "marktostencil", command.markToStencil_);
    ReadOptionalBool(element, "vertexlights", command.vertexLights_);
}

// Shared by quads, through ReadQuad(), and by light volumes, which have it directly in the reader
// table.
void ReadShaders(RenderPathCommand& command, const XMLElement& element)
{
    command.vertexShaderName_ = Text(element, "vs");
    command.pixelShaderName_ = Text(element, "ps");
    command.vertexShaderDefines_ = Text(element, "vsdefines");
    command.pixelShaderDefines_ = Text(element, "psdefines");
}

void ReadQuad(RenderPathCommand& command, const XMLElement& element)
{
    ReadShaders(command, element);
    // An absent blend attribute keeps the command's default; a name not in the list becomes
    // BLEND_REPLACE.
    if (const char* blend = element.FindAttribute("blend"))
        command.blendMode_ = (BlendMode)GetStringListIndex(blend, blendModeNames, BLEND_REPLACE);
    // Parameters are keyed by the hash of their name, so for a repeated name the last value wins.
    for (XMLElement parameter = element.GetChild("parameter"); parameter; parameter = parameter.GetNext("parameter"))
        command.shaderParameters_[StringHash(Text(parameter, "name"))] =
            Material::ParseShaderParameterValue(Text(parameter, "value"));
}

void ReadForwardLights(RenderPathCommand& command, const XMLElement& element)
{
    command.pass_ = Text(element, "pass");
    ReadOptionalBool(element, "uselitbase", command.useLitBase_);
}

void ReadSendEvent(RenderPathCommand& command, const XMLElement& element)
{
    command.eventName_ = Text(element, "name");
}

/// By RenderCommandType; none and renderui read nothing further.
const CommandReader commandReaders[] = {nullptr,           ReadClear,   ReadScenePass, ReadQuad,
                                        ReadForwardLights, ReadShaders, nullptr,       ReadSendEvent};
// Catches a new command type without a slot, which would otherwise index past the table. It checks
// the length alone: the order of the readers has to be kept in step with the enum by hand.
static_assert(sizeof(commandReaders) / sizeof(commandReaders[0]) == CMD_SENDEVENT + 1, "one reader slot per type");

/// Applies RenderTargetInfo::Load's size attributes in their order: size, a divisor or else a multiplier, width,
/// height.
void ReadTargetSize(RenderTargetInfo& info, const XMLElement& element)
{
    if (const char* size = element.FindAttribute("size"))
        info.size_ = ToVector2(size);
    // The first of the three found decides the mode; the others are then ignored.
    if (const char* divisor = element.FindAttribute("sizedivisor"))
    {
        info.size_ = ToVector2(divisor);
        info.sizeMode_ = SIZE_VIEWPORTDIVISOR;
    }
    else if (const char* deprecated = element.FindAttribute("rtsizedivisor"))
    {
        RUDI3R_LOGWARNING("Deprecated rtsizedivisor mode used in rendertarget definition");
        info.size_ = ToVector2(deprecated);
        info.sizeMode_ = SIZE_VIEWPORTDIVISOR;
    }
    else if (const char* multiplier = element.FindAttribute("sizemultiplier"))
    {
        info.size_ = ToVector2(multiplier);
        info.sizeMode_ = SIZE_VIEWPORTMULTIPLIER;
    }
    if (const char* width = element.FindAttribute("width"))
        info.size_.x_ = ToFloat(width);
    if (const char* height = element.FindAttribute("height"))
        info.size_.y_ = ToFloat(height);
}

/// A face outside the six reads as the first: the number comes from a file and later picks a cube side.
CubeMapFace ReadFace(const char* text)
{
    // The range is tested as an integer before the cast, so "3" stays face 3 while "-1" and "9"
    // become the first face.
    int face = ToInt(text);
    return face >= FACE_POSITIVE_X && face <= FACE_NEGATIVE_Z ? (CubeMapFace)face : FACE_POSITIVE_X;
}

// Sizes the reservation in Append(). The count includes entries that are dropped later, so it is
// an upper bound.
unsigned CountChildren(const XMLElement& parent, const char* name)
{
    unsigned count = 0;
    for (XMLElement child = parent.GetChild(name); child; child = child.GetNext(name))
        ++count;
    return count;
}

template <class T> void EraseByTag(Vector<T>& entries, const String& tag)
{
    // Runs backwards so that an erase shifts only entries already visited. The i-- > 0 form also
    // stops correctly at 0 with an unsigned index and handles an empty list.
    for (unsigned i = entries.Size(); i-- > 0;)
    {
        if (!entries[i].tag_.Compare(tag, false))
            entries.Erase(i);
    }
}

// Never leaves a gap: in a list of 3, index 2 replaces, index 3 appends and index 4 does nothing.
template <class T> void SetOrAppend(Vector<T>& entries, unsigned index, const T& entry)
{
    if (index < entries.Size())
        entries[index] = entry;
    else if (index == entries.Size())
        entries.Push(entry);
}

}

// Name and tag are stored even when absent, as empty text; Append() relies on this to recognise a
// target without a name.
void RenderTargetInfo::Load(const XMLElement& element)
{
    name_ = Text(element, "name");
    tag_ = Text(element, "tag");
    ReadOptionalBool(element, "enabled", enabled_);
    ReadOptionalBool(element, "cubemap", cubemap_);
    format_ = Graphics::GetFormat(Text(element, "format"));
    ReadOptionalBool(element, "filter", filtered_);
    ReadOptionalBool(element, "srgb", sRGB_);
    ReadOptionalBool(element, "persistent", persistent_);
    ReadTargetSize(*this, element);
}

void RenderPathCommand::Load(const XMLElement& element)
{
    // Read first because it selects the reader below. An unknown name becomes CMD_NONE, which
    // keeps the table index in range and makes Append() drop the command.
    type_ = (RenderCommandType)GetStringListIndex(Text(element, "type"), commandTypeNames, CMD_NONE);
    tag_ = Text(element, "tag");
    ReadOptionalBool(element, "enabled", enabled_);
    if (const char* metadata = element.FindAttribute("metadata"))
        metadata_ = metadata;
    // Types with nothing of their own to read have a null slot.
    if (commandReaders[type_])
        commandReaders[type_](*this, element);

    // Starts from a single output to the viewport. The output and face attributes then adjust that
    // entry, and output children come last, so a child with index 0 overrides the attributes.
    outputs_.Resize(1);
    outputs_[0].name_ = "viewport";
    outputs_[0].face_ = FACE_POSITIVE_X;
    if (const char* output = element.FindAttribute("output"))
        outputs_[0].name_ = output;
    if (const char* face = element.FindAttribute("face"))
        outputs_[0].face_ = ReadFace(face);
    if (const char* depthStencil = element.FindAttribute("depthstencil"))
        depthStencilName_ = depthStencil;

    for (XMLElement output = element.GetChild("output"); output; output = output.GetNext("output"))
    {
        // Negative indices read as large unsigned ones and are skipped with the rest above 3.
        unsigned index = (unsigned)ToInt(Text(output, "index"));
        if (index >= MAX_RENDERPATH_OUTPUTS)
            continue;
        // Grows just far enough: a lone child with index 2 makes three outputs, and index 0 keeps
        // what was set above.
        if (index >= outputs_.Size())
            outputs_.Resize(index + 1);
        outputs_[index].name_ = Text(output, "name");
        outputs_[index].face_ = ReadFace(Text(output, "face"));
    }

    for (XMLElement texture = element.GetChild("texture"); texture; texture = texture.GetNext("texture"))
    {
        const char* unitName = texture.FindAttribute("unit");
        // A texture without a unit goes to the diffuse unit; a unit beyond the array is skipped
        // instead of written out of bounds.
        TextureUnit unit = unitName ? ParseTextureUnitName(unitName) : TU_DIFFUSE;
        if (unit < MAX_TEXTURE_UNITS)
            textureNames_[unit] = Text(texture, "name");
    }
}

void RenderPathCommand::SetTextureName(TextureUnit unit, const String& name)
{
    // The unsigned cast makes a negative unit fail the same single comparison.
    if ((unsigned)unit < MAX_TEXTURE_UNITS)
        textureNames_[unit] = name;
}

void RenderPathCommand::SetShaderParameter(const String& name, const Variant& value)
{
    shaderParameters_[StringHash(name)] = value;
}

void RenderPathCommand::RemoveShaderParameter(const String& name)
{
    shaderParameters_.Erase(StringHash(name));
}

// Keeps at least one output. The clamp works on the signed value, so 0 and 4294967295, which reads
// as -1, both give 1.
void RenderPathCommand::SetNumOutputs(unsigned num)
{
    int count = Clamp((int)num, 1, (int)MAX_RENDERPATH_OUTPUTS);
    outputs_.Resize((unsigned)count);
}

// Replaces or appends like SetOrAppend(), with the list also capped at MAX_RENDERPATH_OUTPUTS; an
// index past the end is ignored.
void RenderPathCommand::SetOutput(unsigned index, const String& name, CubeMapFace face)
{
    if (index < outputs_.Size())
        outputs_[index] = RenderPathOutput{name, face};
    else if (index == outputs_.Size() && index < MAX_RENDERPATH_OUTPUTS)
        outputs_.Push(RenderPathOutput{name, face});
}

// For an output that does not exist yet, SetOutput() decides whether it can be appended, here with
// the first cube face.
void RenderPathCommand::SetOutputName(unsigned index, const String& name)
{
    if (index < outputs_.Size())
        outputs_[index].name_ = name;
    else
        SetOutput(index, name, FACE_POSITIVE_X);
}

// An output appended this way starts with an empty name, which SetOutputName() can fill in
// afterwards.
void RenderPathCommand::SetOutputFace(unsigned index, CubeMapFace face)
{
    if (index < outputs_.Size())
        outputs_[index].face_ = face;
    else
        SetOutput(index, String::EMPTY, face);
}

const String& RenderPathCommand::GetTextureName(TextureUnit unit) const
{
    // The fallback is a shared constant, so the returned reference stays valid in both cases.
    return (unsigned)unit < MAX_TEXTURE_UNITS ? textureNames_[unit] : String::EMPTY;
}

const Variant& RenderPathCommand::GetShaderParameter(const String& name) const
{
    // On a const map this lookup yields a pointer, null when the key is absent, and inserts
    // nothing.
    Variant* value = shaderParameters_[StringHash(name)];
    return value ? *value : Variant::EMPTY;
}

const String& RenderPathCommand::GetOutputName(unsigned index) const
{
    return index < outputs_.Size() ? outputs_[index].name_ : String::EMPTY;
}

CubeMapFace RenderPathCommand::GetOutputFace(unsigned index) const
{
    return index < outputs_.Size() ? outputs_[index].face_ : FACE_POSITIVE_X;
}

RenderPath::RenderPath() = default;

RenderPath::~RenderPath() = default;

// Both lists are copied by value, so enabling, removing or retagging entries in the copy leaves
// this path as it was.
SharedPtr<RenderPath> RenderPath::Clone()
{
    SharedPtr<RenderPath> copy(new RenderPath());
    copy->renderTargets_ = renderTargets_;
    copy->commands_ = commands_;
    return copy;
}

// The lists are cleared before the file is checked, so a failed load leaves an empty path.
// Append() on its own returns false without having changed anything.
bool RenderPath::Load(XMLFile* file)
{
    renderTargets_.Clear();
    commands_.Clear();
    return Append(file);
}

bool RenderPath::Append(XMLFile* file)
{
    if (!file)
        return false;
    XMLElement root = file->GetRoot();
    if (!root)
        return false;
    // Entries are read in place (room made once) and taken back when dropped: a command is large to copy.
    renderTargets_.Reserve(renderTargets_.Size() + CountChildren(root, "rendertarget"));
    // With the room made here, growing by one entry at a time in the loops below does not move the
    // commands already read.
    commands_.Reserve(commands_.Size() + CountChildren(root, "command"));
    for (XMLElement element = root.GetChild("rendertarget"); element; element = element.GetNext("rendertarget"))
    {
        renderTargets_.Resize(renderTargets_.Size() + 1);
        renderTargets_.Back().Load(element);
        // A name made of blanks alone counts as missing.
        if (renderTargets_.Back().name_.Trimmed().Empty())
            renderTargets_.Pop();
    }
    for (XMLElement element = root.GetChild("command"); element; element = element.GetNext("command"))
    {
        commands_.Resize(commands_.Size() + 1);
        commands_.Back().Load(element);
        // Covers an unknown type, an absent one and a literal "none".
        if (commands_.Back().type_ == CMD_NONE)
            commands_.Pop();
    }
    // Tells that a root element was found, not that any entry was added.
    return true;
}

// One tag can cover both a target and the commands that use it, so both lists are searched and
// switched together.
void RenderPath::SetEnabled(const String& tag, bool active)
{
    for (RenderTargetInfo& target : renderTargets_)
    {
        if (!target.tag_.Compare(tag, false))
            target.enabled_ = active;
    }
    for (RenderPathCommand& command : commands_)
    {
        if (!command.tag_.Compare(tag, false))
            command.enabled_ = active;
    }
}

// Flips each match by its own state, so a group with mixed states stays mixed; SetEnabled() is the
// way to bring it to one state.
void RenderPath::ToggleEnabled(const String& tag)
{
    for (RenderTargetInfo& target : renderTargets_)
    {
        if (!target.tag_.Compare(tag, false))
            target.enabled_ = !target.enabled_;
    }
    for (RenderPathCommand& command : commands_)
    {
        if (!command.tag_.Compare(tag, false))
            command.enabled_ = !command.enabled_;
    }
}

void RenderPath::AddRenderTarget(const RenderTargetInfo& info)
{
    renderTargets_.Push(info);
}

// An index equal to the count appends and a larger one is ignored.
void RenderPath::SetRenderTarget(unsigned index, const RenderTargetInfo& info)
{
    SetOrAppend(renderTargets_, index, info);
}

void RenderPath::RemoveRenderTarget(unsigned index)
{
    if (index < renderTargets_.Size())
        renderTargets_.Erase(index);
}

// Removes the first match only and returns at once, since the erase has shifted the remaining
// entries.
void RenderPath::RemoveRenderTarget(const String& name)
{
    for (unsigned i = 0; i < renderTargets_.Size(); ++i)
    {
        if (!renderTargets_[i].name_.Compare(name, false))
        {
            renderTargets_.Erase(i);
            return;
        }
    }
}

void RenderPath::RemoveRenderTargets(const String& tag)
{
    EraseByTag(renderTargets_, tag);
}

void RenderPath::AddCommand(const RenderPathCommand& command)
{
    commands_.Push(command);
}

void RenderPath::SetCommand(unsigned index, const RenderPathCommand& command)
{
    SetOrAppend(commands_, index, command);
}

void RenderPath::InsertCommand(unsigned index, const RenderPathCommand& command)
{
    // An index past the end inserts at the end instead of being dropped, unlike SetCommand().
    commands_.Insert(Min(index, commands_.Size()), command);
}

void RenderPath::RemoveCommand(unsigned index)
{
    if (index < commands_.Size())
        commands_.Erase(index);
}

void RenderPath::RemoveCommands(const String& tag)
{
    EraseByTag(commands_, tag);
}

// Updates the parameter in commands that already have it and adds it to none; a new one is added
// through the command's own SetShaderParameter().
void RenderPath::SetShaderParameter(const String& name, const Variant& value)
{
    StringHash key(name);
    for (RenderPathCommand& command : commands_)
    {
        // The cast selects the const lookup, which returns null for a missing key. The non-const
        // operator would create the parameter in each command.
        Variant* existing = const_cast<const HashMap<StringHash, Variant>&>(command.shaderParameters_)[key];
        if (existing)
            *existing = value;
    }
}

// The pointer goes into commands_, so adding, inserting or removing commands can invalidate it.
// The first match in command order wins.
RenderPathCommand* RenderPath::GetCommandByTag(const String& tag)
{
    for (RenderPathCommand& command : commands_)
    {
        if (command.tag_ == tag)
            return &command;
    }
    return nullptr;
}

// Commands may hold different values for one name; the first that has it, in command order,
// answers. The reference points into that command and lasts no longer than its entry.
const Variant& RenderPath::GetShaderParameter(const String& name) const
{
    StringHash key(name);
    for (const RenderPathCommand& command : commands_)
    {
        if (const Variant* value = command.shaderParameters_[key])
            return *value;
    }
    return Variant::EMPTY;
}

}
