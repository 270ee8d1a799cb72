// Script values as JSON: primitives as numbers, Strings as strings of their bytes, arrays as lists, dictionaries as
// objects in key order, script objects as objects of their properties (with "class"), the math value types as lists
// of their fields, null handles as null.

#include "runner.h"

#include "Rudi3R/scripting/Addons.h"

#include <cmath>
#include <cstring>

namespace script_runner
{

namespace
{

// Deep enough for any container a checker builds; a dictionary that holds itself ends here too.
const int MAX_DEPTH = 12;

// JSON has no literal for NaN or the infinities, so these come out as quoted strings and a reader
// must expect either kind. The callers choose the format: "%.9g" has enough digits to read a float
// back exactly, "%.17g" does the same for a double.
std::string Number(double value, const char* format)
{
    if (std::isnan(value))
        return "\"nan\"";
    if (std::isinf(value))
        return value > 0 ? "\"inf\"" : "\"-inf\"";
    // The longest "%.17g" text is 24 characters (sign, 17 digits, point, "e-308"), so 64 leaves
    // room to spare.
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Declared ahead because Object and Value call each other: containers print their elements through
// Value, and Value sends handles and objects back to Object.
std::string Value(asIScriptEngine* engine, const void* address, int typeId, int depth);

/// The math value types, printed as the list of their fields in memory order.
struct FieldListType
{
    const char* name;
    unsigned count;
    // Chooses how each four-byte field is read: as a float when true, as an int when false.
    bool floats;
};

const FieldListType FIELD_LIST_TYPES[] = {
    {"IntVector2", 2, false}, {"IntRect", 4, false}, {"Vector2", 2, true},
    {"Vector3", 3, true},     {"Vector4", 4, true},  {"Color", 4, true},
};

// Reads obj as a packed array of type.count four-byte fields, so the caller must have matched the
// type's size first. A Vector2 of 1 and 0.5 gives [1,0.5].
std::string FieldList(const FieldListType& type, const void* obj)
{
    std::string out = "[";
    for (unsigned i = 0; i < type.count; ++i)
    {
        out += i ? "," : "";
        out += type.floats ? Number(static_cast<const float*>(obj)[i], "%.9g")
                           : std::to_string(static_cast<const int*>(obj)[i]);
    }
    return out + "]";
}

// Prints the object at obj, which is the object itself and never a slot holding a handle; typeId
// comes without its handle bits. The type is told by name, and a type that no branch knows ends as
// its name in angle brackets.
std::string Object(asIScriptEngine* engine, const void* obj, int typeId, int depth)
{
    if (!obj)
        return "null";
    // Each container level adds one to depth, so an object at depth 12 is still printed and one at
    // 13 becomes "...". This is what ends the recursion for containers that reach themselves.
    if (depth > MAX_DEPTH)
        return "\"...\"";
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    if (!type)
        return "\"?\"";
    const char* name = type->GetName();
    if (strcmp(name, "String") == 0)
    {
        // The length is passed along so that a zero byte inside the string does not cut it short.
        const Rudi3R::String* s = static_cast<const Rudi3R::String*>(obj);
        return JsonString(std::string(s->CString(), s->Length()));
    }
    // The template flag keeps a script class that is merely called Array from being cast to
    // CScriptArray.
    if (strcmp(name, "Array") == 0 && (type->GetFlags() & asOBJ_TEMPLATE))
    {
        const Rudi3R::CScriptArray* array = static_cast<const Rudi3R::CScriptArray*>(obj);
        int elementTypeId = array->GetElementTypeId();
        std::string out = "[";
        for (asUINT n = 0; n < array->GetSize(); ++n)
        {
            out += n ? "," : "";
            const void* element = array->At(n);
            // At gives the object itself for objects by value, the slot for handles and primitives.
            if ((elementTypeId & asTYPEID_MASK_OBJECT) && !(elementTypeId & asTYPEID_OBJHANDLE))
                out += Object(engine, element, elementTypeId, depth + 1);
            else
                out += Value(engine, element, elementTypeId, depth + 1);
        }
        return out + "]";
    }
    if (strcmp(name, "Dictionary") == 0)
    {
        const Rudi3R::CScriptDictionary* dict = static_cast<const Rudi3R::CScriptDictionary*>(obj);
        std::string out = "{";
        bool first = true;
        for (auto it = dict->Begin(); it != dict->End(); ++it)
        {
            out += first ? "" : ",";
            first = false;
            out += JsonString(std::string(it->first_.CString(), it->first_.Length())) + ":";
            const Rudi3R::CScriptDictValue& value = it->second_;
            int valueTypeId = value.GetTypeId();
            if ((valueTypeId & asTYPEID_MASK_OBJECT) && !(valueTypeId & asTYPEID_OBJHANDLE))
                out += Object(engine, value.GetAddressOfValue(), valueTypeId, depth + 1);
            else
                out += Value(engine, value.GetAddressOfValue(), valueTypeId, depth + 1);
        }
        return out + "}";
    }
    // A DictionaryValue prints as the value it holds, with no wrapper in the JSON, though it still
    // costs one level of depth.
    if (strcmp(name, "DictionaryValue") == 0)
    {
        const Rudi3R::CScriptDictValue* value = static_cast<const Rudi3R::CScriptDictValue*>(obj);
        int valueTypeId = value->GetTypeId();
        if ((valueTypeId & asTYPEID_MASK_OBJECT) && !(valueTypeId & asTYPEID_OBJHANDLE))
            return Object(engine, value->GetAddressOfValue(), valueTypeId, depth + 1);
        return Value(engine, value->GetAddressOfValue(), valueTypeId, depth + 1);
    }
    if (typeId & asTYPEID_SCRIPTOBJECT)
    {
        asIScriptObject* so = static_cast<asIScriptObject*>(const_cast<void*>(obj));
        std::string out = "{\"class\":" + JsonString(so->GetObjectType()->GetName());
        for (asUINT n = 0; n < so->GetPropertyCount(); ++n)
        {
            int propTypeId = so->GetPropertyTypeId(n);
            const void* prop = so->GetAddressOfProperty(n);
            out += "," + JsonString(so->GetPropertyName(n)) + ":";
            if ((propTypeId & asTYPEID_MASK_OBJECT) && !(propTypeId & asTYPEID_OBJHANDLE))
            {
                // Reference-type members by value are kept as pointers.
                asITypeInfo* propType = engine->GetTypeInfoById(propTypeId);
                // Without this step Object would read the pointer's own bytes as the object. A
                // member that is null here prints as null.
                if (propType && (propType->GetFlags() & asOBJ_REF))
                    prop = *static_cast<void* const*>(prop);
                out += Object(engine, prop, propTypeId, depth + 1);
            }
            else
                out += Value(engine, prop, propTypeId, depth + 1);
        }
        return out + "}";
    }
    for (const FieldListType& fieldList : FIELD_LIST_TYPES)
    {
        // The size is checked as well as the name, since FieldList reads by the table alone:
        // Vector3 must be 3 * 4 = 12 bytes. A type of the same name but another size gets the
        // placeholder below.
        if (strcmp(name, fieldList.name) == 0 && type->GetSize() == fieldList.count * 4)
            return FieldList(fieldList, obj);
    }
    return JsonString(std::string("<") + name + ">");
}

// Prints the value stored at address. For a handle that is the slot with the pointer in it, for an
// object by value the object itself. The handle bit is tested first because a handle's type id
// carries object bits too.
std::string Value(asIScriptEngine* engine, const void* address, int typeId, int depth)
{
    if (!address)
        return "null";
    // Object looks the type up by its plain id, so both handle bits are cleared. Following a
    // handle leaves depth as it is; the containers count the levels.
    if (typeId & asTYPEID_OBJHANDLE)
        return Object(engine, *static_cast<void* const*>(address), typeId & ~(asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST), depth);
    if (typeId & asTYPEID_MASK_OBJECT)
        return Object(engine, address, typeId, depth);
    switch (typeId)
    {
    case asTYPEID_VOID: return "null";
    case asTYPEID_BOOL: return *static_cast<const bool*>(address) ? "true" : "false";
    case asTYPEID_INT8: return std::to_string(*static_cast<const asINT8*>(address));
    case asTYPEID_INT16: return std::to_string(*static_cast<const asINT16*>(address));
    case asTYPEID_INT32: return std::to_string(*static_cast<const int*>(address));
    case asTYPEID_INT64: return std::to_string(*static_cast<const asINT64*>(address));
    case asTYPEID_UINT8: return std::to_string(*static_cast<const asBYTE*>(address));
    case asTYPEID_UINT16: return std::to_string(*static_cast<const asWORD*>(address));
    case asTYPEID_UINT32: return std::to_string(*static_cast<const asDWORD*>(address));
    case asTYPEID_UINT64: return std::to_string(*static_cast<const asQWORD*>(address));
    case asTYPEID_FLOAT: return Number(*static_cast<const float*>(address), "%.9g");
    case asTYPEID_DOUBLE: return Number(*static_cast<const double*>(address), "%.17g");
    default: return std::to_string(*static_cast<const int*>(address)); // enumerations
    }
}

}

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    // The loop variable must be unsigned: as a signed char, 0xc3 would be negative and print as
    // ffffffc3 instead of 00c3.
    for (unsigned char c : bytes)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += (char)c;
        }
        else if (c >= 0x20 && c < 0x7f)
            out += (char)c;
        else
        {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
    }
    return out + "\"";
}

std::string ValueJson(asIScriptEngine* engine, const void* address, int typeId)
{
    return Value(engine, address, typeId, 0);
}

// Builds one object with the globals in the module's index order, each read in place through its
// address, so it shows their values at the moment of the call.
std::string GlobalsJson(asIScriptModule* module)
{
    asIScriptEngine* engine = module->GetEngine();
    std::string out = "{";
    for (asUINT n = 0; n < module->GetGlobalVarCount(); ++n)
    {
        const char* name = nullptr;
        int typeId = 0;
        module->GetGlobalVar(n, &name, nullptr, &typeId);
        out += n ? "," : "";
        out += JsonString(name ? name : "") + ":" + ValueJson(engine, module->GetAddressOfGlobalVar(n), typeId);
    }
    return out + "}";
}

}
