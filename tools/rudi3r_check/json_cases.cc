// JSON files and values for the oracle scripts:
//
//   rudi3r_check json-roundtrip IN OUT [INDENT]   load IN and save it to OUT (indentation "\t" unless given)
//   rudi3r_check json-types IN                    per value: its path, kind and number type, in document order
//   rudi3r_check json-variant-demo                variants of every type in their JSON forms, as one document
//   rudi3r_check json-variant-read IN             per member of the root: name, variant type and text form
//
// Failures print the engine's log line on standard error and exit with 1.
#include "json_cases.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Resource/JSONText.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace
{

// Drives the engine's JSON reader, JSON writer and variant conversion from the command line.
// JsonCases picks a command by its name and argument count. The commands that read a file go
// through Load, which turns its bytes into one JSONValue tree, and then save that tree, walk it or
// convert its members back to variants. The demo runs the other way, from variants built in the
// code to text on standard output. Texture2D has no behaviour of its own: VariantDemo registers a
// factory for it so that the context knows the type its resource references name.
class Texture2D : public Object
{
    RUDI3R_OBJECT(Texture2D, Object);

public:
    explicit Texture2D(Context* context) : Object(context) {}
};

// Appends to bytes, so the caller passes an empty string. An empty file gives no bytes and still
// returns true; false means the file could not be opened.
bool ReadWhole(const char* path, std::string& bytes)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return true;
}

bool Load(const char* path, JSONValue& root)
{
    std::string bytes;
    if (!ReadWhole(path, bytes))
    {
        fprintf(stderr, "ERROR: cannot read %s\n", path);
        return false;
    }
    String error;
    if (!ParseJSONText(bytes.data(), (unsigned)bytes.size(), root, error))
    {
        fprintf(stderr, "ERROR: Could not parse JSON data from %s (%s)\n", path, error.CString());
        return false;
    }
    return true;
}

// The whole tree is printed to memory before the file is opened. Opening with "wb" empties an
// existing file, so a tree that cannot be printed leaves the old contents in place.
bool Save(const JSONValue& root, const char* path, const String& indentation)
{
    String text;
    String error;
    if (!PrintJSONText(root, indentation, text, error))
    {
        fprintf(stderr, "ERROR: %s\n", error.CString());
        return false;
    }
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    bool written = fwrite(text.CString(), 1, text.Length(), file) == text.Length();
    // fclose stands first so that the file is closed after a short write too. Its result counts
    // because buffered bytes may reach the disk only then.
    return fclose(file) == 0 && written;
}

// Both tables are indexed by enumeration value, so their order must follow the enumerations. A
// number is named by its number type, which means "NUMBER" is never printed; it holds its place so
// that "STRING" and the names after it keep their indices.
const char* KindName(const JSONValue& value)
{
    static const char* kinds[] = {"NULL", "BOOL", "NUMBER", "STRING", "ARRAY", "OBJECT"};
    static const char* numbers[] = {"NONE", "INT", "UINT", "REAL"};
    return value.IsNumber() ? numbers[value.GetNumberType()] : kinds[value.GetValueType()];
}

// Prints a value before its children, so {"a":[true,"x"]} gives "/ OBJECT", "/a ARRAY", "/a/0
// BOOL" and "/a/1 STRING". The root's path stays empty and is shown as "/" just for printing;
// passing "/" down would make its children start with "//".
void PrintTypes(const JSONValue& value, const std::string& path)
{
    printf("%s %s\n", path.empty() ? "/" : path.c_str(), KindName(value));
    if (value.IsArray())
    {
        for (unsigned i = 0; i < value.Size(); ++i)
            PrintTypes(value[i], path + "/" + std::to_string(i));
    }
    else if (value.IsObject())
    {
        for (ConstJSONObjectIterator it = value.Begin(); it != value.End(); ++it)
            PrintTypes(it->second_, path + "/" + it->first_.CString());
    }
}

int VariantDemo()
{
    SharedPtr<Context> context(new Context());
    context->RegisterFactory<Texture2D>();

    // The keys are hashes, given here both as numbers and as text to be hashed. 4294967295 is the
    // largest 32-bit unsigned value, so it shows whether a key survives beyond the signed range.
    VariantMap map;
    map[StringHash(42u)] = true;
    map[StringHash("Speed")] = 2.5f;
    map[StringHash(4294967295u)] = "last";
    // Placed inside the "vector" entry below, so a resource reference is converted two containers
    // deep: vector, then map, then reference.
    VariantMap nested;
    nested[StringHash(1u)] = ResourceRef(StringHash("Texture2D"), "Textures/Nested.png");

    // Each name becomes a member of the root object, so the names must differ: a repeated one
    // would overwrite the earlier value.
    struct Entry
    {
        const char* name;
        Variant value;
    } entries[] = {
        {"none", Variant()},
        {"int", Variant(-7)},
        {"bool", Variant(true)},
        {"float", Variant(0.1f)},
        {"vector2", Variant(Vector2(1.5f, -2))},
        {"vector3", Variant(Vector3(1, 2, 3))},
        {"vector4", Variant(Vector4(1, 2, 3, 4))},
        {"quaternion", Variant(Quaternion(1, 0, 0, 0))},
        {"color", Variant(Color(1, 0.5f, 0.25f, 1))},
        {"string", Variant("text \"quoted\"")},
        {"buffer", Variant(PODVector<unsigned char>{0, 17, 255})},
        {"voidptr", Variant((void*)nullptr)},
        {"ref", Variant(ResourceRef(StringHash("Texture2D"), "Textures/Ramp.png"))},
        {"reflist", Variant(ResourceRefList(StringHash("Texture2D"), StringVector{"a.png", "", "b.png"}))},
        {"vector", Variant(VariantVector{Variant(1), Variant("two"), Variant(nested)})},
        {"map", Variant(map)},
        {"intrect", Variant(IntRect(1, 2, 3, 4))},
        {"intvector2", Variant(IntVector2(-5, 6))},
        {"ptr", Variant((RefCounted*)nullptr)},
        {"matrix3", Variant(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9))},
        {"matrix3x4", Variant(Matrix3x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12))},
        {"matrix4", Variant(Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16))},
        {"double", Variant(0.1)},
        {"strings", Variant(StringVector{"x", "", "z"})},
    };
    JSONValue root;
    for (const Entry& entry : entries)
        root[entry.name].SetVariant(entry.value, context);

    String text;
    String error;
    // Nothing has been written to standard output yet, so a failure here leaves it empty rather
    // than with half a document.
    if (!PrintJSONText(root, "\t", text, error))
    {
        fprintf(stderr, "ERROR: %s\n", error.CString());
        return 1;
    }
    fwrite(text.CString(), 1, text.Length(), stdout);
    return 0;
}

int VariantRead(const char* path)
{
    JSONValue root;
    if (!Load(path, root))
        return 1;
    for (ConstJSONObjectIterator it = root.Begin(); it != root.End(); ++it)
    {
        Variant value = it->second_.GetVariant();
        // The default text form. The branches below replace it for types made of several parts: a
        // map or a vector shows just its element count, so three elements print "3".
        String text = value.ToString();
        if (value.GetType() == VAR_RESOURCEREF)
            text = String(value.GetResourceRef().type_.Value()) + ";" + value.GetResourceRef().name_;
        else if (value.GetType() == VAR_VARIANTMAP || value.GetType() == VAR_VARIANTVECTOR)
            text = String(value.GetType() == VAR_VARIANTMAP ? value.GetVariantMap().Size() : value.GetVariantVector().Size());
        else if (value.GetType() == VAR_STRINGVECTOR)
            text.Join(value.GetStringVector(), ";");
        else if (value.GetType() == VAR_RESOURCEREFLIST)
        {
            // Each name follows its own semicolon, so empty names keep their place: type value 7
            // with "a.png", "" and "b.png" gives "7;a.png;;b.png".
            text = String(value.GetResourceRefList().type_.Value());
            for (const String& name : value.GetResourceRefList().names_)
                text += ";" + name;
        }
        printf("%s %s %s\n", it->first_.CString(), value.GetTypeName().CString(), text.CString());
    }
    return 0;
}

}

// argv[1] is read without a look at argc, so the caller must pass at least two arguments. argc
// counts the program name, which makes "json-types IN" three. A known command with the wrong
// number of arguments falls through to -1, just as an unknown one does.
int JsonCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "json-roundtrip" && (argc == 4 || argc == 5))
    {
        JSONValue root;
        if (!Load(argv[2], root))
            return 1;
        return Save(root, argv[3], argc == 5 ? String(argv[4]) : String("\t")) ? 0 : 1;
    }
    if (command == "json-types" && argc == 3)
    {
        JSONValue root;
        if (!Load(argv[2], root))
            return 1;
        PrintTypes(root, "");
        return 0;
    }
    if (command == "json-variant-demo" && argc == 2)
        return VariantDemo();
    if (command == "json-variant-read" && argc == 3)
        return VariantRead(argv[2]);
    return -1;
}
