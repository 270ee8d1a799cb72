#include "Rudi3R/Resource/JSONText.h"

#include "Rudi3R/Container/CLocale.h"
#include "Rudi3R/Resource/TextEncoding.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Rudi3R
{

namespace
{

// Numbers arrive as their text and are read here (the library's own full-precision reader is wrong for some inputs);
// encoding checked so that no string holds bytes that a JSON reader would refuse. The iterative parser keeps its
// own stack off the thread's.
const unsigned PARSE_FLAGS =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

/// The writer's output, straight into the text the caller gets. The writer reserves room before each string and
/// number and then puts its bytes unchecked; the text's length runs ahead of what was written until Finish.
class TextOutput
{
public:
    typedef char Ch;
    explicit TextOutput(String& text) : text_(text) {}
    void Put(char c)
    {
        Reserve(1);
        *cursor_++ = c;
    }
    void PutUnsafe(char c) { *cursor_++ = c; }
    void Reserve(size_t count)
    {
        if ((size_t)(end_ - cursor_) < count)
            Grow(count);
    }
    void Flush() {}
    /// Cuts the text to what was written.
    void Finish() { text_.Resize(Written()); }

private:
    unsigned Written() const { return cursor_ ? (unsigned)(cursor_ - text_.CString()) : 0; }
    void Grow(size_t count)
    {
        unsigned written = Written();
        // Twice what is written, within what a String can hold; a text that cannot fit fails in Resize as an
        // exhausted heap does.
        size_t room = (size_t)written * 2 + count + 256;
        if (room > String::NPOS - 2)
            room = String::NPOS - 2;
        if (room < (size_t)written + count)
            room = (size_t)written + count;
        text_.Resize(room > String::NPOS ? String::NPOS : (unsigned)room);
        cursor_ = &text_[0] + written;
        end_ = &text_[0] + text_.Length();
    }

    String& text_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
};

// The writer's hooks for a stream that reserves room (found by argument-dependent lookup, before its own templates).
inline void PutReserve(TextOutput& stream, size_t count)
{
    stream.Reserve(count);
}
inline void PutUnsafe(TextOutput& stream, char c)
{
    stream.PutUnsafe(c);
}
inline void PutN(TextOutput& stream, char c, size_t count)
{
    stream.Reserve(count);
    for (size_t i = 0; i < count; ++i)
        stream.PutUnsafe(c);
}

typedef rapidjson::PrettyWriter<TextOutput> JSONWriter;

/// Longest string or member name the writer can print: it reserves six bytes per byte of text, plus the quotes, in
/// 32 bits before putting the bytes unchecked, and a longer text would wrap that count.
const unsigned MAX_PRINTED_TEXT = (0xffffffffu - 2) / 6;

/// Room for the longest number text: a sign, 17 digits, a point, "e-308" and a terminator.
const unsigned NUMBER_CHARS = 32;

unsigned NumberChars(double value, bool fromFloat, char* buffer);

/// Text up to its NUL, as strings are stored and printed, must be well-formed UTF-8: the parser lets a lone low
/// surrogate escape through and the writer copies string bytes as they are, so both sides check. The parser has
/// checked the encoding of the text it read; what its escapes made is well-formed but for a lone surrogate, whose
/// encoding starts with the byte 0xED, so only a text holding that byte needs the full check.
bool ValidParsedText(const char* text, unsigned length)
{
    return !memchr(text, 0xed, length) || IsValidUTF8(text, length);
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
    // Correctly rounded and locale-free; a result beyond the range of doubles (an underflow to zero or an overflow to
    // infinity) is left to strtod, which gives it. The token is followed by a NUL in the parser's own stack.
    double value = 0.0;
    std::from_chars_result read = std::from_chars(text, text + length, value);
    if (read.ec != std::errc() || read.ptr != text + length)
        value = strtod_l(text, nullptr, CLocale());
    target = value;
}

/// Converts a value just read into a member or element that the text gave before (a repeated member name): objects
/// merge member by member, arrays element by element, anything else replaces. The source is left spent.
void ConvertInto(JSONValue& target, JSONValue& source)
{
    if (source.IsObject() && target.IsObject())
    {
        JSONObject& members = const_cast<JSONObject&>(source.GetObjectMembers());
        for (JSONObjectIterator it = members.Begin(); it != members.End(); ++it)
            ConvertInto(target[it->first_], it->second_);
    }
    else if (source.IsArray() && target.IsArray())
    {
        unsigned size = source.Size();
        target.Resize(size);
        for (unsigned i = 0; i < size; ++i)
            ConvertInto(target[i], source[i]);
    }
    else
        target.Swap(source);
}

/// The elements of the arrays being read, innermost array last. Values move in and out by exchange, and the stack
/// itself moves them by their bytes when it grows: a value owns its payload through a pointer and never points into
/// itself.
class ValueStack
{
public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ~ValueStack()
    {
        Truncate(0);
        ::operator delete(data_);
    }

    unsigned Size() const { return size_; }
    JSONValue& operator[](unsigned index) { return data_[index]; }
    /// A new null value on top; the reference holds until the next push.
    JSONValue& Push()
    {
        if (size_ == capacity_)
            Grow();
        return *new (data_ + size_++) JSONValue();
    }
    void Truncate(unsigned size)
    {
        while (size_ > size)
            data_[--size_].~JSONValue();
    }

private:
    void Grow()
    {
        unsigned capacity = capacity_ ? capacity_ * 2 : 64;
        JSONValue* data = static_cast<JSONValue*>(::operator new(sizeof(JSONValue) * (size_t)capacity));
        if (size_)
            memcpy(static_cast<void*>(data), static_cast<const void*>(data_), sizeof(JSONValue) * (size_t)size_);
        ::operator delete(data_);
        data_ = data;
        capacity_ = capacity;
    }

    JSONValue* data_ = nullptr;
    unsigned size_ = 0;
    unsigned capacity_ = 0;
};

/// Builds the tree from the parser's events in one pass. A value goes to the root, to a member found or appended
/// by name, or onto the value stack when it is an array element; an array takes its elements from the stack when
/// it closes, sized once (a grown array would copy its elements deeply). A repeated member name converts the later
/// value into the earlier one: an object merges into the earlier object, an array converts into the earlier array
/// element by element.
class TreeBuilder
{
public:
    explicit TreeBuilder(JSONValue& root) : root_(root) {}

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
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (!Scalar())
            return false;
        // Up to an escaped NUL, as strings are stored.
        unsigned stored = (unsigned)strlen(text);
        if (stored > length)
            stored = length;
        if (!ValidParsedText(text, stored))
            return Fail(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid));
        // Written straight into the value's own string (the tree being built is not const).
        JSONValue* slot = Slot();
        slot->SetType(JSON_STRING);
        const_cast<Rudi3R::String&>(slot->GetString()).Resize(0);
        const_cast<Rudi3R::String&>(slot->GetString()).Append(text, stored);
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        unsigned stored = (unsigned)strlen(text);
        if (stored > length)
            stored = length;
        if (!ValidParsedText(text, stored))
            return Fail(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid));
        pendingKey_.Resize(0);
        pendingKey_.Append(text, stored);
        return true;
    }
    bool StartObject()
    {
        if (!CanOpen())
            return false;
        JSONValue* slot = Slot();
        // An object given again under a repeated name keeps its members and takes the new ones.
        slot->SetType(JSON_OBJECT);
        frames_.Push({&const_cast<JSONObject&>(slot->GetObjectMembers()), nullptr, 0, 0});
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        frames_.Pop();
        return true;
    }
    bool StartArray()
    {
        if (!CanOpen())
            return false;
        Frame frame{nullptr, nullptr, 0, 0};
        if (frames_.Empty() || frames_.Back().members)
            frame.target = Slot();
        else
        {
            frame.stackIndex = values_.Size();
            values_.Push();
        }
        frame.first = values_.Size();
        frames_.Push(frame);
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        Frame frame = frames_.Back();
        frames_.Pop();
        JSONValue& array = frame.target ? *frame.target : values_[frame.stackIndex];
        unsigned count = values_.Size() - frame.first;
        if (array.IsArray() && array.Size())
        {
            // Given before under the same member name.
            array.Resize(count);
            for (unsigned i = 0; i < count; ++i)
                ConvertInto(array[i], values_[frame.first + i]);
        }
        else
        {
            array.Resize(count);
            for (unsigned i = 0; i < count; ++i)
                array[i].Swap(values_[frame.first + i]);
        }
        values_.Truncate(frame.first);
        return true;
    }

    /// True when the root was a bare value, which the parse refuses once the text has proved well-formed.
    bool scalarRoot_ = false;
    /// What a refusal of the builder's own was.
    Rudi3R::String error_;

private:
    /// An open object (its members) or an open array (where it lies: a member or the root, or a place on the value
    /// stack; and where its elements start on the stack).
    struct Frame
    {
        JSONObject* members;
        JSONValue* target;
        unsigned stackIndex;
        unsigned first;
    };

    bool Fail(const char* error)
    {
        error_ = error;
        return false;
    }

    /// A bare root is noted and built aside; the text is still parsed to the end.
    bool Scalar()
    {
        if (frames_.Empty())
        {
            if (scalarRoot_)
                return false;
            scalarRoot_ = true;
        }
        return true;
    }

    bool CanOpen()
    {
        if (frames_.Size() >= MAX_JSON_DEPTH)
            return Fail(("Nesting deeper than " + Rudi3R::String(MAX_JSON_DEPTH) + " levels").CString());
        if (frames_.Empty() && (opened_ || scalarRoot_))
            return false;
        opened_ = true;
        return true;
    }

    /// Where the next value goes.
    JSONValue* Slot()
    {
        if (frames_.Empty())
            return scalarRoot_ ? &scratch_ : &root_;
        JSONObject* members = frames_.Back().members;
        if (members)
            return &(*members)[pendingKey_];
        return &values_.Push();
    }

    JSONValue& root_;
    JSONValue scratch_;
    PODVector<Frame> frames_;
    ValueStack values_;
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
            char text[NUMBER_CHARS];
            unsigned length = NumberChars(value.GetDouble(), value.IsSetFromFloat(), text);
            if (!length)
            {
                error = "Number is not finite";
                return false;
            }
            return writer.RawValue(text, length, rapidjson::kNumberType);
        }
        }

    case JSON_STRING:
    {
        // Up to its first NUL, as strings are printed.
        const char* text = value.GetString().CString();
        unsigned length = (unsigned)strlen(text);
        if (!IsValidUTF8(text, length))
        {
            error = "String is not valid UTF-8";
            return false;
        }
        if (length > MAX_PRINTED_TEXT)
        {
            error = "String too long to print";
            return false;
        }
        return writer.String(text, length);
    }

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
            const char* name = it->first_.CString();
            unsigned length = (unsigned)strlen(name);
            if (!IsValidUTF8(name, length))
            {
                error = "Member name is not valid UTF-8";
                return false;
            }
            if (length > MAX_PRINTED_TEXT)
            {
                error = "Member name too long to print";
                return false;
            }
            writer.Key(name, length);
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

double ReadBack(const char* text, const char* end)
{
    double value = 0.0;
    std::from_chars(text, end, value);
    return value;
}

/// The significant digits of a number text as to_chars prints it: from the first non-zero digit to the last one,
/// before any exponent.
unsigned SignificantDigits(const char* text, const char* end)
{
    unsigned digits = 0;
    unsigned zeros = 0;
    for (const char* c = text; c < end && *c != 'e'; ++c)
    {
        if (*c == '0')
            zeros += digits ? 1 : 0;
        else if (*c >= '1' && *c <= '9')
        {
            digits += zeros + 1;
            zeros = 0;
        }
    }
    return digits;
}

/// Rewrites the shortest text of a normal double (or zero) that has at most six significant digits into printf's
/// "%g" form of the same number, in place, and returns its new end: the same digits in fixed form for decimal
/// exponents -4 to 5, else as d.ddde+XX, without trailing zeros. Either form of six digits fits NUMBER_CHARS.
char* GeneralFromShortest(char* text, char* end)
{
    char digits[24];
    unsigned count = 0;
    int exponent = 0;          // decimal exponent of the first significant digit
    bool negative = *text == '-';
    const char* p = text + (negative ? 1 : 0);
    const char* e = p;
    while (e < end && *e != 'e')
        ++e;
    // Mantissa digits and the position of the point within them.
    int pointAt = -1;          // index among all mantissa digits (leading zeros included) where the point sits
    int seen = 0;              // mantissa digits seen, leading zeros included
    int firstSignificant = -1; // index among mantissa digits of the first non-zero digit
    for (const char* c = p; c < e; ++c)
    {
        if (*c == '.')
        {
            pointAt = seen;
            continue;
        }
        if (*c != '0' && firstSignificant < 0)
            firstSignificant = seen;
        if (firstSignificant >= 0 && count < sizeof digits)
            digits[count++] = *c;
        ++seen;
    }
    if (pointAt < 0)
        pointAt = seen;
    if (firstSignificant < 0)
    {
        // Zero keeps its sign.
        char* out = text + (negative ? 1 : 0);
        *out++ = '0';
        return out;
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;
    int written = 0;
    if (e < end)
    {
        const char* c = e + 1;
        bool minus = *c == '-';
        ++c;
        for (; c < end; ++c)
            written = written * 10 + (*c - '0');
        if (minus)
            written = -written;
    }
    exponent = pointAt - firstSignificant - 1 + written;
    char* out = text + (negative ? 1 : 0);
    if (exponent < -4 || exponent >= 6)
    {
        *out++ = digits[0];
        if (count > 1)
        {
            *out++ = '.';
            for (unsigned i = 1; i < count; ++i)
                *out++ = digits[i];
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude >= 100)
            *out++ = (char)('0' + magnitude / 100);
        *out++ = (char)('0' + magnitude / 10 % 10);
        *out++ = (char)('0' + magnitude % 10);
        return out;
    }
    if (exponent < 0)
    {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i)
            *out++ = '0';
        for (unsigned i = 0; i < count; ++i)
            *out++ = digits[i];
        return out;
    }
    for (int i = 0; i <= exponent; ++i)
        *out++ = (unsigned)i < count ? digits[i] : '0';
    if (count > (unsigned)exponent + 1)
    {
        *out++ = '.';
        for (unsigned i = exponent + 1; i < count; ++i)
            *out++ = digits[i];
    }
    return out;
}

/// Writes the number text and returns its length; 0 (and nothing written) when the value is not finite.
unsigned NumberChars(double value, bool fromFloat, char* buffer)
{
    if (!std::isfinite(value))
        return 0;
    char* end = buffer + NUMBER_CHARS - 1;
    std::to_chars_result printed;
    if (fromFloat && (double)(float)value == value)
    {
        // A number assigned from a float only needs to read back as that float, which keeps 0.1f as "0.1" instead
        // of its 17-digit widening.
        float narrow = (float)value;
        printed = std::to_chars(buffer, end, value, std::chars_format::general, 6);
        if ((float)ReadBack(buffer, printed.ptr) != narrow)
            printed = std::to_chars(buffer, end, narrow);
    }
    else
    {
        // "%g" (six significant digits, in the C locale whatever the process locale) reads back exactly just when
        // the shortest exact text has at most six significant digits: then both are the same decimal, as the
        // six-digit grid is far coarser than the spacing of doubles. Otherwise the shortest text is printed.
        printed = std::to_chars(buffer, end, value);
        if (SignificantDigits(buffer, printed.ptr) <= 6)
        {
            // Below the normal range doubles are too sparse for that: "%g" shows six digits of the exact value.
            if (value == 0.0 || std::fabs(value) >= std::numeric_limits<double>::min())
                printed.ptr = GeneralFromShortest(buffer, printed.ptr);
            else
                printed = std::to_chars(buffer, end, value, std::chars_format::general, 6);
        }
    }
    *printed.ptr = '\0';
    return (unsigned)(printed.ptr - buffer);
}

}

String JSONNumberText(double value, bool fromFloat)
{
    char buffer[NUMBER_CHARS];
    unsigned length = NumberChars(value, fromFloat, buffer);
    return String(buffer, length);
}

bool ParseJSONText(const char* text, unsigned length, JSONValue& root, String& error)
{
    // The parser takes a NUL byte for the end of the text, which would let anything after one pass unread.
    if (length && memchr(text, 0, length))
    {
        error = "Text holds a NUL byte";
        return false;
    }
    // Built aside so that a refusal found on the way leaves the previous tree.
    JSONValue tree;
    TreeBuilder builder(tree);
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

    // Printed aside so that a refusal found on the way leaves out as it was.
    String text;
    TextOutput output(text);
    JSONWriter writer(output);
    writer.SetIndent(indentChar, indentation.Length());
    if (!WriteValue(writer, root, 0, error))
        return false;
    output.Finish();
    out.Swap(text);
    return true;
}

}
