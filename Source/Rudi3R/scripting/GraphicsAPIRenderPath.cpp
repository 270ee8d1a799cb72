/*
 * Exposes render paths to AngelScript: the enums and clear flags, two value records for a render
 * target and a command, and the reference-counted path that holds lists of both. Scripts copy
 * records in and out of a path by index, and edit a record's fields directly in memory or through
 * its accessors. Small adapter functions stand between script and engine where an index needs a
 * range check, an object has to be constructed in place, or a reference must be handed over.
 * Registration runs from enums to records to path, because each step names types from the ones
 * before it.
 */
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/CoreAPIFlags.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

// Both records own strings (and the command variants): constructors, destructor and assignment of their own.
static_assert(ValueTypeTraits<RenderTargetInfo>() == asOBJ_APP_CLASS_CDAK, "RenderTargetInfo is no longer CDAK");
// The traits become the type flags given to RegisterObjectType, from which AngelScript works out
// how native calls pass and return the class by value. Constructor, destructor, assignment and
// copy constructor are what CDAK stands for. If a member change alters that set, the build stops
// here instead of the script registration quietly changing with it.
static_assert(ValueTypeTraits<RenderPathCommand>() == asOBJ_APP_CLASS_CDAK, "RenderPathCommand is no longer CDAK");

namespace
{

// A script-visible enumerator: its name and its number. The value is a plain int so that
// enumerators of different C++ enums fit one row type, as RegisterEnumValue also takes an int.
struct EnumValue
{
    const char* name;
    int value;
};

// One whole enum for the loop in RegisterEnums. It points at a value array without copying it, so
// the array must live as long as the table; the ones below are namespace constants and do.
struct EnumTable
{
    const char* name;
    const EnumValue* values;
    unsigned count;
};

const EnumValue BLEND_MODES[] = {
    {"BLEND_REPLACE", BLEND_REPLACE}, {"BLEND_ADD", BLEND_ADD}, {"BLEND_MULTIPLY", BLEND_MULTIPLY},
    {"BLEND_ALPHA", BLEND_ALPHA}, {"BLEND_ADDALPHA", BLEND_ADDALPHA}, {"BLEND_PREMULALPHA", BLEND_PREMULALPHA},
    {"BLEND_INVDESTALPHA", BLEND_INVDESTALPHA}, {"BLEND_SUBTRACT", BLEND_SUBTRACT},
    {"BLEND_SUBTRACTALPHA", BLEND_SUBTRACTALPHA},
};
// Six faces, the same number as NUM_CUBE_MAP_FACES, which the two output adapters use as their
// limit.
const EnumValue CUBE_MAP_FACES[] = {
    {"FACE_POSITIVE_X", FACE_POSITIVE_X}, {"FACE_NEGATIVE_X", FACE_NEGATIVE_X},
    {"FACE_POSITIVE_Y", FACE_POSITIVE_Y}, {"FACE_NEGATIVE_Y", FACE_NEGATIVE_Y},
    {"FACE_POSITIVE_Z", FACE_POSITIVE_Z}, {"FACE_NEGATIVE_Z", FACE_NEGATIVE_Z},
};
const EnumValue COMMAND_TYPES[] = {
    {"CMD_NONE", CMD_NONE}, {"CMD_CLEAR", CMD_CLEAR}, {"CMD_SCENEPASS", CMD_SCENEPASS}, {"CMD_QUAD", CMD_QUAD},
    {"CMD_FORWARDLIGHTS", CMD_FORWARDLIGHTS}, {"CMD_LIGHTVOLUMES", CMD_LIGHTVOLUMES},
    {"CMD_RENDERUI", CMD_RENDERUI}, {"CMD_SENDEVENT", CMD_SENDEVENT},
};
const EnumValue SORT_MODES[] = {
    {"SORT_FRONTTOBACK", SORT_FRONTTOBACK}, {"SORT_BACKTOFRONT", SORT_BACKTOFRONT},
};
const EnumValue SIZE_MODES[] = {
    {"SIZE_ABSOLUTE", SIZE_ABSOLUTE}, {"SIZE_VIEWPORTDIVISOR", SIZE_VIEWPORTDIVISOR},
    {"SIZE_VIEWPORTMULTIPLIER", SIZE_VIEWPORTMULTIPLIER},
};
// In the order scripts have always seen them, aliases and limits included.
const EnumValue TEXTURE_UNITS[] = {
    {"TU_DIFFUSE", TU_DIFFUSE}, {"TU_ALBEDOBUFFER", TU_ALBEDOBUFFER}, {"TU_NORMAL", TU_NORMAL},
    {"TU_NORMALBUFFER", TU_NORMALBUFFER}, {"TU_SPECULAR", TU_SPECULAR}, {"TU_EMISSIVE", TU_EMISSIVE},
    {"TU_ENVIRONMENT", TU_ENVIRONMENT}, {"TU_LIGHTRAMP", TU_LIGHTRAMP}, {"TU_LIGHTSHAPE", TU_LIGHTSHAPE},
    {"TU_SHADOWMAP", TU_SHADOWMAP}, {"TU_CUSTOM1", TU_CUSTOM1}, {"TU_CUSTOM2", TU_CUSTOM2},
    {"TU_VOLUMEMAP", TU_VOLUMEMAP}, {"TU_FACESELECT", TU_FACESELECT}, {"TU_INDIRECTION", TU_INDIRECTION},
    {"TU_DEPTHBUFFER", TU_DEPTHBUFFER}, {"TU_LIGHTBUFFER", TU_LIGHTBUFFER}, {"TU_ZONE", TU_ZONE},
    {"MAX_MATERIAL_TEXTURE_UNITS", MAX_MATERIAL_TEXTURE_UNITS}, {"MAX_TEXTURE_UNITS", MAX_TEXTURE_UNITS},
};

// N is deduced from the array itself, so the count cannot fall out of step when a row is added:
// SORT_MODES with its two rows gives a count of 2.
template <unsigned N> constexpr EnumTable Table(const char* name, const EnumValue (&values)[N])
{
    return {name, values, N};
}

// An enum takes part in registration only once it is listed here; a value array on its own has no
// effect. The names are the ones that later property and method declarations use.
const EnumTable ENUMS[] = {
    Table("BlendMode", BLEND_MODES),
    Table("CubeMapFace", CUBE_MAP_FACES),
    Table("RenderCommandType", COMMAND_TYPES),
    Table("RenderCommandSortMode", SORT_MODES),
    Table("RenderTargetSizeMode", SIZE_MODES),
    Table("TextureUnit", TEXTURE_UNITS),
};

// Exclusive limit for CheckIndex: face values 0 to 5 pass and 6 is refused.
const unsigned NUM_CUBE_MAP_FACES = 6;

/// False (with "Index out of bounds" on the running script) for a unit or face the engine does not have.
bool CheckIndex(unsigned index, unsigned count)
{
    // One unsigned comparison covers both ends of the range. Callers cast enums to unsigned, so a
    // script's face of -1 arrives as 4294967295 and fails just as 6 does. With a count of 0, as
    // for an empty list, even index 0 is refused.
    if (index < count)
        return true;
    // There is no active context when native code calls an adapter directly; the index is still
    // refused, only without an exception.
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException("Index out of bounds");
    // The exception does not leave the C++ function by itself, so callers have to act on this
    // result: setters do nothing, and getters return a fallback object.
    return false;
}

// Placement new builds the record in memory the script engine has already set aside, of the size
// given to RegisterObjectType. The strings inside need a real constructor run before anything
// assigns to them.
void ConstructRenderTargetInfo(RenderTargetInfo* ptr)
{
    new (ptr) RenderTargetInfo();
}

// The source comes first and the memory to fill last, as asCALL_CDECL_OBJLAST passes them. That
// memory holds no object yet, so this must be construction and not an assignment.
void ConstructRenderTargetInfoCopy(const RenderTargetInfo& other, RenderTargetInfo* ptr)
{
    new (ptr) RenderTargetInfo(other);
}

// Runs the destructor alone, which releases the record's strings. The memory belongs to the script
// engine, so a delete here would free something this code did not allocate.
void DestructRenderTargetInfo(RenderTargetInfo* ptr)
{
    ptr->~RenderTargetInfo();
}

// Same scheme as for RenderTargetInfo: the engine supplies raw memory and this gives it the
// command's default values.
void ConstructRenderPathCommand(RenderPathCommand* ptr)
{
    new (ptr) RenderPathCommand();
}

void ConstructRenderPathCommandCopy(const RenderPathCommand& other, RenderPathCommand* ptr)
{
    new (ptr) RenderPathCommand(other);
}

// Pairs with both command constructors; the engine calls it once for each command it had built,
// and afterwards reclaims the memory itself.
void DestructRenderPathCommand(RenderPathCommand* ptr)
{
    ptr->~RenderPathCommand();
}

// The unit is tested before the command is touched. MAX_TEXTURE_UNITS is itself a value of the
// script enum, so a script can pass it by name; being equal to the limit, it is refused.
void RenderPathCommandSetTextureName(TextureUnit unit, const String& name, RenderPathCommand* command)
{
    if (CheckIndex((unsigned)unit, MAX_TEXTURE_UNITS))
        command->SetTextureName(unit, name);
}

// A reference has to be returned even after a refusal, and it must refer to something that
// outlives the call, hence the static String::EMPTY rather than a local string.
const String& RenderPathCommandGetTextureName(TextureUnit unit, RenderPathCommand* command)
{
    return CheckIndex((unsigned)unit, MAX_TEXTURE_UNITS) ? command->GetTextureName(unit) : String::EMPTY;
}

// The face is checked because a script can turn any integer into a CubeMapFace. A refused face
// leaves the command's output name unchanged as well, since the whole call is skipped.
void RenderPathCommandSetOutput(unsigned index, const String& name, CubeMapFace face, RenderPathCommand* command)
{
    if (CheckIndex((unsigned)face, NUM_CUBE_MAP_FACES))
        command->SetOutput(index, name, face);
}

void RenderPathCommandSetOutputFace(unsigned index, CubeMapFace face, RenderPathCommand* command)
{
    if (CheckIndex((unsigned)face, NUM_CUBE_MAP_FACES))
        command->SetOutputFace(index, face);
}

// Returns the new path without adding a reference. The factory is declared "RenderPath@+", and the
// plus sign makes the engine add the script's reference on return; an AddRef here as well would
// leave one too many and the path would never be freed.
RenderPath* ConstructRenderPath()
{
    return new RenderPath();
}

/// One reference passes to the script ("@", not "@+").
RenderPath* RenderPathClone(RenderPath* path)
{
    // The local pointer gives up its reference when the function returns. With the clone held by
    // it alone, the count goes from 1 to 2 at AddRef and back to 1 on return, and that last
    // reference is the script's. Without AddRef the script would receive a path already destroyed.
    SharedPtr<RenderPath> clone = path->Clone();
    clone->AddRef();
    return clone.Get();
}

// Hands out the path's own element, not a copy. The script sees it as const, so changing a target
// means copying it, editing the copy and storing it back through renderTargets.
const RenderTargetInfo& RenderPathGetRenderTarget(unsigned index, RenderPath* path)
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid after a refused index. It is const because every refused call shares it.
    static const RenderTargetInfo none;
    return CheckIndex(index, path->renderTargets_.Size()) ? path->renderTargets_[index] : none;
}

// Follows the same pattern for commands: for a path with three of them, indices 0 to 2 return the
// stored command, while 3 sets the exception and yields the shared default command.
const RenderPathCommand& RenderPathGetCommand(unsigned index, RenderPath* path)
{
    static const RenderPathCommand none;
    return CheckIndex(index, path->commands_.Size()) ? path->commands_[index] : none;
}

// Goes first among the registration steps, because the records' properties and methods use these
// enum names as types.
void RegisterEnums(asIScriptEngine* engine)
{
    for (const EnumTable& table : ENUMS)
    {
        engine->RegisterEnum(table.name);
        for (unsigned i = 0; i < table.count; ++i)
            engine->RegisterEnumValue(table.name, table.values[i].name, table.values[i].value);
    }
    // The engine keeps the address and reads the value through it, so the constants must exist as
    // long as the engine does. The cast drops const only because the call takes a void pointer;
    // the const in the script declaration is what stops scripts from writing to them.
    engine->RegisterGlobalProperty("const uint CLEAR_COLOR", (void*)&CLEAR_COLOR);
    engine->RegisterGlobalProperty("const uint CLEAR_DEPTH", (void*)&CLEAR_DEPTH);
    engine->RegisterGlobalProperty("const uint CLEAR_STENCIL", (void*)&CLEAR_STENCIL);
}

// Registers a value type: scripts hold the record itself, and assignment copies it. The size and
// flags come from the C++ class, and construct, copy, destruct and assign are all supplied because
// its strings cannot be copied or dropped as raw bytes.
void RegisterRenderTargetInfo(asIScriptEngine* engine)
{
    const char* name = "RenderTargetInfo";
    engine->RegisterObjectType(name, sizeof(RenderTargetInfo), asOBJ_VALUE | ValueTypeTraits<RenderTargetInfo>());
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructRenderTargetInfo),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f(const RenderTargetInfo&in)",
                                    asFUNCTION(ConstructRenderTargetInfoCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructRenderTargetInfo),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "RenderTargetInfo& opAssign(const RenderTargetInfo&in)",
                                 asMETHODPR(RenderTargetInfo, operator=, (const RenderTargetInfo&), RenderTargetInfo&),
                                 asCALL_THISCALL);
    // From here on, fields are exposed by offset, so a script reads and writes them with no setter
    // in between. Each declared type must match the field in kind and width; an enum property, for
    // example, is a 32-bit integer to AngelScript. The compiler does not compare the two.
    engine->RegisterObjectProperty(name, "String name", asOFFSET(RenderTargetInfo, name_));
    engine->RegisterObjectProperty(name, "String tag", asOFFSET(RenderTargetInfo, tag_));
    engine->RegisterObjectProperty(name, "uint format", asOFFSET(RenderTargetInfo, format_));
    engine->RegisterObjectProperty(name, "Vector2 size", asOFFSET(RenderTargetInfo, size_));
    engine->RegisterObjectProperty(name, "RenderTargetSizeMode sizeMode", asOFFSET(RenderTargetInfo, sizeMode_));
    engine->RegisterObjectProperty(name, "bool enabled", asOFFSET(RenderTargetInfo, enabled_));
    engine->RegisterObjectProperty(name, "bool cubemap", asOFFSET(RenderTargetInfo, cubemap_));
    engine->RegisterObjectProperty(name, "bool filtered", asOFFSET(RenderTargetInfo, filtered_));
    engine->RegisterObjectProperty(name, "bool sRGB", asOFFSET(RenderTargetInfo, sRGB_));
    engine->RegisterObjectProperty(name, "bool persistent", asOFFSET(RenderTargetInfo, persistent_));
}

// Mixes two kinds of access: plain fields are exposed by offset at the end, while texture names,
// shader parameters and outputs go through methods, as they need a key or an index.
void RegisterRenderPathCommand(asIScriptEngine* engine)
{
    const char* name = "RenderPathCommand";
    engine->RegisterObjectType(name, sizeof(RenderPathCommand), asOBJ_VALUE | ValueTypeTraits<RenderPathCommand>());
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructRenderPathCommand),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f(const RenderPathCommand&in)",
                                    asFUNCTION(ConstructRenderPathCommandCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructRenderPathCommand),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "void RemoveShaderParameter(const String&in)",
                                 asMETHOD(RenderPathCommand, RemoveShaderParameter), asCALL_THISCALL);
    // The default argument lets a script write SetOutput(0, "name") for an ordinary target and
    // name a face only for a cube map. The adapter still receives all three arguments, followed by
    // the command.
    engine->RegisterObjectMethod(name, "void SetOutput(uint, const String&in, CubeMapFace face = FACE_POSITIVE_X)",
                                 asFUNCTION(RenderPathCommandSetOutput), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "RenderPathCommand& opAssign(const RenderPathCommand&in)",
                                 asMETHODPR(RenderPathCommand, operator=, (const RenderPathCommand&),
                                            RenderPathCommand&),
                                 asCALL_THISCALL);
    // A get_ and set_ pair with one leading argument is AngelScript's pattern for an indexed
    // property, so scripts can write command.textureNames[TU_DIFFUSE] = "name". Both sides use
    // adapters, to get the unit's range check.
    engine->RegisterObjectMethod(name, "void set_textureNames(TextureUnit, const String&in)",
                                 asFUNCTION(RenderPathCommandSetTextureName), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "const String& get_textureNames(TextureUnit) const",
                                 asFUNCTION(RenderPathCommandGetTextureName), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "void set_shaderParameters(const String&in, const Variant&in)",
                                 asMETHOD(RenderPathCommand, SetShaderParameter), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "const Variant& get_shaderParameters(const String&in) const",
                                 asMETHOD(RenderPathCommand, GetShaderParameter), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void set_numOutputs(uint)", asMETHOD(RenderPathCommand, SetNumOutputs),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "uint get_numOutputs() const", asMETHOD(RenderPathCommand, GetNumOutputs),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void set_outputNames(uint, const String&in)",
                                 asMETHOD(RenderPathCommand, SetOutputName), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "const String& get_outputNames(uint) const",
                                 asMETHOD(RenderPathCommand, GetOutputName), asCALL_THISCALL);
    // The setter goes through an adapter for the face check, whereas the getter below takes no
    // face from the script and binds the member function directly.
    engine->RegisterObjectMethod(name, "void set_outputFaces(uint, CubeMapFace)",
                                 asFUNCTION(RenderPathCommandSetOutputFace), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "CubeMapFace get_outputFaces(uint) const",
                                 asMETHOD(RenderPathCommand, GetOutputFace), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void set_depthStencilName(const String&in)",
                                 asMETHOD(RenderPathCommand, SetDepthStencilName), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "const String& get_depthStencilName() const",
                                 asMETHOD(RenderPathCommand, GetDepthStencilName), asCALL_THISCALL);
    engine->RegisterObjectProperty(name, "String tag", asOFFSET(RenderPathCommand, tag_));
    engine->RegisterObjectProperty(name, "RenderCommandType type", asOFFSET(RenderPathCommand, type_));
    engine->RegisterObjectProperty(name, "RenderCommandSortMode sortMode", asOFFSET(RenderPathCommand, sortMode_));
    engine->RegisterObjectProperty(name, "String pass", asOFFSET(RenderPathCommand, pass_));
    engine->RegisterObjectProperty(name, "String metadata", asOFFSET(RenderPathCommand, metadata_));
    engine->RegisterObjectProperty(name, "uint clearFlags", asOFFSET(RenderPathCommand, clearFlags_));
    engine->RegisterObjectProperty(name, "Color clearColor", asOFFSET(RenderPathCommand, clearColor_));
    engine->RegisterObjectProperty(name, "float clearDepth", asOFFSET(RenderPathCommand, clearDepth_));
    engine->RegisterObjectProperty(name, "uint clearStencil", asOFFSET(RenderPathCommand, clearStencil_));
    engine->RegisterObjectProperty(name, "BlendMode blendMode", asOFFSET(RenderPathCommand, blendMode_));
    engine->RegisterObjectProperty(name, "bool enabled", asOFFSET(RenderPathCommand, enabled_));
    engine->RegisterObjectProperty(name, "bool useFogColor", asOFFSET(RenderPathCommand, useFogColor_));
    engine->RegisterObjectProperty(name, "bool markToStencil", asOFFSET(RenderPathCommand, markToStencil_));
    engine->RegisterObjectProperty(name, "bool vertexLights", asOFFSET(RenderPathCommand, vertexLights_));
    engine->RegisterObjectProperty(name, "bool useLitBase", asOFFSET(RenderPathCommand, useLitBase_));
    engine->RegisterObjectProperty(name, "String vertexShaderName", asOFFSET(RenderPathCommand, vertexShaderName_));
    engine->RegisterObjectProperty(name, "String pixelShaderName", asOFFSET(RenderPathCommand, pixelShaderName_));
    engine->RegisterObjectProperty(name, "String vertexShaderDefines",
                                   asOFFSET(RenderPathCommand, vertexShaderDefines_));
    engine->RegisterObjectProperty(name, "String pixelShaderDefines", asOFFSET(RenderPathCommand, pixelShaderDefines_));
    engine->RegisterObjectProperty(name, "String eventName", asOFFSET(RenderPathCommand, eventName_));
}

// Needs both record types registered beforehand, since its methods take and return them. Unlike
// them, a path is a reference type: script handles share one object, and an independent one comes
// from Clone.
void RegisterRenderPathType(asIScriptEngine* engine)
{
    const char* name = "RenderPath";
    RegisterRefCounted<RenderPath>(engine, name);
    engine->RegisterObjectBehaviour(name, asBEHAVE_FACTORY, "RenderPath@+ f()", asFUNCTION(ConstructRenderPath),
                                    asCALL_CDECL);
    // The plain "@" says that the function has already added the reference it returns, in contrast
    // to the factory's "@+". The two declarations and the two functions belong together: changing
    // one side alone would leak a path or free it too early.
    engine->RegisterObjectMethod(name, "RenderPath@ Clone()", asFUNCTION(RenderPathClone), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "bool Load(XMLFile@+)", asMETHOD(RenderPath, Load), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "bool Append(XMLFile@+)", asMETHOD(RenderPath, Append), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void SetEnabled(const String&in, bool)", asMETHOD(RenderPath, SetEnabled),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void ToggleEnabled(const String&in)", asMETHOD(RenderPath, ToggleEnabled),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void AddRenderTarget(const RenderTargetInfo&in)",
                                 asMETHOD(RenderPath, AddRenderTarget), asCALL_THISCALL);
    // asMETHODPR with the full signature is required here because the method is overloaded, by
    // index and by name; asMETHOD could not tell which of the two is meant.
    engine->RegisterObjectMethod(name, "void RemoveRenderTarget(uint)",
                                 asMETHODPR(RenderPath, RemoveRenderTarget, (unsigned), void), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void RemoveRenderTarget(const String&in)",
                                 asMETHODPR(RenderPath, RemoveRenderTarget, (const String&), void), asCALL_THISCALL);
    // Scripts were written against this name, misspelt as it is.
    engine->RegisterObjectMethod(name, "void RemoveRenderTargts(const String&in)",
                                 asMETHOD(RenderPath, RemoveRenderTargets), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void AddCommand(const RenderPathCommand&in)", asMETHOD(RenderPath, AddCommand),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void InsertCommand(uint, const RenderPathCommand&in)",
                                 asMETHOD(RenderPath, InsertCommand), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void RemoveCommand(uint)", asMETHOD(RenderPath, RemoveCommand),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void RemoveCommands(const String&in)", asMETHOD(RenderPath, RemoveCommands),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "uint get_numRenderTargets() const", asMETHOD(RenderPath, GetNumRenderTargets),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void set_renderTargets(uint, const RenderTargetInfo&in)",
                                 asMETHOD(RenderPath, SetRenderTarget), asCALL_THISCALL);
    // Reading goes through the adapter so that a bad index raises a script exception; the list
    // size is looked up anew on each call, so the check follows additions and removals.
    engine->RegisterObjectMethod(name, "const RenderTargetInfo& get_renderTargets(uint) const",
                                 asFUNCTION(RenderPathGetRenderTarget), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "uint get_numCommands() const", asMETHOD(RenderPath, GetNumCommands),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "void set_commands(uint, const RenderPathCommand&in)",
                                 asMETHOD(RenderPath, SetCommand), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "const RenderPathCommand& get_commands(uint) const",
                                 asFUNCTION(RenderPathGetCommand), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "void set_shaderParameters(const String&in, const Variant&in)",
                                 asMETHOD(RenderPath, SetShaderParameter), asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "const Variant& get_shaderParameters(const String&in) const",
                                 asMETHOD(RenderPath, GetShaderParameter), asCALL_THISCALL);
}

}

// Other types named in the declarations, such as String, Vector2, Color, Variant and XMLFile, must
// already be known to the engine when this runs, because each declaration is resolved as it is
// registered.
void RegisterRenderPath(asIScriptEngine* engine)
{
    RegisterEnums(engine);
    RegisterRenderTargetInfo(engine);
    RegisterRenderPathCommand(engine);
    RegisterRenderPathType(engine);
}

}
