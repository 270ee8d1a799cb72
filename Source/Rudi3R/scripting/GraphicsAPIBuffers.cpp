// Vertex and index buffers filled from and read back into byte buffers, their element layouts, and geometries.
// Upload sizes are checked in 64 bits: a count times an element size past 4 GiB must not wrap to a small number
// that a short byte buffer passes.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/CoreAPIFlags.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

// Trivially copied, with constructors of its own.
static_assert(ValueTypeTraits<VertexElement>() == asOBJ_APP_CLASS_C, "VertexElement changed its traits");

namespace
{

// One shape for mask constants and enum values alike. The value is an int because that is what the
// engine takes for enum values; masks are cast back to unsigned when they are registered.
struct NamedValue
{
    const char* name;
    int value;
};

// Builds the script name from the C++ identifier itself, so the two cannot drift apart through a
// typing error.
#define RUDI3R_MASK(name) {#name, name}
// A row's position is also its slot in maskValues, so rows may be reordered freely: name and value
// move together.
const NamedValue MASKS[] = {
    RUDI3R_MASK(MASK_NONE),          RUDI3R_MASK(MASK_POSITION),        RUDI3R_MASK(MASK_NORMAL),
    RUDI3R_MASK(MASK_COLOR),         RUDI3R_MASK(MASK_TEXCOORD1),       RUDI3R_MASK(MASK_TEXCOORD2),
    RUDI3R_MASK(MASK_CUBETEXCOORD1), RUDI3R_MASK(MASK_CUBETEXCOORD2),   RUDI3R_MASK(MASK_TANGENT),
    RUDI3R_MASK(MASK_BLENDWEIGHTS),  RUDI3R_MASK(MASK_BLENDINDICES),    RUDI3R_MASK(MASK_INSTANCEMATRIX1),
    RUDI3R_MASK(MASK_INSTANCEMATRIX2), RUDI3R_MASK(MASK_INSTANCEMATRIX3), RUDI3R_MASK(MASK_OBJECTINDEX),
};
#undef RUDI3R_MASK
// Sizes both the value storage and the registration loop, so a new row is picked up by both.
const unsigned NUM_MASKS = sizeof(MASKS) / sizeof(MASKS[0]);
static_assert(NUM_MASKS == 15, "one constant per fixed element kind");
/// The registered constants' storage: the script engine reads them through their addresses.
unsigned maskValues[NUM_MASKS];

// Used by the geometry's draw range methods and its primitiveType property.
const NamedValue PRIMITIVE_TYPES[] = {{"TRIANGLE_LIST", TRIANGLE_LIST}, {"LINE_LIST", LINE_LIST},
                                      {"POINT_LIST", POINT_LIST},       {"TRIANGLE_STRIP", TRIANGLE_STRIP},
                                      {"LINE_STRIP", LINE_STRIP},       {"TRIANGLE_FAN", TRIANGLE_FAN}};
// The closing MAX_ entry is registered as an ordinary enum value, so scripts can name it like the
// types before it.
const NamedValue ELEMENT_TYPES[] = {{"TYPE_INT", TYPE_INT},
                                    {"TYPE_FLOAT", TYPE_FLOAT},
                                    {"TYPE_VECTOR2", TYPE_VECTOR2},
                                    {"TYPE_VECTOR3", TYPE_VECTOR3},
                                    {"TYPE_VECTOR4", TYPE_VECTOR4},
                                    {"TYPE_UBYTE4", TYPE_UBYTE4},
                                    {"TYPE_UBYTE4_NORM", TYPE_UBYTE4_NORM},
                                    {"MAX_VERTEX_ELEMENT_TYPES", MAX_VERTEX_ELEMENT_TYPES}};
// Together with the element type, these values select an element in the vertex buffer's HasElement
// and GetElementOffset.
const NamedValue ELEMENT_SEMANTICS[] = {{"SEM_POSITION", SEM_POSITION},
                                        {"SEM_NORMAL", SEM_NORMAL},
                                        {"SEM_BINORMAL", SEM_BINORMAL},
                                        {"SEM_TANGENT", SEM_TANGENT},
                                        {"SEM_TEXCOORD", SEM_TEXCOORD},
                                        {"SEM_COLOR", SEM_COLOR},
                                        {"SEM_BLENDWEIGHTS", SEM_BLENDWEIGHTS},
                                        {"SEM_BLENDINDICES", SEM_BLENDINDICES},
                                        {"SEM_OBJECTINDEX", SEM_OBJECTINDEX},
                                        {"MAX_VERTEX_ELEMENT_SEMANTICS", MAX_VERTEX_ELEMENT_SEMANTICS}};

// N is deduced from the table, so a row added to a table is registered without a count to
// maintain.
template <unsigned N> void RegisterEnum(asIScriptEngine* engine, const char* name, const NamedValue (&values)[N])
{
    // The enum must exist before values can be added to it.
    engine->RegisterEnum(name);
    for (const NamedValue& value : values)
        engine->RegisterEnumValue(name, value.name, value.value);
}

// The engine passes raw memory of the registered size, so the object is built in place and nothing
// is allocated here.
void ConstructVertexElement(VertexElement* ptr)
{
    new (ptr) VertexElement();
}

// The object pointer comes last in all these constructors because they are registered as
// asCALL_CDECL_OBJLAST.
void ConstructVertexElementCopy(const VertexElement& other, VertexElement* ptr)
{
    new (ptr) VertexElement(other);
}

// The parameters must keep the order and widths of the script declaration, as the engine passes
// them by position. The defaults live in that declaration: a script's VertexElement(TYPE_VECTOR3,
// SEM_POSITION) arrives here with index 0 and perInstance false. The offset is not a parameter;
// scripts reach it as a property.
void ConstructVertexElementParams(VertexElementType type, VertexElementSemantic semantic, unsigned char index,
                                  bool perInstance, VertexElement* ptr)
{
    new (ptr) VertexElement(type, semantic, index, perInstance);
}

// Empty because an element has nothing to release, yet still needed: the type is not registered as
// plain data (its traits are asOBJ_APP_CLASS_C alone), and AngelScript demands a destructor for
// such value types.
void DestructVertexElement(VertexElement*) {}

/// Whether the source holds count elements of size bytes; false for a buffer never sized (count 0 or size 0).
bool HoldsElements(const VectorBuffer& source, unsigned bufferCount, unsigned count, unsigned size)
{
    // The cast must sit on an operand and not on the finished product. With 268435457 elements of
    // 16 bytes the product is 4294967312, which 32 bits would cut to 16, and a 16-byte source
    // would pass. The bufferCount test comes first because a count of 0 needs 0 bytes, which even
    // an empty source holds.
    return bufferCount && (unsigned long long)source.GetSize() >= (unsigned long long)count * size;
}

// Serves the SetSize overload that takes an element array. The array is declared "@+", so the
// engine releases the script's handle after the call and this function must not.
void VertexBufferSetSize(unsigned vertexCount, CScriptArray* elements, bool dynamic, VertexBuffer* buffer)
{
    // The script array is turned into the engine's own vector type first, since SetSize does not
    // take a CScriptArray.
    buffer->SetSize(vertexCount, ArrayToPODVector<VertexElement>(elements), dynamic);
}

/// The common reads of both buffer kinds.
struct VertexCounts
{
    // Overloads on the pointer type give vertices and indices one spelling, which lets the
    // templates below serve both buffer classes without specializations.
    static unsigned Count(const VertexBuffer* buffer) { return buffer->GetVertexCount(); }
    static unsigned Size(const VertexBuffer* buffer) { return buffer->GetVertexSize(); }
    static unsigned Count(const IndexBuffer* buffer) { return buffer->GetIndexCount(); }
    static unsigned Size(const IndexBuffer* buffer) { return buffer->GetIndexSize(); }
};

// Fills the whole buffer. A source that is too short returns false before the buffer is touched;
// otherwise the script gets SetData's own result. Extra bytes in the source are accepted.
template <class T> bool SetDataWrapper(VectorBuffer& source, T* buffer)
{
    // Passed twice below, as the buffer's own count and as the number of elements wanted, since
    // here they are the same. For 100 vertices of 12 bytes the source must hold 1200 bytes; 1199
    // is refused.
    unsigned count = VertexCounts::Count(buffer);
    if (!HoldsElements(source, count, count, VertexCounts::Size(buffer)))
        return false;
    return buffer->SetData(source.GetData());
}

// Fills count elements from position start. The source holds only the new elements, not an image
// of the whole buffer: start 50 and count 10 at 12 bytes each need 120 bytes, not 720.
template <class T>
bool SetDataRangeWrapper(VectorBuffer& source, unsigned start, unsigned count, bool discard, T* buffer)
{
    // The buffer's own count serves only to refuse a buffer with no elements; the bytes needed
    // come from the requested count. A request for 0 elements of a sized buffer therefore passes
    // this check.
    if (!HoldsElements(source, VertexCounts::Count(buffer), count, VertexCounts::Size(buffer)))
        return false;
    // start plays no part in the size check above and goes to SetDataRange as the script gave it,
    // along with discard.
    return buffer->SetDataRange(source.GetData(), start, count, discard);
}

/// The whole buffer's bytes, read position 0; empty when the buffer cannot be locked.
template <class T> VectorBuffer GetDataWrapper(T* buffer)
{
    VectorBuffer out;
    unsigned count = VertexCounts::Count(buffer);
    // The last argument is false because the present contents are wanted; a discarding lock would
    // not promise to keep them.
    void* data = buffer->Lock(0, count, false);
    if (data)
    {
        // Copied while the lock is held, as the pointer is not to be used after Unlock.
        out.Write(data, count * VertexCounts::Size(buffer));
        // Writing leaves the position at the end, where a script's first read would find nothing.
        out.Seek(0);
        // Inside the branch so that only a lock that succeeded is undone.
        buffer->Unlock();
    }
    return out;
}

// Gives scripts an array of their own: editing it leaves the buffer's layout alone until it is
// passed to SetSize. The declaration returns a plain "@", so the reference handed back must
// already be counted for the script. The array type is looked up by name, which has to match the
// script spelling exactly.
CScriptArray* VertexBufferGetElements(VertexBuffer* buffer)
{
    return VectorToArray<VertexElement>(buffer->GetElements(), "Array<VertexElement>");
}

// Each row carries its calling convention because the tables mix real methods with free functions.
// A wrong pairing is not caught by the C++ compiler.
struct Method
{
    const char* declaration;
    asSFuncPtr function;
    asDWORD callConvention;
};

// Both vertex element enums must be registered first, since the constructor and two of the
// properties name them.
void RegisterVertexElement(asIScriptEngine* engine)
{
    const char* name = "VertexElement";
    // A value type needs its size, as the engine reserves the memory itself. The traits tell it
    // how the native calling convention passes and returns the class.
    engine->RegisterObjectType(name, sizeof(VertexElement), asOBJ_VALUE | ValueTypeTraits<VertexElement>());
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructVertexElement),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f(const VertexElement&in)",
                                    asFUNCTION(ConstructVertexElementCopy), asCALL_CDECL_OBJLAST);
    // The engine cannot see C++ default arguments, so the defaults are spelled out in the
    // declaration and filled in at the script's call.
    engine->RegisterObjectBehaviour(
        name, asBEHAVE_CONSTRUCT,
        "void f(VertexElementType, VertexElementSemantic, uint8 index = 0, bool perInstance = false)",
        asFUNCTION(ConstructVertexElementParams), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructVertexElement),
                                    asCALL_CDECL_OBJLAST);
    // Lets scripts assign one element to another, and lets arrays of elements copy their entries.
    engine->RegisterObjectMethod(name, "VertexElement& opAssign(const VertexElement&in)",
                                 asMETHODPR(VertexElement, operator=, (const VertexElement&), VertexElement&),
                                 asCALL_THISCALL);
    // The properties are plain writable fields reached by offset, so a change to the C++ member
    // order is followed when this is rebuilt.
    engine->RegisterObjectProperty(name, "VertexElementType type", asOFFSET(VertexElement, type_));
    engine->RegisterObjectProperty(name, "VertexElementSemantic semantic", asOFFSET(VertexElement, semantic_));
    engine->RegisterObjectProperty(name, "uint8 index", asOFFSET(VertexElement, index_));
    engine->RegisterObjectProperty(name, "bool perInstance", asOFFSET(VertexElement, perInstance_));
    engine->RegisterObjectProperty(name, "uint offset", asOFFSET(VertexElement, offset_));
}

// Takes a pointer and a count, so the caller must pass the true length of its table; nothing here
// marks the end.
void RegisterMethods(asIScriptEngine* engine, const char* name, const Method* methods, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        engine->RegisterObjectMethod(name, methods[i].declaration, methods[i].function, methods[i].callConvention);
}

// "VertexElement" has to be registered before this, because Array<VertexElement> appears in the
// declarations.
void RegisterVertexBuffer(asIScriptEngine* engine)
{
    // The type comes first, then its constructor, then the methods, as each later step refers to
    // the type by name.
    RegisterObject<VertexBuffer>(engine, "VertexBuffer");
    RegisterObjectConstructor<VertexBuffer>(engine, "VertexBuffer");
    // Overloaded names such as SetSize and HasElement use asMETHODPR, which names one signature;
    // asMETHOD would be ambiguous there. The first SetSize returns bool in C++ but is declared
    // void, so scripts do not see its result. Count, size and mask have getters only: they change
    // through SetSize.
    const Method methods[] = {
        {"void SetSize(uint, uint, bool dynamic = false)",
         asMETHODPR(VertexBuffer, SetSize, (unsigned, unsigned, bool), bool), asCALL_THISCALL},
        {"void SetSize(uint, Array<VertexElement>@+, bool dynamic = false)", asFUNCTION(VertexBufferSetSize),
         asCALL_CDECL_OBJLAST},
        {"bool SetData(VectorBuffer&)", asFUNCTION(SetDataWrapper<VertexBuffer>), asCALL_CDECL_OBJLAST},
        {"bool SetDataRange(VectorBuffer&, uint, uint, bool discard = false)",
         asFUNCTION(SetDataRangeWrapper<VertexBuffer>), asCALL_CDECL_OBJLAST},
        {"VectorBuffer GetData() const", asFUNCTION(GetDataWrapper<VertexBuffer>), asCALL_CDECL_OBJLAST},
        {"bool HasElement(VertexElementSemantic, uint8 index = 0) const",
         asMETHODPR(VertexBuffer, HasElement, (VertexElementSemantic, unsigned char) const, bool), asCALL_THISCALL},
        {"bool HasElement(VertexElementType, VertexElementSemantic, uint8 index = 0) const",
         asMETHODPR(VertexBuffer, HasElement, (VertexElementType, VertexElementSemantic, unsigned char) const, bool),
         asCALL_THISCALL},
        {"uint GetElementOffset(VertexElementSemantic, uint8 index = 0) const",
         asMETHODPR(VertexBuffer, GetElementOffset, (VertexElementSemantic, unsigned char) const, unsigned),
         asCALL_THISCALL},
        {"uint GetElementOffset(VertexElementType, VertexElementSemantic, uint8 index = 0) const",
         asMETHODPR(VertexBuffer, GetElementOffset, (VertexElementType, VertexElementSemantic, unsigned char) const,
                    unsigned),
         asCALL_THISCALL},
        {"void set_shadowed(bool)", asMETHOD(VertexBuffer, SetShadowed), asCALL_THISCALL},
        {"bool get_shadowed() const", asMETHOD(VertexBuffer, IsShadowed), asCALL_THISCALL},
        {"bool get_dynamic() const", asMETHOD(VertexBuffer, IsDynamic), asCALL_THISCALL},
        {"uint get_vertexCount() const", asMETHOD(VertexBuffer, GetVertexCount), asCALL_THISCALL},
        {"uint get_vertexSize() const", asMETHODPR(VertexBuffer, GetVertexSize, () const, unsigned), asCALL_THISCALL},
        {"uint get_elementMask() const", asMETHOD(VertexBuffer, GetElementMask), asCALL_THISCALL},
        {"Array<VertexElement>@ get_elements() const", asFUNCTION(VertexBufferGetElements), asCALL_CDECL_OBJLAST},
    };
    // The length is taken here, where methods is still an array; inside RegisterMethods it is only
    // a pointer and sizeof would give the pointer's size.
    RegisterMethods(engine, "VertexBuffer", methods, sizeof(methods) / sizeof(methods[0]));
}

// Shares the three data templates with the vertex buffer, so the size checks are the same for both
// and a change to them affects both.
void RegisterIndexBuffer(asIScriptEngine* engine)
{
    RegisterObject<IndexBuffer>(engine, "IndexBuffer");
    RegisterObjectConstructor<IndexBuffer>(engine, "IndexBuffer");
    const Method methods[] = {
        {"void SetSize(uint, bool, bool dynamic = false)", asMETHOD(IndexBuffer, SetSize), asCALL_THISCALL},
        {"bool SetData(VectorBuffer&)", asFUNCTION(SetDataWrapper<IndexBuffer>), asCALL_CDECL_OBJLAST},
        {"bool SetDataRange(VectorBuffer&, uint, uint, bool discard = false)",
         asFUNCTION(SetDataRangeWrapper<IndexBuffer>), asCALL_CDECL_OBJLAST},
        // Declared without const, unlike the vertex buffer's.
        {"VectorBuffer GetData()", asFUNCTION(GetDataWrapper<IndexBuffer>), asCALL_CDECL_OBJLAST},
        {"void set_shadowed(bool)", asMETHOD(IndexBuffer, SetShadowed), asCALL_THISCALL},
        {"bool get_shadowed() const", asMETHOD(IndexBuffer, IsShadowed), asCALL_THISCALL},
        {"bool get_dynamic() const", asMETHOD(IndexBuffer, IsDynamic), asCALL_THISCALL},
        {"uint get_indexCount() const", asMETHOD(IndexBuffer, GetIndexCount), asCALL_THISCALL},
        {"uint get_indexSize() const", asMETHOD(IndexBuffer, GetIndexSize), asCALL_THISCALL},
    };
    RegisterMethods(engine, "IndexBuffer", methods, sizeof(methods) / sizeof(methods[0]));
}

// Comes after both buffer types, whose handles its methods take and return.
void RegisterGeometry(asIScriptEngine* engine)
{
    RegisterObject<Geometry>(engine, "Geometry");
    RegisterObjectConstructor<Geometry>(engine, "Geometry");
    // SetIndexBuffer is bound twice, so scripts may call it or assign to indexBuffer. Vertex
    // buffers can be read as vertexBuffers[i] but are set only through SetVertexBuffer, whose bool
    // result an assignment would lose. The two SetDrawRange overloads differ in their number of
    // uint arguments, and the start and count properties are read-only views of the range.
    const Method methods[] = {
        {"void set_numVertexBuffers(uint)", asMETHOD(Geometry, SetNumVertexBuffers), asCALL_THISCALL},
        {"uint get_numVertexBuffers() const", asMETHOD(Geometry, GetNumVertexBuffers), asCALL_THISCALL},
        {"bool SetVertexBuffer(uint, VertexBuffer@+)", asMETHOD(Geometry, SetVertexBuffer), asCALL_THISCALL},
        {"void SetIndexBuffer(IndexBuffer@+)", asMETHOD(Geometry, SetIndexBuffer), asCALL_THISCALL},
        {"bool SetDrawRange(PrimitiveType, uint, uint, bool getUsedVertexRange = true)",
         asMETHODPR(Geometry, SetDrawRange, (PrimitiveType, unsigned, unsigned, bool), bool), asCALL_THISCALL},
        {"bool SetDrawRange(PrimitiveType, uint, uint, uint, uint, bool checkIllegal = true)",
         asMETHODPR(Geometry, SetDrawRange, (PrimitiveType, unsigned, unsigned, unsigned, unsigned, bool), bool),
         asCALL_THISCALL},
        {"VertexBuffer@+ get_vertexBuffers(uint) const", asMETHOD(Geometry, GetVertexBuffer), asCALL_THISCALL},
        {"void set_indexBuffer(IndexBuffer@+)", asMETHOD(Geometry, SetIndexBuffer), asCALL_THISCALL},
        {"IndexBuffer@+ get_indexBuffer() const", asMETHOD(Geometry, GetIndexBuffer), asCALL_THISCALL},
        {"PrimitiveType get_primitiveType() const", asMETHOD(Geometry, GetPrimitiveType), asCALL_THISCALL},
        {"uint get_indexStart() const", asMETHOD(Geometry, GetIndexStart), asCALL_THISCALL},
        {"uint get_indexCount() const", asMETHOD(Geometry, GetIndexCount), asCALL_THISCALL},
        {"uint get_vertexStart() const", asMETHOD(Geometry, GetVertexStart), asCALL_THISCALL},
        {"uint get_vertexCount() const", asMETHOD(Geometry, GetVertexCount), asCALL_THISCALL},
        {"void set_lodDistance(float)", asMETHOD(Geometry, SetLodDistance), asCALL_THISCALL},
        {"float get_lodDistance() const", asMETHOD(Geometry, GetLodDistance), asCALL_THISCALL},
        {"bool get_empty() const", asMETHOD(Geometry, IsEmpty), asCALL_THISCALL},
    };
    RegisterMethods(engine, "Geometry", methods, sizeof(methods) / sizeof(methods[0]));
}

}

// Registers everything in dependency order. "String", "VectorBuffer" and the "Array" template must
// already be registered, as the declarations made from here use them.
void RegisterBuffers(asIScriptEngine* engine)
{
    for (unsigned i = 0; i < NUM_MASKS; ++i)
    {
        // Stored before its address is handed over. Registering with a second engine writes the
        // same values again, so an earlier engine sees no change.
        maskValues[i] = (unsigned)MASKS[i].value;
        // A temporary is enough for the declaration, which the engine parses during the call; only
        // the address of the value must stay valid afterwards.
        String declaration = String("const uint ") + MASKS[i].name;
        engine->RegisterGlobalProperty(declaration.CString(), &maskValues[i]);
    }
    // Enums come before the types: the geometry uses PrimitiveType, and the vertex element uses
    // the other two.
    RegisterEnum(engine, "PrimitiveType", PRIMITIVE_TYPES);
    RegisterEnum(engine, "VertexElementType", ELEMENT_TYPES);
    RegisterEnum(engine, "VertexElementSemantic", ELEMENT_SEMANTICS);
    // Before the vertex buffer, which takes and returns arrays of this type.
    RegisterVertexElement(engine);
    RegisterVertexBuffer(engine);
    RegisterIndexBuffer(engine);
    // Last, because it refers to both buffer types and to PrimitiveType.
    RegisterGeometry(engine);
}

}
