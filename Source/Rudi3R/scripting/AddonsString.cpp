/*
 * Gives scripts the engine's String as a value type: plain functions that scripts call, and
 * RegisterString, which binds them to a script engine. Literals take a path of their own: the
 * engine asks StringPool for a shared String and hands it back through ReleaseStringConstant.
 * Numbers joined to strings are first turned into text by NumberText, then placed by the templates
 * AssignNumber, AddAssignNumber, AddNumber and AddNumberReverse, from which a macro list makes one
 * set of functions per number type. The same list fills NUMBER_OPERATORS, which RegisterString
 * walks at its end.
 */
#include "Rudi3R/scripting/Addons.h"

#include "Rudi3R/Container/CLocale.h"

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace Rudi3R
{

namespace
{

// Engine user data slot of the literal pool; the Script subsystem keeps slot 0 for itself.
const asPWORD STRING_POOL_USER_DATA = 1001;

// The value behind "const uint NPOS"; scripts only read it, the library wants a writable address.
unsigned npos = String::NPOS;

/// Literals of one engine: each distinct byte sequence (embedded zeros included, so keyed by std::string rather
/// than by String, whose equality stops at the first zero) lives once while byte code refers to it. The engine and
/// its modules may release their constants after the engine's user data is cleaned up, so the pool frees itself
/// only when both have happened.
class StringPool : public asIStringFactory
{
public:
    // Returns the pooled String for these bytes and counts one more user. The first request for
    // "abc" makes the object with refs 1, a second returns the same pointer with refs 2, so two
    // releases are needed before it goes.
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = pool_[std::string(data, length)];
        // operator[] has just inserted a blank Entry when the bytes are new, so a null str marks a
        // first request.
        if (!entry.str)
            entry.str = new String(data, length);
        ++entry.refs;
        return entry.str;
    }

    // Finds the literal again by its own bytes, drops one reference and destroys the String at
    // zero. A null pointer, or a String that is not the pooled object, gives asERROR and changes
    // nothing.
    int ReleaseStringConstant(const void* str) override
    {
        if (!str)
            return asERROR;
        // Decided under the lock but acted on after it: deleting the pool inside the inner block
        // would destroy mutex_ while the guard still has to unlock it.
        bool last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const String* text = static_cast<const String*>(str);
            auto it = pool_.find(std::string(text->CString(), text->Length()));
            // Equal bytes are not enough: a different String with the same text must not use up a
            // reference of the pooled one.
            if (it == pool_.end() || it->second.str != text)
                return asERROR;
            if (--it->second.refs == 0)
            {
                // text points at this same String, so it must not be read after the delete; the
                // erase works from the iterator, whose key is a separate std::string.
                delete it->second.str;
                pool_.erase(it);
            }
            last = engineGone_ && pool_.empty();
        }
        if (last)
            delete this;
        return asSUCCESS;
    }

    // Reads a literal back without touching its reference count. Each output is optional: with
    // data null the caller learns just the length, and can then pass a buffer of that many bytes,
    // since no terminating zero is added.
    int GetRawStringData(const void* str, char* data, asUINT* length) const override
    {
        if (!str)
            return asERROR;
        const String* text = static_cast<const String*>(str);
        if (length)
            *length = text->Length();
        if (data)
            memcpy(data, text->CString(), text->Length());
        return asSUCCESS;
    }

    // Marks the engine as gone and deletes the pool if no literal is left; otherwise the
    // ReleaseStringConstant call that empties the pool deletes it. Setting the flag and reading
    // the emptiness under one lock leaves the deletion to exactly one of the two.
    static void EngineCleanup(asIScriptEngine* engine)
    {
        StringPool* pool = static_cast<StringPool*>(engine->GetUserData(STRING_POOL_USER_DATA));
        if (!pool)
            return;
        bool empty;
        {
            std::lock_guard<std::mutex> lock(pool->mutex_);
            pool->engineGone_ = true;
            empty = pool->pool_.empty();
        }
        if (empty)
            delete pool;
    }

private:
    // One literal: the String handed out and the number of requests for it not yet released.
    struct Entry
    {
        // Owned by the pool and allocated on its own, so the address given to the engine stays the
        // same when the map rehashes.
        String* str = nullptr;
        unsigned refs = 0;
    };

    // Guards pool_ and engineGone_ together, as the decision to delete the pool depends on both.
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> pool_;
    bool engineGone_ = false;
};

// Number operators: the text of the value is built first, on the stack, then the destination is sized once. The
// texts are those of the String constructors: "%d", "%u", "%g", "%.15g", true/false.
struct NumberText
{
    // Decimal and the bool constructor write no terminating zero, so users must go by length.
    char text[64];
    unsigned length;

    explicit NumberText(unsigned value) { length = Decimal(value, false); }
    explicit NumberText(int value)
    {
        // Negating in unsigned arithmetic keeps the smallest int defined: -2147483648 becomes
        // 2147483648u, whereas -value would overflow.
        length = Decimal(value < 0 ? 0u - (unsigned)value : (unsigned)value, value < 0);
    }
    // The float is widened to double but printed with six significant digits: 0.1f gives "0.1",
    // where "%.15g" would show 0.100000001490116.
    explicit NumberText(float value) { length = Formatted("%g", (double)value); }
    explicit NumberText(double value) { length = Formatted("%.15g", value); }
    explicit NumberText(bool value)
    {
        length = value ? 4 : 5;
        memcpy(text, value ? "true" : "false", length);
    }

private:
    // Collects the digits lowest first in a scratch array, then copies them out reversed behind
    // the sign: 305 is collected as 5, 0, 3 and comes out as "305". Sixteen places suffice, as a
    // 32-bit unsigned has at most ten digits.
    unsigned Decimal(unsigned value, bool negative)
    {
        char digits[16];
        unsigned n = 0;
        // The test stands at the end so that 0 still yields one digit.
        do
        {
            digits[n++] = (char)('0' + value % 10);
            value /= 10;
        } while (value);
        unsigned out = 0;
        if (negative)
            text[out++] = '-';
        while (n)
            text[out++] = digits[--n];
        return out;
    }

    // The C locale's decimal point whatever the process locale is, as the String constructors print.
    unsigned Formatted(const char* format, double value)
    {
        int written = FormatC(text, sizeof text, format, value);
        // A negative result counts as empty text, and one that reports more than the buffer holds
        // is cut to 63 characters, which leaves out the terminating zero.
        return written < 0 ? 0 : written >= (int)sizeof text ? (unsigned)sizeof text - 1 : (unsigned)written;
    }
};

// Returns str itself, so script assignments can be chained. The value comes first and the string
// last to match the asCALL_CDECL_OBJLAST convention used in RegisterString.
template <class T> String& AssignNumber(T value, String& str)
{
    NumberText number(value);
    str.Resize(number.length);
    memcpy(&str[0], number.text, number.length);
    return str;
}

template <class T> String& AddAssignNumber(T value, String& str)
{
    NumberText number(value);
    return str.Append(number.text, number.length);
}

// Joins two byte runs by explicit length, so zeros inside either are copied too: "ab" and "12"
// give a result sized 4, with the second run copied to index 2. The length tests skip both the
// copy and the indexing for an empty run.
String Concat(const char* first, unsigned firstLength, const char* second, unsigned secondLength)
{
    String result;
    result.Resize(firstLength + secondLength);
    if (firstLength)
        memcpy(&result[0], first, firstLength);
    if (secondLength)
        memcpy(&result[firstLength], second, secondLength);
    return result;
}

template <class T> String AddNumber(T value, const String& str)
{
    NumberText number(value);
    return Concat(str.CString(), str.Length(), number.text, number.length);
}

// Puts the number in front: 5 and "px" give "5px", where AddNumber gives "px5". It serves opAdd_r,
// which the script engine uses when the string is the right operand.
template <class T> String AddNumberReverse(T value, const String& str)
{
    NumberText number(value);
    return Concat(number.text, number.length, str.CString(), str.Length());
}


}

// Wraps the templates in plain named functions, whose addresses asFUNCTION can take by name.
// scriptType is not used here; the list also carries it for the table macro further down.
#define RUDI3R_DEFINE_STRING_NUMBER_OPERATORS(type, Name, scriptType)                                                  \
    String& StringAssign##Name(type value, String& str) { return AssignNumber(value, str); }                           \
    String& StringAddAssign##Name(type value, String& str) { return AddAssignNumber(value, str); }                     \
    String StringAdd##Name(type value, const String& str) { return AddNumber(value, str); }                            \
    String StringAdd##Name##Reverse(type value, const String& str) { return AddNumberReverse(value, str); }
RUDI3R_STRING_NUMBER_TYPES(RUDI3R_DEFINE_STRING_NUMBER_OPERATORS)
#undef RUDI3R_DEFINE_STRING_NUMBER_OPERATORS

String StringFactory(asUINT length, const char* s)
{
    return String(s, length);
}

// The script engine supplies raw memory for the value, so the object is built in place;
// DestructString likewise ends the object without freeing that memory.
void ConstructString(String* ptr)
{
    new (ptr) String();
}

void ConstructStringCopy(const String& str, String* ptr)
{
    new (ptr) String(str);
}

void DestructString(String* ptr)
{
    ptr->~String();
}

void ConstructStringInt(int value, String* ptr) { new (ptr) String(value); }
void ConstructStringUInt(unsigned value, String* ptr) { new (ptr) String(value); }
void ConstructStringFloat(float value, String* ptr) { new (ptr) String(value); }
void ConstructStringDouble(double value, String* ptr) { new (ptr) String(value); }
void ConstructStringBool(bool value, String* ptr) { new (ptr) String(value); }

// Gives the address of one character, which the script engine treats as the returned reference, so
// scripts can write through it. An index equal to the length is already out of range; it sets the
// script exception and returns null.
char* StringCharAt(unsigned index, String& str)
{
    if (index >= str.Length())
    {
        SetScriptException("Index out of bounds");
        return nullptr;
    }
    return &str[index];
}

// Orders by bytes up to the first zero, with case counting, and reduces the sign of strcmp's
// result to -1, 0 or 1.
int StringCmp(const String& lhs, const String& rhs)
{
    int cmp = strcmp(lhs.CString(), rhs.CString());
    return cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
}

void StringResize(unsigned newLength, String& str)
{
    // Read before Resize, since it marks where the new characters begin: "ab" resized to 4 gets
    // spaces at indices 2 and 3. When the string shrinks the loop does not run.
    unsigned oldLength = str.Length();
    str.Resize(newLength);
    for (unsigned i = oldLength; i < newLength; ++i)
        str[i] = ' ';
}

void StringSetUTF8FromLatin1(const String& src, String& str)
{
    // The source may be the string itself.
    String copy(src);
    str.SetUTF8FromLatin1(copy.CString());
}

namespace
{

// One row of the operator table: the script spelling of a number type and the four functions that
// serve it.
struct NumberOperators
{
    const char* type;
    asSFuncPtr assign;
    asSFuncPtr addAssign;
    asSFuncPtr add;
    asSFuncPtr addReverse;
};

#define RUDI3R_NUMBER_OPERATORS(type, Name, scriptType)                                                               \
    {scriptType, asFUNCTION(StringAssign##Name), asFUNCTION(StringAddAssign##Name), asFUNCTION(StringAdd##Name),      \
        asFUNCTION(StringAdd##Name##Reverse)},

// Built from the same list as the functions above, so a type added to the list gets both its
// functions and its registration.
const NumberOperators NUMBER_OPERATORS[] = {RUDI3R_STRING_NUMBER_TYPES(RUDI3R_NUMBER_OPERATORS)};

#undef RUDI3R_NUMBER_OPERATORS

}

// Binds the type, its literal pool and its functions to one engine. RegisterObjectType has to come
// before the string factory, behaviours and methods, because their declarations name "String". A
// mismatch of traits is reported as a message and registration carries on.
void RegisterString(asIScriptEngine* engine)
{
    // The library passes a value type by the flags it is given; flags that differ from what the class has would
    // pass it the wrong way.
    if (asGetTypeTraits<String>() != asOBJ_APP_CLASS_CDAK)
        engine->WriteMessage("String", 0, 0, asMSGTYPE_ERROR, "The type's traits differ from its flags");
    engine->RegisterGlobalProperty("const uint NPOS", &npos);

    engine->RegisterObjectType("String", sizeof(String), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);

    // The user data slot lets EngineCleanup find the pool again, and RegisterStringFactory makes
    // it the source of literals, so both must be given the same object.
    StringPool* pool = new StringPool;
    engine->SetEngineUserDataCleanupCallback(StringPool::EngineCleanup, STRING_POOL_USER_DATA);
    engine->SetUserData(pool, STRING_POOL_USER_DATA);
    engine->RegisterStringFactory("String", pool);

    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructString),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f(const String&in)",
        asFUNCTION(ConstructStringCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("String", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructString),
        asCALL_CDECL_OBJLAST);

    // The signature in asMETHODPR picks one overload and has to agree with the script declaration
    // beside it: the engine cannot compare the two, and a mismatch would show up only when a
    // script makes the call.
    engine->RegisterObjectMethod("String", "String& opAssign(const String&in)",
        asMETHODPR(String, operator=, (const String&), String&), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String& opAddAssign(const String&in)",
        asMETHODPR(String, operator+=, (const String&), String&), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "bool opEquals(const String&in) const",
        asMETHODPR(String, operator==, (const String&) const, bool), asCALL_THISCALL);
    // Passed object first, so the script's left operand arrives as lhs; with the object last the
    // sign of each ordering would be reversed.
    engine->RegisterObjectMethod("String", "int opCmp(const String&in) const", asFUNCTION(StringCmp),
        asCALL_CDECL_OBJFIRST);
    engine->RegisterObjectMethod("String", "String opAdd(const String&in) const",
        asMETHODPR(String, operator+, (const String&) const, String), asCALL_THISCALL);
    // Both forms share StringCharAt; the declaration alone makes the second one read-only for
    // const strings.
    engine->RegisterObjectMethod("String", "uint8 &opIndex(uint)", asFUNCTION(StringCharAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("String", "const uint8 &opIndex(uint) const", asFUNCTION(StringCharAt),
        asCALL_CDECL_OBJLAST);

    // Scripts see characters as uint8 where the C++ side takes char; both are one byte wide.
    engine->RegisterObjectMethod("String", "void Replace(uint8, uint8, bool caseSensitive = true)",
        asMETHODPR(String, Replace, (char, char, bool), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "void Replace(const String&in, const String&in, bool caseSensitive = true)",
        asMETHODPR(String, Replace, (const String&, const String&, bool), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String Replaced(uint8, uint8, bool caseSensitive = true) const",
        asMETHODPR(String, Replaced, (char, char, bool) const, String), asCALL_THISCALL);
    engine->RegisterObjectMethod("String",
        "String Replaced(const String&in, const String&in, bool caseSensitive = true) const",
        asMETHODPR(String, Replaced, (const String&, const String&, bool) const, String), asCALL_THISCALL);
    // Bound to StringResize rather than String::Resize, so that scripts find spaces in the added
    // part.
    engine->RegisterObjectMethod("String", "void Resize(uint)", asFUNCTION(StringResize), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("String", "uint Find(const String&in, uint start = 0, bool caseSensitive = true) const",
        asMETHODPR(String, Find, (const String&, unsigned, bool) const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "uint Find(uint8, uint start = 0, bool caseSensitive = true) const",
        asMETHODPR(String, Find, (char, unsigned, bool) const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod("String",
        "uint FindLast(const String&in, uint start = 0xffffffff, bool caseSensitive = true) const",
        asMETHODPR(String, FindLast, (const String&, unsigned, bool) const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod("String",
        "uint FindLast(uint8, uint start = 0xffffffff, bool caseSensitive = true) const",
        asMETHODPR(String, FindLast, (char, unsigned, bool) const, unsigned), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "bool StartsWith(const String&in, bool caseSensitive = true) const",
        asMETHOD(String, StartsWith), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "bool EndsWith(const String&in, bool caseSensitive = true) const",
        asMETHOD(String, EndsWith), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String Substring(uint) const",
        asMETHODPR(String, Substring, (unsigned) const, String), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String Substring(uint, uint) const",
        asMETHODPR(String, Substring, (unsigned, unsigned) const, String), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String ToUpper() const", asMETHOD(String, ToUpper), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String ToLower() const", asMETHOD(String, ToLower), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String Trimmed() const", asMETHOD(String, Trimmed), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "void SetUTF8FromLatin1(const String& in)",
        asFUNCTION(StringSetUTF8FromLatin1), asCALL_CDECL_OBJLAST);
    // The get_ prefix lets scripts read this as a property, as with length and empty below.
    engine->RegisterObjectMethod("String", "uint get_utf8Length() const", asMETHOD(String, LengthUTF8),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "uint ByteOffsetUTF8(uint) const", asMETHOD(String, ByteOffsetUTF8),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "uint NextUTF8Char(uint&) const", asMETHOD(String, NextUTF8Char),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "uint AtUTF8(uint) const", asMETHOD(String, AtUTF8), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "void ReplaceUTF8(uint, uint)", asMETHOD(String, ReplaceUTF8),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "void AppendUTF8(uint)", asMETHOD(String, AppendUTF8), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String SubstringUTF8(uint) const",
        asMETHODPR(String, SubstringUTF8, (unsigned) const, String), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "String SubstringUTF8(uint, uint) const",
        asMETHODPR(String, SubstringUTF8, (unsigned, unsigned) const, String), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "uint get_length() const", asMETHOD(String, Length), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "bool get_empty() const", asMETHOD(String, Empty), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "int Compare(const String&in, bool caseSensitive = true) const",
        asMETHODPR(String, Compare, (const String&, bool) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "bool Contains(const String&in, bool caseSensitive = true) const",
        asMETHODPR(String, Contains, (const String&, bool) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "bool Contains(uint8, bool caseSensitive = true) const",
        asMETHODPR(String, Contains, (char, bool) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("String", "void Clear()", asMETHOD(String, Clear), asCALL_THISCALL);

    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f(int)", asFUNCTION(ConstructStringInt),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f(uint)", asFUNCTION(ConstructStringUInt),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f(float)", asFUNCTION(ConstructStringFloat),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f(double)",
        asFUNCTION(ConstructStringDouble), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("String", asBEHAVE_CONSTRUCT, "void f(bool)", asFUNCTION(ConstructStringBool),
        asCALL_CDECL_OBJLAST);

    // For a type spelled "int" a row yields "String& opAssign(int)", "String& opAddAssign(int)",
    // "String opAdd(int) const" and "String opAdd_r(int) const".
    for (const NumberOperators& ops : NUMBER_OPERATORS)
    {
        String type(ops.type);
        // The joined declaration is a temporary that lives until the call returns; the engine
        // parses it during the call.
        engine->RegisterObjectMethod("String", ("String& opAssign(" + type + ")").CString(),
            ops.assign, asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("String", ("String& opAddAssign(" + type + ")").CString(),
            ops.addAssign, asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("String", ("String opAdd(" + type + ") const").CString(), ops.add,
            asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("String", ("String opAdd_r(" + type + ") const").CString(),
            ops.addReverse, asCALL_CDECL_OBJLAST);
    }
}

}
