#include "Rudi3R/Resource/JSONText.h"

#include "Rudi3R/Container/CLocale.h"
#include "Rudi3R/Resource/TextEncoding.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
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

// Numbers arrive as their text and are read here (the library's own full-precision reader is wrong for some inputs);
// encoding checked so that no string holds bytes that a JSON reader would refuse. The iterative parser keeps its
// own stack off the thread's.
const unsigned PARSE_FLAGS =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

typedef rapidjson::PrettyWriter<rapidjson::StringBuffer> JSONWriter;

/// Text up to its NUL, as strings are stored and printed, is well-formed UTF-8. The parser lets a lone low
/// surrogate escape through and the writer copies string bytes as they are, so both sides check.
bool ValidText(const char* text)
{
    return IsValidUTF8(text, (unsigned)strlen(text));
}

/// Reads a number token as the parser delivers it (grammar already checked). An integer that fits 32 bits keeps its
/// integer kind; every other number is the double nearest to its text. "-0" keeps its sign as a double.
void ReadNumber(JSONValue& target, const char* text, unsigned length)
{
    bool integral = length < 20 && !memchr(text, '.', length) && !memchr(text, 'e', length) &&
        !memchr(text, 'E', length);
    if (integral)
    {
        bool minus = text[0] == '-';
        unsigned long long magnitude = 0;
        for (unsigned i = minus ? 1 : 0; i < length; ++i)
            magnitude = magnitude * 10 + (unsigned)(text[i] - '0');
        if (minus && magnitude == 0)
        {
            target = -0.0;
            return;
        }
        if (minus && magnitude <= 2147483648ull)
        {
            target = (int)(-(long long)magnitude);
            return;
        }
        if (!minus && magnitude <= 2147483647ull)
        {
            target = (int)magnitude;
            return;
        }
        if (!minus && magnitude <= 4294967295ull)
        {
            target = (unsigned)magnitude;
            return;
        }
    }
    // The token is followed by a NUL in the parser's own stack.
    target = strtod_l(text, nullptr, CLocale());
}

/// The first of two passes: the length of every array in the order the arrays open, so that the second pass can size
/// each array once instead of growing it element by element (a grown array copies its elements deeply). It also
/// refuses nesting beyond MAX_JSON_DEPTH before anything is built.
class ArraySizer
{
public:
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Int(int) { return true; }
    bool Uint(unsigned) { return true; }
    bool Int64(int64_t) { return true; }
    bool Uint64(uint64_t) { return true; }
    bool Double(double) { return true; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
    bool String(const char*, rapidjson::SizeType, bool) { return true; }
    bool Key(const char*, rapidjson::SizeType, bool) { return true; }
    bool StartObject() { return Open(false); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType count)
    {
        sizes_[open_.Back()] = count;
        return Close();
    }

    /// Array lengths in opening order.
    PODVector<unsigned> sizes_;
    bool tooDeep_ = false;

private:
    bool Open(bool array)
    {
        if (depth_ >= MAX_JSON_DEPTH)
        {
            tooDeep_ = true;
            return false;
        }
        ++depth_;
        if (array)
        {
            open_.Push(sizes_.Size());
            sizes_.Push(0);
        }
        else
            open_.Push(~0u);
        return true;
    }
    bool Close()
    {
        --depth_;
        open_.Pop();
        return true;
    }

    unsigned depth_ = 0;
    /// Per open array or object: its index in sizes_ (objects have none).
    PODVector<unsigned> open_;
};

/// Builds the tree from the parser's events. Every value goes into a slot: the root first, then a member found or
/// appended by name, or the next element of an array. Each array is resized to its length when it opens and its
/// elements are converted into it in place, so an array given again under a repeated name is converted into the
/// earlier one element by element; a repeated object merges into the earlier one.
class TreeBuilder
{
public:
    TreeBuilder(JSONValue& root, const PODVector<unsigned>& sizes) : root_(root), sizes_(sizes) {}

    bool Null() { return Scalar() && (Slot()->SetType(JSON_NULL), true); }
    bool Bool(bool value) { return Scalar() && (*Slot() = value, true); }
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        if (!Scalar())
            return false;
        ReadNumber(*Slot(), text, length);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType, bool)
    {
        if (!Scalar())
            return false;
        if (!ValidText(text))
            return Fail(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid));
        *Slot() = text;
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (!ValidText(text))
            return Fail(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid));
        pendingKey_.Resize(0);
        pendingKey_.Append(text, (unsigned)strlen(text));
        (void)length;
        return true;
    }
    bool StartObject()
    {
        JSONValue* slot = Open();
        if (!slot)
            return false;
        slot->SetType(JSON_OBJECT);
        stack_.Push(slot);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        stack_.Pop();
        return true;
    }
    bool StartArray()
    {
        JSONValue* slot = Open();
        if (!slot || nextArray_ >= sizes_.Size())
            return false;
        slot->Resize(sizes_[nextArray_++]);
        stack_.Push(slot);
        nextElement_.Push(0);
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        stack_.Pop();
        nextElement_.Pop();
        return true;
    }

    /// True when the root was a bare value, which the parse refuses once the text has proved well-formed.
    bool scalarRoot_ = false;
    /// What a refusal of the builder's own was.
    Rudi3R::String error_;

private:
    bool Fail(const char* error)
    {
        error_ = error;
        return false;
    }

    /// A bare root is noted and built aside; the text is still parsed to the end.
    bool Scalar()
    {
        if (stack_.Empty())
        {
            if (scalarRoot_)
                return false;
            scalarRoot_ = true;
        }
        return true;
    }

    JSONValue* Open()
    {
        if (stack_.Empty() && (opened_ || scalarRoot_))
            return nullptr;
        opened_ = true;
        return Slot();
    }

    JSONValue* Slot()
    {
        if (stack_.Empty())
            return scalarRoot_ ? &scratch_ : &root_;
        JSONValue& parent = *stack_.Back();
        if (parent.IsObject())
            return &parent[pendingKey_];
        unsigned index = nextElement_.Back()++;
        return index < parent.Size() ? &parent[index] : nullptr;
    }

    JSONValue& root_;
    const PODVector<unsigned>& sizes_;
    unsigned nextArray_ = 0;
    JSONValue scratch_;
    /// The open arrays and objects, innermost last; elements stay in place because each array is sized on opening.
    PODVector<JSONValue*> stack_;
    /// Per open array, the index of its next element.
    PODVector<unsigned> nextElement_;
    Rudi3R::String pendingKey_;
    bool opened_ = false;
};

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
            String text = JSONNumberText(value.GetDouble(), value.IsSetFromFloat());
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
    double value = 0.0;
    std::from_chars(text, text + strlen(text), value);
    return value;
}

}

String JSONNumberText(double value, bool fromFloat)
{
    if (!std::isfinite(value))
        return String::EMPTY;
    // "%g" in the C locale, whatever the process locale.
    char general[64];
    std::to_chars_result printed =
        std::to_chars(general, general + sizeof general - 1, value, std::chars_format::general, 6);
    *printed.ptr = '\0';

    // A number assigned from a float only needs to read back as that float, which keeps 0.1f as "0.1" instead of
    // its 17-digit widening. Every other double reads back exactly.
    if (fromFloat && (double)(float)value == value)
    {
        float narrow = (float)value;
        if ((float)ReadBack(general) == narrow)
            return String(general);
        return ShortestText(narrow);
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
    // Sized first, then built aside so that a refusal found on the way leaves the previous tree.
    ArraySizer sizer;
    {
        rapidjson::Reader reader;
        rapidjson::MemoryStream stream(text, length);
        rapidjson::ParseResult result = reader.Parse<PARSE_FLAGS>(stream, sizer);
        if (!result)
        {
            error = sizer.tooDeep_ ? "Nesting deeper than " + String(MAX_JSON_DEPTH) + " levels"
                                   : String(rapidjson::GetParseError_En(result.Code()));
            return false;
        }
    }
    JSONValue tree;
    TreeBuilder builder(tree, sizer.sizes_);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text, length);
    rapidjson::ParseResult result = reader.Parse<PARSE_FLAGS>(stream, builder);
    if (!result)
    {
        error = builder.error_.Empty() ? String(rapidjson::GetParseError_En(result.Code())) : builder.error_;
        return false;
    }
    if (builder.scalarRoot_)
    {
        error = "Expect either an object or array at root";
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
