#include "Rudi3R/Resource/JSONText.h"

#include "Rudi3R/Container/CLocale.h"
#include "Rudi3R/Resource/TextEncoding.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Rudi3R
{

namespace
{

// Full precision so that every number reads back as the double that was written (the parser's fast path may be a
// unit in the last place off); encoding checked so that no string holds bytes that a JSON reader would refuse.
// The iterative parser keeps its own stack off the thread's.
const unsigned PARSE_FLAGS =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;

typedef rapidjson::PrettyWriter<rapidjson::StringBuffer> JSONWriter;

/// Text up to its NUL, as strings are stored and printed, is well-formed UTF-8. The parser lets a lone low
/// surrogate escape through and the writer copies string bytes as they are, so both sides check.
bool ValidText(const char* text)
{
    return IsValidUTF8(text, (unsigned)strlen(text));
}

/// True when no array or object in the text lies deeper than the limit. Brackets inside strings do not count.
bool NestingWithinLimit(const char* text, unsigned length)
{
    unsigned depth = 0;
    bool inString = false;
    for (unsigned i = 0; i < length; ++i)
    {
        char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > MAX_JSON_DEPTH)
                return false;
        }
        else if ((c == ']' || c == '}') && depth)
            --depth;
    }
    return true;
}

/// False when a string or name is not well-formed UTF-8.
bool ToJSONValue(JSONValue& target, const rapidjson::Value& source)
{
    switch (source.GetType())
    {
    case rapidjson::kNullType: target.SetType(JSON_NULL); break;
    case rapidjson::kFalseType: target = false; break;
    case rapidjson::kTrueType: target = true; break;

    case rapidjson::kStringType:
        if (!ValidText(source.GetString()))
            return false;
        target = source.GetString();
        break;

    case rapidjson::kNumberType:
        if (source.IsInt())
            target = source.GetInt();
        else if (source.IsUint())
            target = source.GetUint();
        else if (source.IsInt64())
            target = (double)source.GetInt64();
        else if (source.IsUint64())
            target = (double)source.GetUint64();
        else
            target = source.GetDouble();
        break;

    case rapidjson::kObjectType:
        // Find-or-append: a name given twice converts into its first member again.
        target.SetType(JSON_OBJECT);
        for (rapidjson::Value::ConstMemberIterator it = source.MemberBegin(); it != source.MemberEnd(); ++it)
        {
            if (!ValidText(it->name.GetString()) || !ToJSONValue(target[String(it->name.GetString())], it->value))
                return false;
        }
        break;

    case rapidjson::kArrayType:
        target.Resize(source.Size());
        for (rapidjson::SizeType i = 0; i < source.Size(); ++i)
        {
            if (!ToJSONValue(target[(unsigned)i], source[i]))
                return false;
        }
        break;
    }
    return true;
}

bool WriteValue(JSONWriter& writer, const JSONValue& value, unsigned depth, String& error)
{
    switch (value.GetValueType())
    {
    case JSON_NULL: return writer.Null();
    case JSON_BOOL: return writer.Bool(value.GetBool());

    case JSON_NUMBER:
        switch (value.GetNumberType())
        {
        case JSONNUM_INT: return writer.Int(value.GetInt());
        case JSONNUM_UINT: return writer.Uint(value.GetUInt());
        default:
        {
            String text = JSONNumberText(value.GetDouble());
            if (text.Empty())
            {
                error = "Number is not finite";
                return false;
            }
            return writer.RawValue(text.CString(), text.Length(), rapidjson::kNumberType);
        }
        }

    case JSON_STRING:
        if (!ValidText(value.GetString().CString()))
        {
            error = "String is not valid UTF-8";
            return false;
        }
        return writer.String(value.GetString().CString());

    case JSON_ARRAY:
    {
        if (depth >= MAX_JSON_DEPTH)
        {
            error = "Nesting deeper than " + String(MAX_JSON_DEPTH) + " levels";
            return false;
        }
        const JSONArray& items = value.GetArrayItems();
        writer.StartArray();
        for (unsigned i = 0; i < items.Size(); ++i)
        {
            if (!WriteValue(writer, items[i], depth + 1, error))
                return false;
        }
        return writer.EndArray();
    }

    case JSON_OBJECT:
    {
        if (depth >= MAX_JSON_DEPTH)
        {
            error = "Nesting deeper than " + String(MAX_JSON_DEPTH) + " levels";
            return false;
        }
        writer.StartObject();
        for (ConstJSONObjectIterator it = value.Begin(); it != value.End(); ++it)
        {
            if (!ValidText(it->first_.CString()))
            {
                error = "Member name is not valid UTF-8";
                return false;
            }
            writer.Key(it->first_.CString());
            if (!WriteValue(writer, it->second_, depth + 1, error))
                return false;
        }
        return writer.EndObject();
    }
    }
    return false;
}

}

namespace
{

String ShortestText(double value)
{
    char buffer[64];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    return String(buffer);
}

String ShortestText(float value)
{
    char buffer[64];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    return String(buffer);
}

double ReadBack(const char* text)
{
    return strtod_l(text, nullptr, CLocale());
}

}

String JSONNumberText(double value)
{
    if (!std::isfinite(value))
        return String::EMPTY;
    char general[64];
    FormatC(general, sizeof general, "%g", value);

    // A double that a float widens to exactly most likely came from a float (engine values mostly are): it is
    // written so that it reads back as that float, which keeps 0.1f as "0.1" instead of its 17-digit widening.
    float narrow = (float)value;
    if ((double)narrow == value)
    {
        if ((float)ReadBack(general) == narrow)
            return String(general);
        String text = ShortestText(narrow);
        if ((float)ReadBack(text.CString()) == narrow)
            return text;
    }
    if (ReadBack(general) == value)
        return String(general);
    return ShortestText(value);
}

bool ParseJSONText(const char* text, unsigned length, JSONValue& root, String& error)
{
    // The parser takes a NUL byte for the end of the text, which would let anything after one pass unread.
    if (length && memchr(text, 0, length))
    {
        error = "Text holds a NUL byte";
        return false;
    }
    if (!NestingWithinLimit(text, length))
    {
        error = "Nesting deeper than " + String(MAX_JSON_DEPTH) + " levels";
        return false;
    }

    rapidjson::Document document;
    document.Parse<PARSE_FLAGS>(text, length);
    if (document.HasParseError())
    {
        error = rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject() && !document.IsArray())
    {
        error = "Expect either an object or array at root";
        return false;
    }

    // Converted aside so that a refusal found on the way leaves the previous tree.
    JSONValue tree;
    if (!ToJSONValue(tree, document))
    {
        error = rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid);
        return false;
    }
    root.SetType(JSON_NULL);
    root.Swap(tree);
    return true;
}

bool PrintJSONText(const JSONValue& root, const String& indentation, String& out, String& error)
{
    char indentChar = indentation.Empty() ? ' ' : indentation[0];
    if (indentChar != ' ' && indentChar != '\t' && indentChar != '\n' && indentChar != '\r')
    {
        error = "Indentation must be blanks, tabs or line breaks";
        return false;
    }

    rapidjson::StringBuffer buffer;
    JSONWriter writer(buffer);
    writer.SetIndent(indentChar, indentation.Length());
    if (!WriteValue(writer, root, 0, error))
        return false;
    out = String(buffer.GetString(), (unsigned)buffer.GetSize());
    return true;
}

}
