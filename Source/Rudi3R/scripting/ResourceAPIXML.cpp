// The XML part of the resource script API: XML files, element handles, XPath result sets and queries.

#include "Rudi3R/scripting/ResourceAPI.h"

#include "Rudi3R/Resource/XMLElement.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

namespace
{

// Builds a default T in storage the script engine has already allocated: placement new runs the
// constructor and allocates nothing. A free function is needed because C++ gives no pointer to a
// constructor; under asCALL_CDECL_OBJLAST the engine passes the storage as the last argument.
// Placement new does not test the address, so a null pointer has to be stopped first.
template <class T> void ConstructValue(T* memory)
{
    if (memory)
        new (memory) T();
}

// Copy form of the same, with the source first and the raw storage last. T's own copy constructor
// decides what is shared and what is duplicated.
template <class T> void ConstructValueCopy(const T& other, T* memory)
{
    if (memory)
        new (memory) T(other);
}

// Ends the object's life but frees no storage, which stays with the engine. The pointer must name
// a constructed T.
template <class T> void DestructValue(T* value)
{
    value->~T();
}

// The parameter order follows from asCALL_CDECL_OBJLAST: the two script arguments as declared,
// then the storage. A script that gives just the query text arrives here with String() as
// variables, the default written in the declaration.
void ConstructXPathQueryWithString(const String& query, const String& variables, XPathQuery* memory)
{
    if (memory)
        new (memory) XPathQuery(query, variables);
}

// A free function because the native call takes a second argument that the script declaration has
// no place for; it is null here. A script that holds an XPathQuery, on which it can call
// SetVariable, uses SelectSinglePrepared instead.
XMLElement XMLElementSelectSingle(const String& query, const XMLElement* element)
{
    return element->SelectSingle(query, nullptr);
}

XPathResultSet XMLElementSelect(const String& query, const XMLElement* element)
{
    return element->Select(query, nullptr);
}

/// The first argument names nothing: the reference is the element's "value" attribute.
bool XMLElementSetResourceRef(const String&, const ResourceRef& value, XMLElement* element)
{
    return element->SetResourceRef(value);
}

// The name is dropped here too. SetResourceRefList("a", x) and SetResourceRefList("b", y) both
// reach the native call with nothing but the list, so two names do not give two separate entries;
// the getter takes no name either.
bool XMLElementSetResourceRefList(const String&, const ResourceRefList& value, XMLElement* element)
{
    return element->SetResourceRefList(value);
}

/// A null array writes nothing: false.
bool XMLElementSetVariantVector(CScriptArray* array, XMLElement* element)
{
    if (!array)
        return false;
    // The native setter takes an engine VariantVector, not a script array, so the elements go
    // through a local vector that lives until the call returns. The array handle is declared with
    // @+, which leaves its reference to the engine: nothing is released here.
    VariantVector values;
    ArrayToVariantVector(array, values);
    return element->SetVariantVector(values);
}

// The declaration returns a plain @, not @+, so the engine adopts the reference that comes with
// the array and adds none. Returning an array that something else still owns would cost that owner
// its reference.
CScriptArray* XMLElementGetVariantVector(const XMLElement* element)
{
    return VectorToArray(element->GetVariantVector(), "Array<Variant>");
}

CScriptArray* XMLElementGetAttributeNames(const XMLElement* element)
{
    return VectorToArray(element->GetAttributeNames(), "Array<String>");
}

XMLElement XPathResultSetAt(unsigned index, const XPathResultSet* set)
{
    return (*set)[index];
}

// Setter behind the script property query. An assignment carries one value, so the other arguments
// of SetQuery are fixed here, the last one to true, as in the default of the SetQuery declaration.
// The bool result is dropped; a script that must know it calls SetQuery.
void XPathQuerySetQueryText(const String& query, XPathQuery* xpathQuery)
{
    xpathQuery->SetQuery(query, String::EMPTY, true);
}

/// Scripts get a copy: the declaration returns the text by value.
String XPathQueryGetQuery(const XPathQuery* query)
{
    return query->GetQuery();
}

// A null file handle gives false before Save is reached: && stops at its left side, so a null
// pointer is not dereferenced. Otherwise the result is Save's own.
bool XMLFileSave(File* file, const String& indentation, const XMLFile* xmlFile)
{
    return file && xmlFile->Save(*file, indentation);
}

// Getter behind the property root. An accessor without an index takes no argument, while GetRoot
// needs a name, and a C++ default argument is lost once a function is called through its address.
XMLElement XMLFileGetRootDefault(XMLFile* file)
{
    return file->GetRoot(String::EMPTY);
}

// Fills in the already registered type XMLElement: lifetime first, then editing, reading and the
// get_ and set_ accessors that scripts use as properties. AngelScript parses each declaration at
// registration, so the types named there must be known by now, among them XPathQuery,
// XPathResultSet and XMLFile.
void RegisterXMLElementMembers(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("XMLElement", asBEHAVE_CONSTRUCT, "void f()",
                                    asFUNCTION(ConstructValue<XMLElement>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("XMLElement", asBEHAVE_CONSTRUCT, "void f(const XMLElement&in)",
                                    asFUNCTION(ConstructValueCopy<XMLElement>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("XMLElement", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructValue<XMLElement>),
                                    asCALL_CDECL_OBJLAST);
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("XMLElement", declaration, function, callConvention);
    };
    // OBJLAST goes with the free functions above (asFUNCTION), THIS with native member functions
    // (asMETHOD, asMETHODPR). The convention tells the engine where the object pointer travels, so
    // the two must not be mixed.
    const asDWORD OBJLAST = asCALL_CDECL_OBJLAST;
    const asDWORD THIS = asCALL_THISCALL;
    using E = XMLElement;
    method("XMLElement& opAssign(const XMLElement&in)", asMETHODPR(E, operator=, (const E&), E&), THIS);
    // asMETHODPR spells out a signature to pick one overload, where a bare name would be
    // ambiguous. The script text must agree with that signature; the C++ compiler cannot compare
    // the two.
    method("XMLElement CreateChild(const String&in)", asMETHODPR(E, CreateChild, (const String&), E), THIS);
    method("bool RemoveChild(const XMLElement&in)", asMETHODPR(E, RemoveChild, (const E&), bool), THIS);
    method("bool RemoveChild(const String&in)", asMETHODPR(E, RemoveChild, (const String&), bool), THIS);
    // Default arguments have to stand in the script declaration, since the engine sees a function
    // address and no C++ defaults. RemoveChildren() in a script thus arrives as
    // RemoveChildren(String()).
    method("bool RemoveChildren(const String&in name = String())", asMETHODPR(E, RemoveChildren, (const String&), bool),
           THIS);
    method("bool RemoveAttribute(const String&in name = String())",
           asMETHODPR(E, RemoveAttribute, (const String&), bool), THIS);
    method("XMLElement SelectSingle(const String&in)", asFUNCTION(XMLElementSelectSingle), OBJLAST);
    method("XMLElement SelectSinglePrepared(const XPathQuery&in)", asMETHOD(E, SelectSinglePrepared), THIS);
    method("XPathResultSet Select(const String&in)", asFUNCTION(XMLElementSelect), OBJLAST);
    method("XPathResultSet SelectPrepared(const XPathQuery&in)", asMETHOD(E, SelectPrepared), THIS);
    method("bool SetValue(const String&in)", asMETHODPR(E, SetValue, (const String&), bool), THIS);
    method("bool SetAttribute(const String&in, const String&in)",
           asMETHODPR(E, SetAttribute, (const String&, const String&), bool), THIS);
    method("bool SetAttribute(const String&in)", asMETHODPR(E, SetAttribute, (const String&), bool), THIS);
    method("bool SetBool(const String&in, bool)", asMETHOD(E, SetBool), THIS);
    method("bool SetBoundingBox(const BoundingBox&in)", asMETHOD(E, SetBoundingBox), THIS);
    method("bool SetColor(const String&in, const Color&in)", asMETHOD(E, SetColor), THIS);
    method("bool SetFloat(const String&in, float)", asMETHOD(E, SetFloat), THIS);
    method("bool SetDouble(const String&in, double)", asMETHOD(E, SetDouble), THIS);
    method("bool SetInt(const String&in, int)", asMETHOD(E, SetInt), THIS);
    method("bool SetUInt(const String&in, uint)", asMETHOD(E, SetUInt), THIS);
    method("bool SetIntRect(const String&in, const IntRect&in)", asMETHOD(E, SetIntRect), THIS);
    method("bool SetIntVector2(const String&in, const IntVector2&in)", asMETHOD(E, SetIntVector2), THIS);
    method("bool SetQuaternion(const String&in, const Quaternion&in)", asMETHOD(E, SetQuaternion), THIS);
    method("bool SetVariant(const Variant&in)", asMETHOD(E, SetVariant), THIS);
    method("bool SetResourceRef(const String&in, const ResourceRef&in)", asFUNCTION(XMLElementSetResourceRef),
           OBJLAST);
    method("bool SetResourceRefList(const String&in, const ResourceRefList&in)",
           asFUNCTION(XMLElementSetResourceRefList), OBJLAST);
    method("bool SetVariantVector(Array<Variant>@+)", asFUNCTION(XMLElementSetVariantVector), OBJLAST);
    method("bool SetVariantMap(const VariantMap&in)", asMETHOD(E, SetVariantMap), THIS);
    method("bool SetVector2(const String&in, const Vector2&in)", asMETHOD(E, SetVector2), THIS);
    method("bool SetVector3(const String&in, const Vector3&in)", asMETHOD(E, SetVector3), THIS);
    method("bool SetVector4(const String&in, const Vector4&in)", asMETHOD(E, SetVector4), THIS);
    method("bool SetVectorVariant(const String&in, const Variant&in)", asMETHOD(E, SetVectorVariant), THIS);
    method("bool SetMatrix3(const String&in, const Matrix3&in)", asMETHOD(E, SetMatrix3), THIS);
    method("bool SetMatrix3x4(const String&in, const Matrix3x4&in)", asMETHOD(E, SetMatrix3x4), THIS);
    method("bool SetMatrix4(const String&in, const Matrix4&in)", asMETHOD(E, SetMatrix4), THIS);
    method("bool HasAttribute(const String&in) const", asMETHODPR(E, HasAttribute, (const String&) const, bool), THIS);
    method("String GetValue() const", asMETHOD(E, GetValue), THIS);
    method("String GetAttribute(const String&in arg0 = String()) const",
           asMETHODPR(E, GetAttribute, (const String&) const, String), THIS);
    method("String GetAttributeLower(const String&in) const",
           asMETHODPR(E, GetAttributeLower, (const String&) const, String), THIS);
    method("String GetAttributeUpper(const String&in) const",
           asMETHODPR(E, GetAttributeUpper, (const String&) const, String), THIS);
    method("Array<String>@ GetAttributeNames() const", asFUNCTION(XMLElementGetAttributeNames), OBJLAST);
    method("bool HasChild(const String&in) const", asMETHODPR(E, HasChild, (const String&) const, bool), THIS);
    method("XMLElement GetChild(const String&in name = String()) const",
           asMETHODPR(E, GetChild, (const String&) const, E), THIS);
    method("XMLElement GetNext(const String&in name = String()) const",
           asMETHODPR(E, GetNext, (const String&) const, E), THIS);
    method("bool GetBool(const String&in) const", asMETHOD(E, GetBool), THIS);
    method("BoundingBox GetBoundingBox() const", asMETHOD(E, GetBoundingBox), THIS);
    method("Color GetColor(const String&in) const", asMETHOD(E, GetColor), THIS);
    method("float GetFloat(const String&in) const", asMETHOD(E, GetFloat), THIS);
    method("double GetDouble(const String&in) const", asMETHOD(E, GetDouble), THIS);
    method("uint GetUInt(const String&in) const", asMETHOD(E, GetUInt), THIS);
    method("int GetInt(const String&in) const", asMETHOD(E, GetInt), THIS);
    method("IntRect GetIntRect(const String&in) const", asMETHOD(E, GetIntRect), THIS);
    method("IntVector2 GetIntVector2(const String&in) const", asMETHOD(E, GetIntVector2), THIS);
    method("Quaternion GetQuaternion(const String&in) const", asMETHOD(E, GetQuaternion), THIS);
    method("Variant GetVariant() const", asMETHODPR(E, GetVariant, () const, Variant), THIS);
    method("ResourceRef GetResourceRef() const", asMETHOD(E, GetResourceRef), THIS);
    method("ResourceRefList GetResourceRefList() const", asMETHOD(E, GetResourceRefList), THIS);
    method("Array<Variant>@ GetVariantVector() const", asFUNCTION(XMLElementGetVariantVector), OBJLAST);
    method("VariantMap GetVariantMap() const", asMETHODPR(E, GetVariantMap, () const, VariantMap), THIS);
    method("Vector2 GetVector2(const String&in) const", asMETHOD(E, GetVector2), THIS);
    method("Vector3 GetVector3(const String&in) const", asMETHOD(E, GetVector3), THIS);
    method("Vector4 GetVector4(const String&in) const", asMETHOD(E, GetVector4), THIS);
    method("Variant GetVectorVariant(const String&in) const", asMETHOD(E, GetVectorVariant), THIS);
    method("Matrix3 GetMatrix3(const String&in) const", asMETHOD(E, GetMatrix3), THIS);
    method("Matrix3x4 GetMatrix3x4(const String&in) const", asMETHOD(E, GetMatrix3x4), THIS);
    method("Matrix4 GetMatrix4(const String&in) const", asMETHOD(E, GetMatrix4), THIS);
    // The property value is SetValue and GetValue under another spelling: element.value = "x" runs
    // the same native code as element.SetValue("x").
    method("bool set_value(const String&in)", asMETHODPR(E, SetValue, (const String&), bool), THIS);
    method("String get_value() const", asMETHOD(E, GetValue), THIS);
    method("String get_name() const", asMETHOD(E, GetName), THIS);
    method("uint get_numAttributes() const", asMETHOD(E, GetNumAttributes), THIS);
    method("bool get_isNull() const", asMETHOD(E, IsNull), THIS);
    method("bool get_notNull() const", asMETHOD(E, NotNull), THIS);
    method("XMLElement get_parent() const", asMETHOD(E, GetParent), THIS);
    // With @+ the engine adds a reference for the script's handle to the returned file. With a
    // plain @ it would take over a reference instead, and the script's later release would be one
    // too many unless GetFile had added it.
    method("XMLFile@+ get_file() const", asMETHOD(E, GetFile), THIS);
    method("XMLElement get_nextResult() const", asMETHOD(E, NextResult), THIS);
}

// Elements leave the set by value, through opIndex or firstResult. The readers are declared
// without const, so a script can call them only on a set it holds as non-const.
void RegisterXPathResultSetMembers(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("XPathResultSet", asBEHAVE_CONSTRUCT, "void f()",
                                    asFUNCTION(ConstructValue<XPathResultSet>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("XPathResultSet", asBEHAVE_CONSTRUCT, "void f(const XPathResultSet&in)",
                                    asFUNCTION(ConstructValueCopy<XPathResultSet>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("XPathResultSet", asBEHAVE_DESTRUCT, "void f()",
                                    asFUNCTION(DestructValue<XPathResultSet>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("XPathResultSet", "XPathResultSet& opAssign(const XPathResultSet&in)",
                                 asMETHODPR(XPathResultSet, operator=, (const XPathResultSet&), XPathResultSet&),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("XPathResultSet", "XMLElement opIndex(uint index)", asFUNCTION(XPathResultSetAt),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("XPathResultSet", "XMLElement get_firstResult()",
                                 asMETHOD(XPathResultSet, FirstResult), asCALL_THISCALL);
    engine->RegisterObjectMethod("XPathResultSet", "uint get_size()", asMETHOD(XPathResultSet, Size), asCALL_THISCALL);
    engine->RegisterObjectMethod("XPathResultSet", "bool get_empty()", asMETHOD(XPathResultSet, Empty),
                                 asCALL_THISCALL);
}

// No copy constructor and no opAssign are registered for the query, so scripts construct one and
// pass it on rather than copy it.
void RegisterXPathQueryMembers(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("XPathQuery", asBEHAVE_CONSTRUCT, "void f()",
                                    asFUNCTION(ConstructValue<XPathQuery>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("XPathQuery", asBEHAVE_CONSTRUCT,
                                    "void f(const String&in, const String& arg1 = String())",
                                    asFUNCTION(ConstructXPathQueryWithString), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("XPathQuery", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructValue<XPathQuery>),
                                    asCALL_CDECL_OBJLAST);
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("XPathQuery", declaration, function, callConvention);
    };
    using Q = XPathQuery;
    const asDWORD THIS = asCALL_THISCALL;
    method("void Bind()", asMETHOD(Q, Bind), THIS);
    // The second argument's type chooses among the overloads: SetVariable("n", true) takes the
    // bool form, SetVariable("n", 2.0f) the float form and SetVariable("n", "a") the string form.
    method("bool SetVariable(const String&in, bool)", asMETHODPR(Q, SetVariable, (const String&, bool), bool), THIS);
    method("bool SetVariable(const String&in, float)", asMETHODPR(Q, SetVariable, (const String&, float), bool), THIS);
    method("bool SetVariable(const String&in, const String&in)",
           asMETHODPR(Q, SetVariable, (const String&, const String&), bool), THIS);
    method("bool SetVariable(const String&in, const XPathResultSet&in)",
           asMETHODPR(Q, SetVariable, (const String&, const XPathResultSet&), bool), THIS);
    // SetQuery("a") reaches the native method as SetQuery("a", String(), true).
    method("bool SetQuery(const String&, const String& arg1 = String(), bool arg2 = true)", asMETHOD(Q, SetQuery),
           THIS);
    method("void Clear()", asMETHOD(Q, Clear), THIS);
    // The element is passed by value, so these calls rely on the copy constructor and the class
    // flags registered for XMLElement.
    method("bool EvaluateToBool(XMLElement)", asMETHOD(Q, EvaluateToBool), THIS);
    method("float EvaluateToFloat(XMLElement)", asMETHOD(Q, EvaluateToFloat), THIS);
    method("String EvaluateToString(XMLElement)", asMETHOD(Q, EvaluateToString), THIS);
    method("XPathResultSet Evaluate(XMLElement)", asMETHOD(Q, Evaluate), THIS);
    method("void set_query(const String&)", asFUNCTION(XPathQuerySetQueryText), asCALL_CDECL_OBJLAST);
    method("String get_query() const", asFUNCTION(XPathQueryGetQuery), asCALL_CDECL_OBJLAST);
}

}

// The order matters: get_file of XMLElement names XMLFile, its Select methods name the two XPath
// types, and those name XMLElement in turn. So all four types are registered before the first
// member of a value type. RegisterXMLFile has to come later, as its methods return XMLElement.
void RegisterXMLElement(asIScriptEngine* engine)
{
    RegisterResource<XMLFile>(engine, "XMLFile");
    // sizeof tells the engine how much storage a value needs. CDAK states that the C++ class has a
    // constructor, destructor, assignment operator and copy constructor, which decides how it is
    // passed and returned by value in native calls; CD on XPathQuery states the first two.
    engine->RegisterObjectType("XMLElement", sizeof(XMLElement), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectType("XPathResultSet", sizeof(XPathResultSet), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectType("XPathQuery", sizeof(XPathQuery), asOBJ_VALUE | asOBJ_APP_CLASS_CD);
    RegisterXMLElementMembers(engine);
    RegisterXPathResultSetMembers(engine);
    RegisterXPathQueryMembers(engine);
}

// Second half of XMLFile: the type itself and XMLElement must already exist from
// RegisterXMLElement.
void RegisterXMLFile(asIScriptEngine* engine)
{
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("XMLFile", declaration, function, callConvention);
    };
    method("bool FromString(const String&in)", asMETHOD(XMLFile, FromString), asCALL_THISCALL);
    method("XMLElement CreateRoot(const String&in)", asMETHOD(XMLFile, CreateRoot), asCALL_THISCALL);
    method("XMLElement GetRoot(const String&in name = String())", asMETHOD(XMLFile, GetRoot), asCALL_THISCALL);
    method("bool Save(File@+, const String&in) const", asFUNCTION(XMLFileSave), asCALL_CDECL_OBJLAST);
    // C++ turns \t into a real tab before AngelScript reads the text, so the script default is a
    // string literal holding one tab character.
    method("String ToString(const String&in = String(\"\t\")) const", asMETHOD(XMLFile, ToString), asCALL_THISCALL);
    method("XMLElement get_root()", asFUNCTION(XMLFileGetRootDefault), asCALL_CDECL_OBJLAST);
    // The patch source is a file handle or an element by value; the parameter type in asMETHODPR
    // picks the native overload.
    method("void Patch(XMLFile@+)", asMETHODPR(XMLFile, Patch, (XMLFile*), void), asCALL_THISCALL);
    method("void Patch(XMLElement)", asMETHODPR(XMLFile, Patch, (XMLElement), void), asCALL_THISCALL);
}

}
