// The script API dump: the registry of the script library walked in name order and written to the log as Doxygen
// pages or as a header for code completion, with the engine's event headers and attribute lists in front of the
// Doxygen form.
#include "Rudi3R/scripting/ScriptAPIDump.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"

#include <angelscript.h>

#include <cctype>
#include <cstring>

namespace Rudi3R
{

namespace
{

// Written in front of the C_HEADER form only. The defines give a C++ parser a meaning for
// AngelScript's primitive names and for null, so that the rows below them parse as declarations.
const char* const C_HEADER_PREAMBLE =
    "// Script API header intended to be 'force included' in IDE for AngelScript content assist / code completion\n\n"
    "#define int8 signed char\n"
    "#define int16 signed short\n"
    "#define int64 long\n"
    "#define uint8 unsigned char\n"
    "#define uint16 unsigned short\n"
    "#define uint64 unsigned long\n"
    "#define null 0\n";

/// The last parameter of a deprecated method: its default value begins with this.
const char* const DEPRECATION_MARK = "const String&in = \"deprecated:";

/// The table of contents of the Doxygen API page: (anchor, title).
const char* const TABLE_OF_CONTENTS[][2] = {
    {"ScriptAPI_ClassList", "Class list"},
    {"ScriptAPI_Classes", "Classes"},
    {"ScriptAPI_Enums", "Enumerations"},
    {"ScriptAPI_GlobalFunctions", "Global functions"},
    {"ScriptAPI_GlobalProperties", "Global properties"},
    {"ScriptAPI_GlobalConstants", "Global constants"},
};

/// Variant type names written with a small first letter in the attribute list, like the script's own types.
const char* const SCRIPT_PRIMITIVE_TYPE_NAMES[] = {"Int", "Bool", "Float"};

/// One event header found under the source tree.
struct HeaderFile
{
    /// Relative to the scanned folder.
    String fileName_;
    /// The file's name and extension with "Events2D" read as "2DEvents", which groups the 2D headers with the rest.
    String sectionName_;
};

/// A registered type or enumeration by name, with its index in the library's list.
struct NamedIndex
{
    // The sort key and the text printed as the heading, copied so that sorting leaves the engine's
    // list alone.
    String name_;
    // The position to hand back to GetObjectTypeByIndex or GetEnumByIndex, depending on which list
    // the entry came from. It holds as long as nothing is registered between gathering and
    // printing.
    unsigned index_;
};

// Orders by the section name alone, so the folder of a header plays no part. "Physics2DEvents.h"
// comes before "PhysicsEvents.h", since '2' is a smaller byte than 'E'.
bool CompareHeaderFiles(const HeaderFile& lhs, const HeaderFile& rhs)
{
    return strcmp(lhs.sectionName_.CString(), rhs.sectionName_.CString()) < 0;
}

bool CompareNamedIndices(const NamedIndex& lhs, const NamedIndex& rhs)
{
    // Entries with the same name fall back to the index, which makes the order total: two dumps of
    // the same registry list them alike.
    int order = strcmp(lhs.name_.CString(), rhs.name_.CString());
    return order < 0 || (order == 0 && lhs.index_ < rhs.index_);
}

// Sorts in place. The comparison must be a strict less-than, giving false for equal items, as the
// four passed to it here do.
template <class T, class U> void SortAll(Vector<T>& items, U compare)
{
    Sort(items.Begin(), items.End(), compare);
}

/// A declaration as the dump prints it: tabs (in default values) written as the two characters \t.
String DeclarationText(const asIScriptFunction* function)
{
    // The flags ask for the object name but neither the namespace nor parameter names. A method
    // reads "void Node::SetName(const String&in)"; DumpAPI needs the "Node::" part, and
    // DEPRECATION_MARK matches because no parameter name stands between the type and its " = ".
    String declaration = function->GetDeclaration(true, false, false);
    if (declaration.Contains('\t'))
        declaration.Replace("\t", "\\t");
    return declaration;
}

String TypeText(asIScriptEngine* engine, int typeId)
{
    // A type id the engine has no declaration for gives null, which becomes an empty text here.
    const char* declaration = engine->GetTypeDeclaration(typeId, false);
    return String(declaration ? declaration : "");
}

bool IsAccessorName(const String& name)
{
    return name.Contains("get_") || name.Contains("set_");
}

/// Where the element type of the "[]" at end begins: the identifier right before it, together with the template
/// arguments that end right before it (an array already converted, so arrays of arrays nest).
unsigned ArrayElementStart(const String& text, unsigned end)
{
    // For "Array<int>[]" the end is 10: the '>' at 9 leads back to the '<' at 5, then the
    // identifier leads back to 0. For "int[]" the template part is skipped and the result is 0 as
    // well.
    unsigned start = end;
    if (start > 0 && text[start - 1] == '>')
    {
        // The text is read backwards, so '>' opens a level and '<' closes one; the loop stops at
        // the '<' that matches the last '>'.
        unsigned depth = 0;
        while (start > 0)
        {
            char c = text[--start];
            if (c == '>')
                ++depth;
            else if (c == '<' && --depth == 0)
                break;
        }
        // Without a matching '<' there is no element type to name, and returning end makes it
        // empty.
        if (depth != 0)
            return end;
    }
    // Takes the template's name after the arguments were stepped over, or the plain type name when
    // there were none.
    while (start > 0 && isalnum((unsigned char)text[start - 1]))
        --start;
    return start;
}

/// Every "T[]" as "Array<T>", each on its own.
String ArraysAsTemplates(String text)
{
    // Takes the leftmost "[]" on each pass and writes none back, so the loop ends. "int[][]"
    // becomes "Array<int>[]" and then "Array<Array<int>>".
    for (unsigned end = text.Find("[]"); end != String::NPOS; end = text.Find("[]"))
    {
        unsigned start = ArrayElementStart(text, end);
        // The length covers the element type and the two bracket characters after it.
        text.Replace(start, end - start + 2, "Array<" + text.Substring(start, end - start) + ">");
    }
    return text;
}

// A linear search by exact name, so that the getter and the setter of one property meet in one
// entry. The returned reference points into the vector and holds until the next Push.
PropertyInfo& FindOrAddProperty(Vector<PropertyInfo>& propertyInfos, const String& propertyName)
{
    for (PropertyInfo& info : propertyInfos)
    {
        if (info.propertyName_ == propertyName)
            return info;
    }
    PropertyInfo info;
    info.propertyName_ = propertyName;
    propertyInfos.Push(info);
    return propertyInfos.Back();
}

/// An attribute name with "%" before every word Doxygen could take for a link.
String AttributeNameText(const String& name)
{
    // "Is Enabled" becomes "%Is %Enabled". Words of one character, such as the X of "Offset X",
    // and words that begin with a digit or a sign stay as they are.
    Vector<String> words = name.Split(' ');
    for (String& word : words)
    {
        if (word.Length() > 1 && IsAlpha((unsigned char)word[0]))
            word = "%" + word;
    }
    return String::Joined(words, " ");
}

String AttributeTypeText(VariantType type)
{
    String text = Variant::GetTypeName(type);
    // The whole name must match, so "Int" becomes "int" while "IntRect" keeps its capital.
    for (const char* name : SCRIPT_PRIMITIVE_TYPE_NAMES)
    {
        if (text == name)
            text[0] = (char)tolower((unsigned char)text[0]);
    }
    return text;
}

/// The title of an event section: the section name before its "Events.h".
String EventSectionTitle(const String& sectionName)
{
    // "Physics2DEvents.h" gives "Physics2D". DumpEvents passes only names that end in "Events.h",
    // so the search finds its mark.
    String title = sectionName.Substring(0, sectionName.Find("Events.h"));
    unsigned slash = title.FindLast('/');
    return slash == String::NPOS ? title : title.Substring(slash + 1);
}

/// The event and parameter lines of one header.
void DumpEventHeader(File& file)
{
    // Works on the text of the lines, with no preprocessing: an event or a parameter has to stand
    // on one line, with its macro, to be listed.
    while (!file.IsEof())
    {
        String line = file.ReadLine();
        // The macro must be the first thing on the line, which keeps out its own #define.
        if (line.StartsWith("RUDI3R_EVENT"))
        {
            Vector<String> pieces = line.Split(',');
            // One comma is expected: "RUDI3R_EVENT(E_UPDATE, Update)" splits into two pieces, and
            // the second, " Update)", loses its last character and its blanks to give "Update".
            if (pieces.Size() == 2)
            {
                const String& piece = pieces[1];
                // The length test keeps an empty piece from wrapping 0 - 1 round to a huge
                // unsigned length.
                Log::WriteRaw("\n### " + piece.Substring(0, piece.Length() ? piece.Length() - 1 : 0).Trimmed() + "\n");
            }
        }
        // Looked for anywhere in the line, since parameters are indented inside the event's
        // braces. "RUDI3R_PARAM(P_TIMESTEP, TimeStep); // float" is written as "- %TimeStep :
        // float".
        if (line.Contains("RUDI3R_PARAM"))
        {
            Vector<String> pieces = line.Split(',');
            // A further comma, also one inside the trailing comment, makes more than two pieces
            // and the line is passed over.
            if (pieces.Size() != 2)
                continue;
            const String& piece = pieces[1];
            String name = piece.Substring(0, piece.Find(')')).Trimmed();
            // The parameter's type is known only from the comment behind the macro; without one
            // the type stays empty and no row is written.
            unsigned comment = piece.Find("// ");
            String type = comment == String::NPOS ? String() : piece.Substring(comment + 3);
            if (!name.Empty() && !type.Empty())
                Log::WriteRaw("- %" + name + " : " + type + "\n");
        }
    }
}

}

void ExtractPropertyInfo(const String& functionName, const String& declaration, Vector<PropertyInfo>& propertyInfos)
{
    // Takes the four characters of "get_" or "set_" off the name, so both accessors of "position"
    // reach the same entry. Nothing is pushed to the list after this, so the reference stays good
    // to the end.
    PropertyInfo& info = FindOrAddProperty(propertyInfos, functionName.Substring(4));

    if (functionName.Contains("get_"))
    {
        info.hasGetter_ = true;
        // The return type is the first word, or the second after "const": "const Vector3&
        // Node::get_position() const" gives "Vector3&", and the reference mark goes below. The
        // type is assigned, not appended, so a getter overrides what a setter left.
        Vector<String> pieces = declaration.Split(' ');
        if (!pieces.Empty())
        {
            if (pieces[0] != "const")
                info.typeText_ = pieces[0];
            else if (pieces.Size() > 1)
                info.typeText_ = pieces[1];
        }
        // A getter with an empty parameter list reads a plain property; with a parameter, that
        // parameter is the index: "Node@ Node::get_children(uint) const" gives "Node@[]".
        if (!declaration.Contains("()"))
        {
            info.isIndexed_ = true;
            info.typeText_ += "[]";
        }
        info.typeText_.Replace("&", "");
    }

    if (functionName.Contains("set_"))
    {
        info.hasSetter_ = true;
        // A type taken from the getter stands; the setter then adds no more than its flag.
        if (!info.typeText_.Empty())
            return;
        // With two parameters the first is the index and the value follows the comma; with one,
        // the value follows the opening parenthesis.
        unsigned start = declaration.Find(',');
        if (start != String::NPOS)
            info.isIndexed_ = true;
        else
            start = declaration.Find('(');
        if (start == String::NPOS)
            return;
        // Steps over the comma or parenthesis found above, so the text up to ")" is the value
        // parameter.
        ++start;
        unsigned end = declaration.Find(')', start);
        if (end == String::NPOS)
            return;
        info.typeText_ = declaration.Substring(start, end - start);
        info.typeText_.Replace("const ", "");
        // "&in" has to go before the bare "&", or "String&in" would end as "Stringin". From "void
        // Node::set_name(const String&in)" the type left is "String".
        info.typeText_.Replace("&in", "");
        info.typeText_.Replace("&", "");
    }
}

String FormatAPIRow(DumpMode mode, const String& row, bool removeReference, const String& separator)
{
    String text = row;
    // Most rows hold none of the marks: each pass runs only where its first character occurs.
    if (text.Contains('&'))
    {
        // The order of these two matters for "&inout": the first makes it "&out" and the second
        // "&". The other way round, "&out" would be left in the row.
        text.Replace("&in", "&");
        text.Replace("&out", "&");
        if (removeReference)
            text.Replace("&", "");
    }

    switch (mode)
    {
    case DOXYGEN:
        return "- " + text + "\n";
    case C_HEADER:
        // Handle marks go before arrays are converted, because ArrayElementStart stops at '@':
        // "Node@[]" has to be "Node[]" by then to become "Array<Node>".
        if (text.Contains('@'))
            text.Replace("@", "");
        // The reference pass above has already shortened "?&in" and "?&out" to "?&", so one
        // replacement covers both.
        if (text.Contains('?'))
            text.Replace("?&", "void*");
        if (text.Contains('['))
            text = ArraysAsTemplates(text);
        return text + separator + "\n";
    // An unknown mode gives an empty text, which OutputAPIRow takes as nothing to write.
    default:
        return String();
    }
}

String ApplyDeprecation(DumpMode mode, const String& declaration)
{
    // The mark contains "&in", so this has to run on the declaration before FormatAPIRow shortens
    // the references.
    unsigned position = declaration.FindLast(DEPRECATION_MARK);
    if (position == String::NPOS)
        return declaration;
    // The parameter ends at the first ")" after its text, which may hold parentheses of its own.
    unsigned quote = declaration.Find('"', position + (unsigned)strlen(DEPRECATION_MARK));
    // The search for ")" starts at the closing quote of the default value, which steps over
    // parentheses within the message.
    unsigned close = quote == String::NPOS ? String::NPOS : declaration.Find(')', quote);
    if (close == String::NPOS)
        return declaration;

    String text = declaration;
    // Removes the parameter but keeps the ")". From "void Foo(int, const String&in = "deprecated:
    // x")" the mark is at 14 and "void Foo(int, )" is left.
    text.Erase(position, close - position);
    // The separator before the removed parameter starts two characters ahead of it, at 12 in that
    // example, and erasing it gives "void Foo(int)". A sole parameter has no such separator and
    // leaves "void Foo()".
    unsigned comma = text.Find(", ", position >= 2 ? position - 2 : 0);
    if (comma != String::NPOS)
        text.Erase(comma, 2);
    // In the header form the remark stands on its own line in front: FormatAPIRow appends the
    // separator to the row, and behind a "//" it would be part of the comment.
    return mode == C_HEADER ? "/* deprecated */\n" + text : text + " // deprecated";
}

bool ComparePropertyStrings(const String& lhs, const String& rhs)
{
    // Skipping the first word sorts by name rather than by type: "void Close()" comes before "bool
    // Open()" because " Close" is less than " Open". Both texts keep their space, which compares
    // equal.
    unsigned lhsSpace = lhs.Find(' ');
    unsigned rhsSpace = rhs.Find(' ');
    if (lhsSpace != String::NPOS && rhsSpace != String::NPOS)
        return strcmp(lhs.CString() + lhsSpace, rhs.CString() + rhsSpace) < 0;
    return strcmp(lhs.CString(), rhs.CString()) < 0;
}

bool ComparePropertyInfos(const PropertyInfo& lhs, const PropertyInfo& rhs)
{
    return strcmp(lhs.propertyName_.CString(), rhs.propertyName_.CString()) < 0;
}

void Script::OutputAPIRow(DumpMode mode, const String& row, bool removeReference, const String& separator)
{
    // The row is shaped by FormatAPIRow and written as it stands, with its own line feed.
    String text = FormatAPIRow(mode, row, removeReference, separator);
    if (!text.Empty())
        Log::WriteRaw(text, false);
}

void Script::DumpEvents(const String& sourceTree)
{
    // An empty source tree leaves the folder empty, and the event list is then left out without a
    // message.
    String folder = AddTrailingSlash(sourceTree);
    if (!folder.Empty())
        folder += "Source/Rudi3R/";
    // Scripts name the tree, so it is scanned and read only where the file system allows access: the scan refuses
    // a folder outside, and each header is checked again with its links followed before it is opened.
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (!fileSystem || folder.Empty())
        return;
    Vector<String> names;
    // The scan goes into subfolders and gives names relative to the folder, which is why the
    // folder is put in front again before a header is opened.
    fileSystem->ScanDir(names, folder, "*.h", SCAN_FILES, true);

    Vector<HeaderFile> headers;
    for (const String& name : names)
    {
        // The rename also decides what is listed: "PhysicsEvents2D.h" does not end in "Events.h",
        // but its section name "Physics2DEvents.h" does and passes the test below.
        HeaderFile header{name, GetFileNameAndExtension(name).Replaced("Events2D", "2DEvents")};
        if (header.sectionName_.EndsWith("Events.h"))
            headers.Push(header);
    }
    // Returning here keeps a page title without content out of the dump.
    if (headers.Empty())
        return;

    Log::WriteRaw("\n\\page EventList Event list\n", false);
    SortAll(headers, CompareHeaderFiles);
    for (const HeaderFile& header : headers)
    {
        String path = folder + header.fileName_;
        if (!fileSystem->CheckFileNameAccess(path))
            continue;
        SharedPtr<File> file(new File(context_));
        if (!file->Open(path, FILE_READ))
            continue;
        // Written after the file has opened, so a header that cannot be read leaves no empty
        // section behind.
        Log::WriteRaw("\n## %" + EventSectionTitle(header.sectionName_) + " events\n", false);
        DumpEventHeader(*file);
        file->Close();
    }
    Log::WriteRaw("\n", false);
}

void Script::DumpAttributes()
{
    Log::WriteRaw("\n\\page AttributeList Attribute list\n", false);
    // The registry is keyed by the hash of the type name, so its order says nothing to a reader;
    // the names are gathered and sorted, then hashed again to find their attributes.
    const HashMap<StringHash, Vector<AttributeInfo>>& registry = context_->GetAllAttributes();
    Vector<String> classNames;
    for (HashMap<StringHash, Vector<AttributeInfo>>::ConstIterator i = registry.Begin(); i != registry.End(); ++i)
        classNames.Push(context_->GetTypeName(i->first_));
    Sort(classNames.Begin(), classNames.End());

    for (const String& className : classNames)
    {
        // A class without a factory has no name to list it under.
        const Vector<AttributeInfo>* attributes = className.Empty() ? nullptr : context_->GetAttributes(StringHash(className));
        if (!attributes)
            continue;
        // Counted before the heading is written, so a class whose attributes are all marked
        // AM_NOEDIT does not appear.
        unsigned editable = 0;
        for (const AttributeInfo& attribute : *attributes)
            editable += (attribute.mode_ & AM_NOEDIT) ? 0 : 1;
        if (!editable)
            continue;
        Log::WriteRaw("\n### " + className + "\n", false);
        for (const AttributeInfo& attribute : *attributes)
        {
            if (attribute.mode_ & AM_NOEDIT)
                continue;
            Log::WriteRaw("- " + AttributeNameText(attribute.name_) + " : " + AttributeTypeText(attribute.type_) + "\n",
                          false);
        }
    }
    Log::WriteRaw("\n", false);
}

// Gathers one kind of entry at a time from the script engine, sorts it and writes it before moving
// on: classes, enumerations, global functions, global properties, global constants. Global
// accessors are sorted out together with the functions but printed later, as properties.
void Script::DumpAPI(DumpMode mode, const String& sourceTree)
{
    // Tested before the first write, so a missing engine or another mode leaves the log untouched.
    if (!scriptEngine_ || (mode != DOXYGEN && mode != C_HEADER))
        return;
    const bool doxygen = mode == DOXYGEN;

    if (doxygen)
    {
        // Opens a namespace and one long comment that holds the whole Doxygen form; the last write
        // of this method closes both.
        Log::WriteRaw("namespace Rudi3R\n{\n\n/**\n", false);
        DumpEvents(sourceTree);
        DumpAttributes();
        Log::WriteRaw("\n\\page ScriptAPI Scripting API\n\n", false);
    }
    else
        Log::WriteRaw(C_HEADER_PREAMBLE, false);

    // Names are paired with their engine index, because sorting loses the position needed to fetch
    // the type again.
    Vector<NamedIndex> types;
    for (asUINT i = 0; i < scriptEngine_->GetObjectTypeCount(); ++i)
    {
        if (asITypeInfo* type = scriptEngine_->GetObjectTypeByIndex(i))
            types.Push({type->GetName(), i});
    }
    SortAll(types, CompareNamedIndices);

    if (doxygen)
    {
        // The anchors in the table must equal the names in the \section lines written further
        // down; changing one alone breaks the link.
        String contents = "\\section ScriptAPI_TableOfContents Table of contents\n";
        for (const auto& entry : TABLE_OF_CONTENTS)
            contents += String("\\ref ") + entry[0] + " \"" + entry[1] + "\"<br>\n";
        contents += "\n";
        Log::WriteRaw(contents, false);
        Log::WriteRaw("\\section ScriptAPI_ClassList Class list\n\n", false);
        // The link target "Class_" plus the name is the anchor written in front of that class
        // below.
        for (const NamedIndex& type : types)
            Log::WriteRaw("<a href=\"#Class_" + type.name_ + "\"><b>" + type.name_ + "</b></a>\n", false);
        Log::WriteRaw("\n\\section ScriptAPI_Classes Classes\n", false);
    }
    else
        Log::WriteRaw("\n// Classes\n", false);

    for (const NamedIndex& entry : types)
    {
        asITypeInfo* type = scriptEngine_->GetObjectTypeByIndex(entry.index_);
        const String& typeName = entry.name_;
        // The header form declares Array as a template, since FormatAPIRow writes arrays there as
        // "Array<T>".
        if (doxygen)
            Log::WriteRaw("<a name=\"Class_" + typeName + "\"></a>\n\n### " + typeName + "\n", false);
        else if (typeName == "Array")
            Log::WriteRaw("\ntemplate <class T> class " + typeName + "\n{\n", false);
        else
            Log::WriteRaw("\nclass " + typeName + "\n{\n", false);

        Vector<String> methods;
        Vector<PropertyInfo> properties;
        const String ownScope = typeName + "::";
        for (asUINT i = 0; i < type->GetMethodCount(); ++i)
        {
            asIScriptFunction* method = type->GetMethodByIndex(i, true);
            String name = method->GetName();
            String declaration = DeclarationText(method);
            // Accessors are folded into properties and do not appear among the methods.
            if (IsAccessorName(name))
                ExtractPropertyInfo(name, declaration, properties);
            else if (!declaration.Contains("::op"))
            {
                // The scope is cut after the "::op" test, which needs it to recognise operator
                // methods such as "Node::opAssign" and leave them out.
                declaration.Replace(ownScope, "");
                methods.Push(ApplyDeprecation(mode, declaration));
            }
        }
        for (asUINT i = 0; i < type->GetPropertyCount(); ++i)
        {
            const char* name = nullptr;
            int typeId = 0;
            type->GetProperty(i, &name, &typeId);
            PropertyInfo info;
            info.propertyName_ = name ? name : "";
            info.typeText_ = TypeText(scriptEngine_, typeId);
            // A plain member can be read and written, so both flags are set and it gets no remark.
            info.hasGetter_ = true;
            info.hasSetter_ = true;
            properties.Push(info);
        }
        SortAll(methods, ComparePropertyStrings);
        SortAll(properties, ComparePropertyInfos);

        if (!methods.Empty())
        {
            Log::WriteRaw(doxygen ? "\nMethods:\n\n" : "// Methods:\n", false);
            for (const String& method : methods)
                OutputAPIRow(mode, method, false, ";");
        }
        if (!properties.Empty())
        {
            Log::WriteRaw(doxygen ? "\nProperties:\n\n" : "\n// Properties:\n", false);
            for (const PropertyInfo& property : properties)
            {
                // An entry has at least one of the two flags, so a missing setter means read-only
                // and a missing getter write-only.
                String remark = !property.hasSetter_ ? "readonly" : !property.hasGetter_ ? "writeonly" : "";
                String prefix;
                if (!remark.Empty())
                {
                    if (doxygen)
                        remark = " // " + remark;
                    else
                    {
                        prefix = "/* " + remark + " */\n";
                        remark.Clear();
                    }
                }
                OutputAPIRow(mode, prefix + property.typeText_ + " " + property.propertyName_ + remark, false, ";");
            }
        }
        Log::WriteRaw(doxygen ? "\n" : "};\n", false);
    }

    Vector<String> globalFunctions;
    Vector<PropertyInfo> globalProperties;
    for (asUINT i = 0; i < scriptEngine_->GetGlobalFunctionCount(); ++i)
    {
        asIScriptFunction* function = scriptEngine_->GetGlobalFunctionByIndex(i);
        String name = function->GetName();
        String declaration = DeclarationText(function);
        // The same split as for class methods, but there is no scope to cut, as these functions
        // belong to no object.
        if (IsAccessorName(name))
            ExtractPropertyInfo(name, declaration, globalProperties);
        else
            globalFunctions.Push(declaration);
    }
    SortAll(globalFunctions, ComparePropertyStrings);
    SortAll(globalProperties, ComparePropertyInfos);

    Log::WriteRaw(doxygen ? "\\section ScriptAPI_Enums Enumerations\n" : "\n// Enumerations\n", false);
    Vector<NamedIndex> enums;
    for (asUINT i = 0; i < scriptEngine_->GetEnumCount(); ++i)
    {
        if (asITypeInfo* type = scriptEngine_->GetEnumByIndex(i))
            enums.Push({type->GetName(), i});
    }
    SortAll(enums, CompareNamedIndices);
    for (const NamedIndex& entry : enums)
    {
        asITypeInfo* type = scriptEngine_->GetEnumByIndex(entry.index_);
        Log::WriteRaw(doxygen ? "\n### " + entry.name_ + "\n\n" : "\nenum " + entry.name_ + "\n{\n", false);
        for (asUINT i = 0; i < type->GetEnumValueCount(); ++i)
        {
            int value = 0;
            // The call also delivers the number, but the dump lists just the names.
            const char* valueName = type->GetEnumValueByIndex(i, &value);
            OutputAPIRow(mode, valueName ? valueName : "", false, ",");
        }
        Log::WriteRaw(doxygen ? "\n" : "};\n", false);
    }

    Log::WriteRaw(doxygen ? "\\section ScriptAPI_GlobalFunctions Global functions\n" : "\n// Global functions\n", false);
    for (const String& function : globalFunctions)
        OutputAPIRow(mode, function, false, ";");

    Log::WriteRaw(doxygen ? "\\section ScriptAPI_GlobalProperties Global properties\n" : "\n// Global properties\n",
                  false);
    // References are dropped here, unlike in the class rows, and no remark tells whether an
    // accessor is missing.
    for (const PropertyInfo& property : globalProperties)
        OutputAPIRow(mode, property.typeText_ + " " + property.propertyName_, true, ";");

    Log::WriteRaw(doxygen ? "\\section ScriptAPI_GlobalConstants Global constants\n" : "\n// Global constants\n", false);
    Vector<String> globalVariables;
    for (asUINT i = 0; i < scriptEngine_->GetGlobalPropertyCount(); ++i)
    {
        const char* name = nullptr;
        int typeId = 0;
        // The null passed third is the namespace, which is not asked for.
        scriptEngine_->GetGlobalPropertyByIndex(i, &name, nullptr, &typeId);
        globalVariables.Push(TypeText(scriptEngine_, typeId) + " " + (name ? name : ""));
    }
    SortAll(globalVariables, ComparePropertyStrings);
    for (const String& variable : globalVariables)
        OutputAPIRow(mode, variable, true, ";");

    // Ends the comment and the namespace opened at the start of the Doxygen form.
    if (doxygen)
        Log::WriteRaw("*/\n\n}\n", false);
}

}
