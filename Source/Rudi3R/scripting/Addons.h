#pragma once

// The script containers: "Array<T>" (CScriptArray), "Dictionary" with its "DictionaryValue" (CScriptDictionary,
// CScriptDictValue) and "String", which is the engine's own String.
//
// Thread: every object here is used on the thread that runs the scripts of its engine. Reference counts use the
// script library's atomic counters; the per-type comparison cache of arrays is built under its global lock, so
// arrays of one type may be created on two threads.
//
// Lifetime: arrays and dictionaries are reference counted and freed at their last Release. Instances that can hold
// references (handles, script objects, dictionaries) are also known to the script engine's garbage collector, so
// a cycle through them is freed by GarbageCollect().
//
// Errors: script-visible failures are set as an exception on the active script context with a fixed text
// ("Index out of bounds", "Too large array size", "Out of memory", "Invalid access to non-existing value", ...)
// and the operation changes nothing. Without an active context an operation only returns its neutral result.
// Nothing is thrown.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Str.h"

#include <angelscript.h>

#include <cstring>

namespace Rudi3R
{

/// Registers "Array<class T>" and makes it the default array type (T[]).
void RegisterArray(asIScriptEngine* engine);
/// Registers "String" as the engine String, the type of string literals, and "const uint NPOS".
void RegisterString(asIScriptEngine* engine);
/// Registers "DictionaryValue" and "Dictionary". Needs RegisterArray and RegisterString first.
void RegisterDictionary(asIScriptEngine* engine);

/// Sets the text as an exception on the active script context; nothing when no script is running.
void SetScriptException(const char* text);

/// The element buffer of an array: one block holding the counts and the slots inline.
struct SArrayBuffer
{
    asDWORD maxElements;
    asDWORD numElements;
    asBYTE data[1];
};

/// What an array type knows of its subtype's opCmp and opEquals, built once per type.
struct SArrayCache
{
    asIScriptFunction* cmpFunc;
    asIScriptFunction* eqFunc;
    int cmpFuncReturnCode;
    int eqFuncReturnCode;
};

/// The engine-side object behind every script "Array<T>". Slots hold primitives by value and objects and handles
/// by pointer, so the buffer moves bytewise.
class CScriptArray
{
public:
    /// The largest buffer, in bytes, an array may have (the slot bytes stay within 32 bits).
    static constexpr asDWORD MAX_BUFFER_BYTES = 4294967284u;
    /// The key of an array type's user data that holds its comparison cache.
    static constexpr asPWORD CACHE_USER_DATA = 1000;

    /// New arrays carry one reference for the caller; null when construction stopped (over the element limit,
    /// out of memory, an element that could not be created), whether or not a script is running.
    static CScriptArray* Create(asITypeInfo* arrayType);
    static CScriptArray* Create(asITypeInfo* arrayType, asUINT length);
    static CScriptArray* Create(asITypeInfo* arrayType, asUINT length, void* defaultValue);
    /// From an initialisation list buffer: a 32-bit count followed by the elements.
    static CScriptArray* Create(asITypeInfo* arrayType, void* listBuffer);

    /// Replaces the allocator of array objects, buffers and caches (the script library's by default).
    static void SetMemoryFunctions(asALLOCFUNC_t allocFunc, asFREEFUNC_t freeFunc);

    void AddRef() const;
    void Release() const;

    CScriptArray& operator=(const CScriptArray& other);
    bool operator==(const CScriptArray& other) const;

    asITypeInfo* GetArrayObjectType() const { return objType_; }
    int GetArrayTypeId() const { return objType_->GetTypeId(); }
    int GetElementTypeId() const { return subTypeId_; }

    asUINT GetSize() const { return buffer_ ? buffer_->numElements : 0; }
    asUINT GetCapacity() const { return buffer_ ? buffer_->maxElements : 0; }
    bool IsEmpty() const { return GetSize() == 0; }

    /// Address of the element: the value for primitives, the slot for handles, the object for object subtypes;
    /// null (and "Index out of bounds") at or past the end.
    void* At(asUINT index);
    const void* At(asUINT index) const;
    /// Stores a copy of the value (for handles the address of a handle).
    void SetValue(asUINT index, void* value);

    void Reserve(asUINT maxElements);
    void Resize(asUINT numElements);
    void InsertAt(asUINT index, void* value);
    void InsertLast(void* value)
    {
        // Appending a primitive into reserved room is the common case of building a list. The fields are read
        // once: the element store may alias anything.
        SArrayBuffer* buffer = buffer_;
        asUINT size = primitiveSize_;
        if (size && buffer)
        {
            asDWORD length = buffer->numElements;
            if (length < buffer->maxElements)
            {
                asBYTE* slot = buffer->data + (asPWORD)length * size;
                if (size == 4)
                    memcpy(slot, value, 4);
                else
                    memcpy(slot, value, size);
                buffer->numElements = length + 1;
                return;
            }
        }
        InsertLastGrowing(value);
    }
    void RemoveAt(asUINT index);
    void RemoveLast();

    void SortAsc();
    void SortAsc(asUINT startAt, asUINT count);
    void SortDesc();
    void SortDesc(asUINT startAt, asUINT count);
    void Sort(asUINT startAt, asUINT count, bool asc);
    void Reverse();

    int Find(void* value) const;
    int Find(asUINT startAt, void* value) const;
    int FindByRef(void* ref) const;
    int FindByRef(asUINT startAt, void* ref) const;

    bool Swap(CScriptArray& other);

    // Garbage collector behaviours.
    int GetRefCount();
    void SetFlag();
    bool GetFlag();
    void EnumReferences(asIScriptEngine* engine);
    void ReleaseAllHandles(asIScriptEngine* engine);

private:

    CScriptArray(asITypeInfo* arrayType);
    CScriptArray(const CScriptArray& other);
    virtual ~CScriptArray();

    static CScriptArray* Finish(CScriptArray* array);
    static void* AllocMem(size_t size);
    static void FreeMem(void* ptr);
    void InsertLastGrowing(void* value);
    bool InitBuffer(asUINT length);
    bool CheckMaxSize(asUINT numElements) const;
    SArrayBuffer* AllocBuffer(asUINT capacity) const;
    void Construct(SArrayBuffer* buffer, asUINT start, asUINT end);
    void Destruct(SArrayBuffer* buffer, asUINT start, asUINT end);
    void Resize(asINT64 delta, asUINT at);
    void Precache();
    SArrayCache* Cache() const;
    /// The exception of an operation the subtype's methods do not allow, naming the subtype.
    void RaiseMissingMethod(bool multiple, const char* multipleFormat, const char* missingFormat) const;
    void* SlotAt(asUINT index) const { return buffer_->data + (asPWORD)index * elementSize_; }
    bool Less(const void* a, const void* b, bool asc, asIScriptContext* ctx, SArrayCache* cache) const;
    bool Equals(const void* a, const void* b, asIScriptContext* ctx, SArrayCache* cache) const;
    bool IsObjectSubtype() const { return (subTypeId_ & asTYPEID_MASK_OBJECT) != 0; }
    bool IsHandleSubtype() const { return (subTypeId_ & asTYPEID_OBJHANDLE) != 0; }

    mutable int refCount_;
    mutable bool gcFlag_;
    asITypeInfo* objType_;
    SArrayBuffer* buffer_;
    asPWORD elementSize_;
    // The element limit for this element size.
    asUINT maxLength_;
    // The element size for primitive subtypes, 0 for objects and handles.
    asUINT primitiveSize_;
    int subTypeId_;
    // Set while construction is under way when an element or a buffer could not be had.
    bool failed_;
};

/// One value of a dictionary, or a script "DictionaryValue": the value and its script type id (0: empty).
/// Ownership: one reference to a handle's object, its own copy of an object stored by value. The engine that
/// stored an object is kept beside it, so the value can be released where no script is running.
class CScriptDictValue
{
public:
    CScriptDictValue() { m_valueInt = 0; }
    ~CScriptDictValue();

    void Set(asIScriptEngine* engine, void* value, int typeId);
    void Set(asIScriptEngine* engine, const asINT64& value);
    void Set(asIScriptEngine* engine, const double& value);
    /// Reads the value as the destination's type; false (destination untouched) when it cannot be read so.
    bool Get(asIScriptEngine* engine, void* value, int typeId) const;
    const void* GetAddressOfValue() const;
    int GetTypeId() const { return m_typeId; }
    /// The engine that stored the value; null while the value has never held one.
    asIScriptEngine* GetEngine() const { return m_engine; }
    void FreeValue(asIScriptEngine* engine);
    /// Tells the garbage collector of the object this value holds, if any.
    void EnumReferences(asIScriptEngine* engine);

private:
    friend class CScriptDictionary;

    /// Stores eight bytes of a primitive, then releases what was held.
    void SetBits(asIScriptEngine* engine, asINT64 bits, int typeId);
    /// Takes the new content, then releases the object held before.
    void Store(asIScriptEngine* engine, asINT64 bits, void* object, int typeId);

    union
    {
        asINT64 m_valueInt;
        double m_valueFlt;
        void* m_valueObj;
    };
    int m_typeId = 0;
    asIScriptEngine* m_engine = nullptr;
};

/// The engine-side object behind every script "Dictionary": values of any type under String keys, in the order
/// in which the keys were first inserted.
class CScriptDictionary
{
public:
    typedef HashMap<String, CScriptDictValue> DictMap;

    /// New dictionaries carry one reference for the caller; null when memory runs out.
    static CScriptDictionary* Create(asIScriptEngine* engine);
    /// From an initialisation list buffer of (String, type id, value) records; the engine is the running
    /// script's.
    static CScriptDictionary* Create(asBYTE* listBuffer);

    void AddRef() const;
    void Release() const;

    CScriptDictionary& operator=(const CScriptDictionary& other);

    void Set(const String& key, void* value, int typeId);
    void Set(const String& key, const asINT64& value);
    void Set(const String& key, const double& value);
    bool Get(const String& key, void* value, int typeId) const;
    bool Get(const String& key, asINT64& value) const;
    bool Get(const String& key, double& value) const;
    /// The stored type id, or -1 for an absent key.
    int GetTypeId(const String& key) const;
    bool Exists(const String& key) const;
    bool IsEmpty() const;
    asUINT GetSize() const;
    bool Delete(const String& key);
    void DeleteAll();
    /// A new "Array<String>" of the keys in iteration order, carrying one reference for the caller.
    CScriptArray* GetKeys() const;

    /// The entry's value, inserting an empty one for an absent key.
    CScriptDictValue* operator[](const String& key);
    /// The entry's value; null and "Invalid access to non-existing value" for an absent key.
    const CScriptDictValue* operator[](const String& key) const;

    DictMap::ConstIterator Begin() const { return dict_.Begin(); }
    DictMap::ConstIterator End() const { return dict_.End(); }

    // Garbage collector behaviours.
    int GetRefCount();
    void SetGCFlag();
    bool GetGCFlag();
    void EnumReferences(asIScriptEngine* engine);
    void ReleaseAllReferences(asIScriptEngine* engine);

private:
    explicit CScriptDictionary(asIScriptEngine* engine);
    /// Get for int64 and double destinations.
    bool GetNumber(const String& key, void* value, int typeId) const;
    CScriptDictionary(const CScriptDictionary&) = delete;
    virtual ~CScriptDictionary();

    asIScriptEngine* engine_;
    mutable int refCount_;
    mutable bool gcFlag_;
    DictMap dict_;
};

// String wrappers bound for scripts; each takes the string last except StringCmp.
String StringFactory(asUINT length, const char* s);
void ConstructString(String* ptr);
void ConstructStringCopy(const String& str, String* ptr);
void DestructString(String* ptr);
void ConstructStringInt(int value, String* ptr);
void ConstructStringUInt(unsigned value, String* ptr);
void ConstructStringFloat(float value, String* ptr);
void ConstructStringDouble(double value, String* ptr);
void ConstructStringBool(bool value, String* ptr);
char* StringCharAt(unsigned index, String& str);
int StringCmp(const String& lhs, const String& rhs);
void StringResize(unsigned newLength, String& str);
void StringSetUTF8FromLatin1(const String& src, String& str);
/// The number and bool types strings assign and concatenate, in their registration order: the C++ type, the
/// name part of the wrappers (StringAssignInt, StringAddAssignInt, StringAddInt, StringAddIntReverse, ...) and the
/// script type.
#define RUDI3R_STRING_NUMBER_TYPES(X)                                                                                  \
    X(int, Int, "int")                                                                                                 \
    X(unsigned, UInt, "uint")                                                                                          \
    X(float, Float, "float")                                                                                           \
    X(double, Double, "double")                                                                                        \
    X(bool, Bool, "bool")

/// Assignment and concatenation with numbers and bools, the text first built as String(value) builds it.
#define RUDI3R_DECLARE_STRING_NUMBER_OPERATORS(type, Name, scriptType)                                                 \
    String& StringAssign##Name(type value, String& str);                                                               \
    String& StringAddAssign##Name(type value, String& str);                                                            \
    String StringAdd##Name(type value, const String& str);                                                             \
    String StringAdd##Name##Reverse(type value, const String& str);
RUDI3R_STRING_NUMBER_TYPES(RUDI3R_DECLARE_STRING_NUMBER_OPERATORS)
#undef RUDI3R_DECLARE_STRING_NUMBER_OPERATORS

}
