/*
 * Gives AngelScript code a string-keyed map, Dictionary, whose entries are DictionaryValue slots
 * holding nothing, a primitive, an object copy or a counted handle. Writes end in
 * CScriptDictValue::Store, which records value, type id and engine together and drops the previous
 * object last; reads go through Get, which checks or converts the type. Dictionaries are reference
 * counted and also tracked by the garbage collector, since handles can form cycles.
 * RegisterDictionary must run before scripts use these types, and it also leaves the type info
 * that Create needs to report new dictionaries to the collector.
 */
#include "Rudi3R/scripting/Addons.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Rudi3R
{

namespace
{

// Engine user data slot of the "Dictionary" type, which new dictionaries give to the garbage collector.
const asPWORD DICTIONARY_TYPE_USER_DATA = 1002;

// Yields null when no script context is active on this thread. The script-facing wrappers below
// then leave their target as it was, or return zero.
asIScriptEngine* ActiveEngine()
{
    asIScriptContext* ctx = asGetActiveContext();
    return ctx ? ctx->GetEngine() : nullptr;
}

// Doubles outside the int64 range (and NaN) have no truncation in C++; they read as the nearest end (NaN as 0).
asINT64 TruncateToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // The bound is 2^63, which a double holds exactly, whereas INT64_MAX does not fit a double. So
    // 2^63 itself must already be caught here, hence >= rather than >.
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    // Strictly less, because -2^63 is a valid int64 and can go through the cast. In range the cast
    // drops the fraction: 3.9 gives 3 and -3.9 gives -3.
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return (asINT64)value;
}

// The engine owns the memory of a value type, so the object is built in place and
// CScriptDictValue_Destruct ends it without freeing anything.
void CScriptDictValue_Construct(void* mem)
{
    new (mem) CScriptDictValue();
}

void CScriptDictValue_Destruct(CScriptDictValue* obj)
{
    obj->~CScriptDictValue();
}

// Serves both opAssign and opHndlAssign for the variable type: ref points at the argument and
// typeId tells Set whether that is a handle, an object or a primitive.
CScriptDictValue& CScriptDictValue_opAssign(void* ref, int typeId, CScriptDictValue* obj)
{
    if (asIScriptEngine* engine = ActiveEngine())
        obj->Set(engine, ref, typeId);
    return *obj;
}

// The library copies a value type without this bytewise (arrays of DictionaryValue, copies of script objects
// holding one), which would leave two owners of one reference.
CScriptDictValue& CScriptDictValue_opAssignValue(const CScriptDictValue& other, CScriptDictValue* obj)
{
    if (&other == obj)
        return *obj;
    // The source's engine is preferred so that a copy also works while no script runs. An empty
    // source may have no engine, and then the active one is needed to release what obj holds.
    asIScriptEngine* engine = other.GetEngine() ? other.GetEngine() : ActiveEngine();
    if (!engine)
        return *obj;
    // Copying goes through Set, so a handle gains a reference and an object is duplicated; the two
    // values never share one counted reference. Type id 0 means an empty source, which empties the
    // target too.
    if (other.GetTypeId())
        obj->Set(engine, const_cast<void*>(other.GetAddressOfValue()), other.GetTypeId());
    else
        obj->FreeValue(engine);
    return *obj;
}

CScriptDictValue& CScriptDictValue_opAssignDouble(double value, CScriptDictValue* obj)
{
    if (asIScriptEngine* engine = ActiveEngine())
        obj->Set(engine, value);
    return *obj;
}

CScriptDictValue& CScriptDictValue_opAssignInt64(asINT64 value, CScriptDictValue* obj)
{
    if (asIScriptEngine* engine = ActiveEngine())
        obj->Set(engine, value);
    return *obj;
}

// Does nothing visible on a failed conversion: the bool from Get is dropped and ref keeps what it
// held before the call.
void CScriptDictValue_opCast(void* ref, int typeId, CScriptDictValue* obj)
{
    if (asIScriptEngine* engine = ActiveEngine())
        obj->Get(engine, ref, typeId);
}

void CScriptDictValue_EnumReferences(asIScriptEngine* engine, CScriptDictValue* obj)
{
    obj->EnumReferences(engine);
}

void CScriptDictValue_ReleaseReferences(asIScriptEngine* engine, CScriptDictValue* obj)
{
    obj->FreeValue(engine);
}

// Converts through Get, so a stored double 2.7 gives 2. A value that is neither int64 nor double
// leaves the initial 0 in place.
asINT64 CScriptDictValue_opConvInt(CScriptDictValue* obj)
{
    asINT64 value = 0;
    if (asIScriptEngine* engine = ActiveEngine())
        obj->Get(engine, &value, asTYPEID_INT64);
    return value;
}

// Mirror of opConvInt: a stored int64 5 gives 5.0, and 0 comes back when Get refuses the stored
// type.
double CScriptDictValue_opConvDouble(CScriptDictValue* obj)
{
    double value = 0;
    if (asIScriptEngine* engine = ActiveEngine())
        obj->Get(engine, &value, asTYPEID_DOUBLE);
    return value;
}

void ScriptDictionaryFactory_Generic(asIScriptGeneric* gen)
{
    *static_cast<CScriptDictionary**>(gen->GetAddressOfReturnLocation()) = CScriptDictionary::Create(gen->GetEngine());
}

// Argument 0 of a list factory is the address of the initialization list buffer, which
// Create(asBYTE*) walks entry by entry.
void ScriptDictionaryListFactory_Generic(asIScriptGeneric* gen)
{
    asBYTE* buffer = static_cast<asBYTE*>(gen->GetArgAddress(0));
    *static_cast<CScriptDictionary**>(gen->GetAddressOfReturnLocation()) = CScriptDictionary::Create(buffer);
}

}

CScriptDictValue::~CScriptDictValue()
{
    // The engine that stored an object releases it, whether or not a script is running now.
    if (m_engine)
        FreeValue(m_engine);
}

// Storing type id 0 is how a value becomes empty. Calling it on an empty value is harmless, as
// there is then no old object to release.
void CScriptDictValue::FreeValue(asIScriptEngine* engine)
{
    Store(engine, 0, nullptr, 0);
}

// The one place where content changes hands. The caller passes an object whose reference this
// value now owns; either bits or object is used, depending on typeId. Type id and payload must
// change together, because the id decides how the payload is read and whether it is released.
void CScriptDictValue::Store(asIScriptEngine* engine, asINT64 bits, void* object, int typeId)
{
    int oldTypeId = m_typeId;
    // Saved before the payload is overwritten, since object and number members share their
    // storage. A null handle gives null here and needs no release.
    void* oldObject = (oldTypeId & asTYPEID_MASK_OBJECT) ? m_valueObj : nullptr;
    asIScriptEngine* oldEngine = m_engine ? m_engine : engine;
    m_typeId = typeId;
    if (typeId & asTYPEID_MASK_OBJECT)
        m_valueObj = object;
    else
        m_valueInt = bits;
    // An empty value keeps no engine, so the destructor has nothing to do for it.
    m_engine = typeId ? engine : nullptr;
    // Released last, with this value already holding its new content: the object's destructor may be script code
    // that reads or erases this very entry.
    if (oldObject)
        oldEngine->ReleaseScriptObject(oldObject, oldEngine->GetTypeInfoById(oldTypeId));
}

// Takes value in the form that GetAddressOfValue returns: the address of the handle for a handle,
// the object itself for an object, the address of the data for a primitive. It acquires its own
// reference or copy first and only then calls Store.
void CScriptDictValue::Set(asIScriptEngine* engine, void* value, int typeId)
{
    // The new value is taken before the old one is released: a handle stored over itself stays alive.
    asINT64 bits = 0;
    void* object = nullptr;
    if (typeId & asTYPEID_OBJHANDLE)
    {
        // A null handle is stored with its type id but without a reference, so the value counts as
        // typed, not as empty.
        object = *static_cast<void**>(value);
        if (object)
            engine->AddRefScriptObject(object, engine->GetTypeInfoById(typeId));
    }
    else if (typeId & asTYPEID_MASK_OBJECT)
    {
        object = engine->CreateScriptObjectCopy(value, engine->GetTypeInfoById(typeId));
        // If no copy can be made, the previous content stays untouched.
        if (!object)
            return;
    }
    else if (typeId)
        memcpy(&bits, value, engine->GetSizeOfPrimitiveType(typeId));
    Store(engine, bits, object, typeId);
}

// For primitives only: with an object type id, Store would record a null object and ignore the
// bits.
void CScriptDictValue::SetBits(asIScriptEngine* engine, asINT64 bits, int typeId)
{
    Store(engine, bits, nullptr, typeId);
}

void CScriptDictValue::Set(asIScriptEngine* engine, const asINT64& value)
{
    SetBits(engine, value, asTYPEID_INT64);
}

// The double's bit pattern is moved, not its numeric value. Store writes it through m_valueInt,
// and Get reads the same bytes back through m_valueFlt.
void CScriptDictValue::Set(asIScriptEngine* engine, const double& value)
{
    asINT64 bits;
    memcpy(&bits, &value, sizeof bits);
    SetBits(engine, bits, asTYPEID_DOUBLE);
}

// Returns false without writing to value when the stored type cannot serve the request. Handles
// may be cast to a related type, objects need the exact type id, and primitives need the exact
// type except for the int64 and double pair, which convert into each other. A stored bool, for
// example, is not readable as int64.
bool CScriptDictValue::Get(asIScriptEngine* engine, void* value, int typeId) const
{
    if (typeId & asTYPEID_OBJHANDLE)
    {
        // Both stored handles and stored objects can answer a request for a handle; primitives and
        // empty values cannot.
        if (!(m_typeId & asTYPEID_MASK_OBJECT))
            return false;
        if (!m_valueObj)
        {
            *static_cast<void**>(value) = nullptr;
            return true;
        }
        // RefCastObject adds a reference to the object it returns, and that reference passes to
        // the caller with the handle. The local variable keeps the caller's handle unwritten if
        // the call reports an error.
        void* cast = nullptr;
        if (engine->RefCastObject(m_valueObj, engine->GetTypeInfoById(m_typeId), engine->GetTypeInfoById(typeId),
                &cast) < 0)
            return false;
        *static_cast<void**>(value) = cast;
        return true;
    }
    if (typeId & asTYPEID_MASK_OBJECT)
    {
        // A stored handle fails here even for the same class, because the handle bit makes its
        // type id different. The null check keeps AssignScriptObject from reading a missing
        // source.
        if (m_typeId != typeId || !m_valueObj)
            return false;
        engine->AssignScriptObject(value, m_valueObj, engine->GetTypeInfoById(typeId));
        return true;
    }
    // The extra test on typeId stops an empty value from matching a request with type id 0.
    if (m_typeId == typeId && typeId)
    {
        memcpy(value, &m_valueInt, engine->GetSizeOfPrimitiveType(typeId));
        return true;
    }
    if (m_typeId == asTYPEID_INT64 && typeId == asTYPEID_DOUBLE)
    {
        *static_cast<double*>(value) = (double)m_valueInt;
        return true;
    }
    if (m_typeId == asTYPEID_DOUBLE && typeId == asTYPEID_INT64)
    {
        *static_cast<asINT64*>(value) = TruncateToInt64(m_valueFlt);
        return true;
    }
    return false;
}

// The result points into this value or at the object it owns, so it is valid only until the next
// store or release. Callers use it at once as the input of Set.
const void* CScriptDictValue::GetAddressOfValue() const
{
    if (m_typeId & asTYPEID_OBJHANDLE)
        return &m_valueObj;
    if (m_typeId & asTYPEID_MASK_OBJECT)
        return m_valueObj;
    return &m_valueInt;
}

// Tells the collector what this value keeps alive. Primitives, empty values and null handles hold
// nothing to report.
void CScriptDictValue::EnumReferences(asIScriptEngine* engine)
{
    if (!(m_typeId & asTYPEID_MASK_OBJECT) || !m_valueObj)
        return;
    asITypeInfo* type = engine->GetTypeInfoById(m_typeId);
    // An object of a value type is not itself tracked by the collector, so the references inside
    // it are reported instead. Handles and reference-type objects are reported directly.
    if (!(m_typeId & asTYPEID_OBJHANDLE) && (type->GetFlags() & asOBJ_VALUE))
        engine->ForwardGCEnumReferences(m_valueObj, type);
    else
        engine->GCEnumCallback(m_valueObj);
}

CScriptDictionary::CScriptDictionary(asIScriptEngine* engine) : engine_(engine), refCount_(1), gcFlag_(false)
{
}

CScriptDictionary::~CScriptDictionary()
{
    DeleteAll();
}

// The new dictionary starts with one reference, which belongs to the caller. Its memory comes from
// asAllocMem and must go back through asFreeMem, as Release does.
CScriptDictionary* CScriptDictionary::Create(asIScriptEngine* engine)
{
    void* mem = asAllocMem(sizeof(CScriptDictionary));
    if (!mem)
    {
        SetScriptException("Out of memory");
        return nullptr;
    }
    CScriptDictionary* dict = new (mem) CScriptDictionary(engine);
    // The slot is filled by RegisterDictionary. Without a type there, the dictionary still works
    // by reference counting, but the collector does not know it and cannot free its cycles.
    if (asITypeInfo* type = static_cast<asITypeInfo*>(engine->GetUserData(DICTIONARY_TYPE_USER_DATA)))
        engine->NotifyGarbageCollectorOfNewObject(dict, type);
    return dict;
}

// Builds a dictionary from a script list. The buffer holds an asUINT entry count, then for each
// entry a String in place, an int type id and the value. Each branch must advance buffer by
// exactly the size its value takes, or the following keys are read from wrong addresses. A
// repeated key overwrites the earlier value.
CScriptDictionary* CScriptDictionary::Create(asBYTE* buffer)
{
    asIScriptEngine* engine = ActiveEngine();
    if (!engine)
        return nullptr;
    CScriptDictionary* dict = Create(engine);
    if (!dict)
        return nullptr;
    asUINT count;
    memcpy(&count, buffer, sizeof count);
    buffer += sizeof count;
    for (asUINT n = 0; n < count; ++n)
    {
        // Each entry starts on a 4-byte boundary, but a short value can end between two. An
        // address ending in 5 has remainder 1, so 3 is added and the key is read at 8.
        if ((asPWORD)buffer & 3)
            buffer += 4 - ((asPWORD)buffer & 3);
        const String& key = *reinterpret_cast<const String*>(buffer);
        buffer += sizeof(String);
        int typeId;
        memcpy(&typeId, buffer, sizeof typeId);
        buffer += sizeof typeId;

        // Numbers are widened to the two forms that Get can convert: an int8 of -1 becomes int64
        // -1, and a float 0.5 becomes double 0.5. Stored under their own type ids, they could not
        // be read as int64 or double.
        if (typeId >= asTYPEID_INT8 && typeId <= asTYPEID_DOUBLE)
        {
            asINT64 i64 = 0;
            double d = 0;
            switch (typeId)
            {
            case asTYPEID_INT8: i64 = *(asINT8*)buffer; break;
            case asTYPEID_INT16: i64 = *(asINT16*)buffer; break;
            case asTYPEID_INT32: i64 = *(int*)buffer; break;
            // Entries are aligned to 4 bytes only, so 8-byte values are copied with memcpy instead
            // of being read through a pointer.
            case asTYPEID_INT64: memcpy(&i64, buffer, 8); break;
            case asTYPEID_UINT8: i64 = *(asBYTE*)buffer; break;
            case asTYPEID_UINT16: i64 = *(asWORD*)buffer; break;
            case asTYPEID_UINT32: i64 = *(asDWORD*)buffer; break;
            case asTYPEID_UINT64: memcpy(&i64, buffer, 8); break;
            case asTYPEID_FLOAT: d = *(float*)buffer; break;
            case asTYPEID_DOUBLE: memcpy(&d, buffer, 8); break;
            }
            if (typeId == asTYPEID_FLOAT || typeId == asTYPEID_DOUBLE)
                dict->Set(key, d);
            else
                dict->Set(key, i64);
            // Advances by the size in the list, not by the 8 bytes stored: an int16 moves the
            // buffer by 2.
            buffer += engine->GetSizeOfPrimitiveType(typeId);
            continue;
        }

        // Type id 0 is a null in the list. It adds the key with an empty value and still takes a
        // pointer's room in the buffer.
        if (typeId == 0 || (typeId & asTYPEID_MASK_OBJECT))
        {
            asITypeInfo* type = typeId ? engine->GetTypeInfoById(typeId) : nullptr;
            // Value-type objects lie in the buffer itself and take their full size; handles and
            // reference-type objects take one pointer.
            bool inlineValue = type && !(typeId & asTYPEID_OBJHANDLE) && (type->GetFlags() & asOBJ_VALUE);
            void* ref = buffer;
            // A reference-type object in the list is a pointer to it; Set takes the object itself.
            if (type && !(typeId & asTYPEID_OBJHANDLE) && (type->GetFlags() & asOBJ_REF))
                ref = *reinterpret_cast<void**>(buffer);
            dict->Set(key, ref, typeId);
            buffer += inlineValue ? type->GetSize() : sizeof(void*);
            continue;
        }

        // What remains are primitives outside the number range, such as bool and enums, which keep
        // their own type id and so are read back only with that same id.
        dict->Set(key, buffer, typeId);
        buffer += engine->GetSizeOfPrimitiveType(typeId);
    }
    return dict;
}

// Clearing the flag tells the collector that the dictionary was touched since it was marked, so it
// is not taken for garbage. Release does the same.
void CScriptDictionary::AddRef() const
{
    gcFlag_ = false;
    asAtomicInc(refCount_);
}

void CScriptDictionary::Release() const
{
    gcFlag_ = false;
    if (asAtomicDec(refCount_) == 0)
    {
        // The last reference is gone, so the destructor is called by hand to release the values
        // before the raw memory is freed. Nothing may touch the object after this.
        CScriptDictionary* self = const_cast<CScriptDictionary*>(this);
        self->~CScriptDictionary();
        asFreeMem(self);
    }
}

// Replaces the whole content. Handles are shared with the other dictionary, objects are copied,
// and keys with empty values stay present. The self test is essential, as DeleteAll would
// otherwise wipe the source before it is read.
CScriptDictionary& CScriptDictionary::operator=(const CScriptDictionary& other)
{
    if (&other == this)
        return *this;
    DeleteAll();
    for (DictMap::ConstIterator it = other.dict_.Begin(); it != other.dict_.End(); ++it)
        Set(it->first_, const_cast<void*>(it->second_.GetAddressOfValue()), it->second_.GetTypeId());
    return *this;
}

void CScriptDictionary::Set(const String& key, void* value, int typeId)
{
    // An absent key is added with an empty value at the end of the order, then given the value.
    dict_[key].Set(engine_, value, typeId);
}

void CScriptDictionary::Set(const String& key, const asINT64& value)
{
    dict_[key].Set(engine_, value);
}

void CScriptDictionary::Set(const String& key, const double& value)
{
    dict_[key].Set(engine_, value);
}

// Gives false both for an absent key and for a value of an unsuitable type; Exists or GetTypeId
// tells the two apart.
bool CScriptDictionary::Get(const String& key, void* value, int typeId) const
{
    DictMap::ConstIterator it = dict_.Find(key);
    return it != dict_.End() && it->second_.Get(engine_, value, typeId);
}

// Only for int64 and double, because the direct copy always writes 8 bytes. A stored int64 7 asked
// for as double misses the shortcut and becomes 7.0 in Get.
bool CScriptDictionary::GetNumber(const String& key, void* value, int typeId) const
{
    // The registered number forms are both 8 bytes: a value stored in the asked form is copied at once.
    DictMap::ConstIterator it = dict_.Find(key);
    if (it == dict_.End())
        return false;
    if (it->second_.m_typeId == typeId)
    {
        memcpy(value, &it->second_.m_valueInt, sizeof(asINT64));
        return true;
    }
    return it->second_.Get(engine_, value, typeId);
}

bool CScriptDictionary::Get(const String& key, asINT64& value) const
{
    return GetNumber(key, &value, asTYPEID_INT64);
}

bool CScriptDictionary::Get(const String& key, double& value) const
{
    return GetNumber(key, &value, asTYPEID_DOUBLE);
}

// Returns -1 for an absent key and 0 for a key that is present with an empty value.
int CScriptDictionary::GetTypeId(const String& key) const
{
    DictMap::ConstIterator it = dict_.Find(key);
    return it == dict_.End() ? -1 : it->second_.GetTypeId();
}

bool CScriptDictionary::Exists(const String& key) const
{
    return dict_.Contains(key);
}

bool CScriptDictionary::IsEmpty() const
{
    return dict_.Empty();
}

asUINT CScriptDictionary::GetSize() const
{
    return dict_.Size();
}

bool CScriptDictionary::Delete(const String& key)
{
    DictMap::Iterator it = dict_.Find(key);
    if (it == dict_.End())
        return false;
    // The value is released after the entry is gone: releasing may run a script destructor that uses this
    // dictionary.
    CScriptDictValue value = it->second_;
    // The local value now owns the reference. The entry is made empty so that its destructor, run
    // by Erase, does not release the same object a second time.
    it->second_.m_typeId = 0;
    it->second_.m_engine = nullptr;
    dict_.Erase(it);
    value.FreeValue(engine_);
    return true;
}

// Used by the destructor, assignment, Clear and the collector. After the swap dict_ is already
// empty, so entries that a script destructor adds meanwhile go into the live map and do not
// disturb the loop over the old one.
void CScriptDictionary::DeleteAll()
{
    // Released from a map of their own, for the same reason as in Delete.
    DictMap old;
    old.Swap(dict_);
    for (DictMap::Iterator it = old.Begin(); it != old.End(); ++it)
        it->second_.FreeValue(engine_);
}

// Returns a new array with the keys in the map's order, or null if Array<String> is not a known
// type or the array cannot be created.
CScriptArray* CScriptDictionary::GetKeys() const
{
    asITypeInfo* type = engine_->GetTypeInfoByDecl("Array<String>");
    if (!type)
        return nullptr;
    // Created at full size, so each At(n) addresses an existing String that can be assigned.
    CScriptArray* keys = CScriptArray::Create(type, dict_.Size());
    if (!keys)
        return nullptr;
    asUINT n = 0;
    for (DictMap::ConstIterator it = dict_.Begin(); it != dict_.End(); ++it)
        *static_cast<String*>(keys->At(n++)) = it->first_;
    return keys;
}

// Reading through this form also inserts: an absent key gets an empty value, so that a script can
// assign to it. The pointer refers to the map's own entry and must not be kept once that entry is
// erased.
CScriptDictValue* CScriptDictionary::operator[](const String& key)
{
    return &dict_[key];
}

// A const dictionary cannot gain an entry, so an absent key raises a script exception and gives
// null instead.
const CScriptDictValue* CScriptDictionary::operator[](const String& key) const
{
    DictMap::ConstIterator it = dict_.Find(key);
    if (it == dict_.End())
    {
        SetScriptException("Invalid access to non-existing value");
        return nullptr;
    }
    return &it->second_;
}

int CScriptDictionary::GetRefCount()
{
    return refCount_;
}

void CScriptDictionary::SetGCFlag()
{
    gcFlag_ = true;
}

bool CScriptDictionary::GetGCFlag()
{
    return gcFlag_;
}

// Only the values are visited, as String keys hold no references the collector must follow.
void CScriptDictionary::EnumReferences(asIScriptEngine* engine)
{
    for (DictMap::Iterator it = dict_.Begin(); it != dict_.End(); ++it)
        it->second_.EnumReferences(engine);
}

// Called by the collector to break a cycle: dropping the values lets the reference counts fall to
// zero, and the normal Release path then frees the objects.
void CScriptDictionary::ReleaseAllReferences(asIScriptEngine*)
{
    DeleteAll();
}

// Types named in a declaration must already be known to the engine, so String and Array have to be
// registered earlier, and DictionaryValue comes before Dictionary, whose opIndex returns it.
void RegisterDictionary(asIScriptEngine* engine)
{
    // The library passes a value type by the flags it is given. No declaration passes a DictionaryValue by value,
    // so only its constructor and destructor flags matter (g++ counts its copy as non-trivial, as the destructor
    // is).
    if ((asGetTypeTraits<CScriptDictValue>() & asOBJ_APP_CLASS_CD) != asOBJ_APP_CLASS_CD)
        engine->WriteMessage("DictionaryValue", 0, 0, asMSGTYPE_ERROR, "The type's traits differ from its flags");
    // Collected as part of what holds it: a script object whose DictionaryValue member holds a handle to the object
    // is a cycle only the collector can free.
    engine->RegisterObjectType("DictionaryValue", sizeof(CScriptDictValue),
        asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_GC | asOBJ_APP_CLASS_CD);
    engine->RegisterObjectBehaviour("DictionaryValue", asBEHAVE_CONSTRUCT, "void f()",
        asFUNCTION(CScriptDictValue_Construct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("DictionaryValue", asBEHAVE_DESTRUCT, "void f()",
        asFUNCTION(CScriptDictValue_Destruct), asCALL_CDECL_OBJLAST);
    // A collected value type needs just these two collector behaviours. It has no reference count
    // or flag of its own, as its holder is what the collector tracks.
    engine->RegisterObjectBehaviour("DictionaryValue", asBEHAVE_ENUMREFS, "void f(int&in)",
        asFUNCTION(CScriptDictValue_EnumReferences), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("DictionaryValue", asBEHAVE_RELEASEREFS, "void f(int&in)",
        asFUNCTION(CScriptDictValue_ReleaseReferences), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "DictionaryValue &opHndlAssign(const ?&in)",
        asFUNCTION(CScriptDictValue_opAssign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "DictionaryValue &opAssign(const ?&in)",
        asFUNCTION(CScriptDictValue_opAssign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "DictionaryValue &opAssign(const DictionaryValue &in)",
        asFUNCTION(CScriptDictValue_opAssignValue), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "DictionaryValue &opAssign(double)",
        asFUNCTION(CScriptDictValue_opAssignDouble), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "DictionaryValue &opAssign(int64)",
        asFUNCTION(CScriptDictValue_opAssignInt64), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "void opCast(?&out)", asFUNCTION(CScriptDictValue_opCast),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "void opConv(?&out)", asFUNCTION(CScriptDictValue_opCast),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "int64 opConv()", asFUNCTION(CScriptDictValue_opConvInt),
        asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("DictionaryValue", "double opConv()", asFUNCTION(CScriptDictValue_opConvDouble),
        asCALL_CDECL_OBJLAST);

    // Collected: a dictionary can hold any handle, itself included.
    int typeId = engine->RegisterObjectType("Dictionary", sizeof(CScriptDictionary), asOBJ_REF | asOBJ_GC);
    // Create reads this slot for each new dictionary, so it must be set before the first one is
    // made.
    engine->SetUserData(engine->GetTypeInfoById(typeId), DICTIONARY_TYPE_USER_DATA);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_FACTORY, "Dictionary@ f()",
        asFUNCTION(ScriptDictionaryFactory_Generic), asCALL_GENERIC);
    // The pattern accepts lists such as {{"a", 1}, {"b", 2.5}}; the ? makes the engine write a
    // type id before each value, which is the layout Create(asBYTE*) reads.
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_LIST_FACTORY, "Dictionary @f(int &in) {repeat {String, ?}}",
        asFUNCTION(ScriptDictionaryListFactory_Generic), asCALL_GENERIC);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptDictionary, AddRef),
        asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_RELEASE, "void f()", asMETHOD(CScriptDictionary, Release),
        asCALL_THISCALL);
    // These five behaviours let the collector compare the reference count with the references it
    // can find, notice use in between, and break the cycle.
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_GETREFCOUNT, "int f()",
        asMETHOD(CScriptDictionary, GetRefCount), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_SETGCFLAG, "void f()",
        asMETHOD(CScriptDictionary, SetGCFlag), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_GETGCFLAG, "bool f()",
        asMETHOD(CScriptDictionary, GetGCFlag), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_ENUMREFS, "void f(int&in)",
        asMETHOD(CScriptDictionary, EnumReferences), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Dictionary", asBEHAVE_RELEASEREFS, "void f(int&in)",
        asMETHOD(CScriptDictionary, ReleaseAllReferences), asCALL_THISCALL);

    engine->RegisterObjectMethod("Dictionary", "Dictionary &opAssign(const Dictionary &in)",
        asMETHODPR(CScriptDictionary, operator=, (const CScriptDictionary&), CScriptDictionary&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "void Set(const String &in, const ?&in)",
        asMETHODPR(CScriptDictionary, Set, (const String&, void*, int), void), asCALL_THISCALL);
    // The int64 and double overloads store numbers in the forms that GetNumber can copy without a
    // conversion.
    engine->RegisterObjectMethod("Dictionary", "void Set(const String &in, const int64&in)",
        asMETHODPR(CScriptDictionary, Set, (const String&, const asINT64&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "void Set(const String &in, const double&in)",
        asMETHODPR(CScriptDictionary, Set, (const String&, const double&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "bool Get(const String &in, ?&out) const",
        asMETHODPR(CScriptDictionary, Get, (const String&, void*, int) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "bool Get(const String &in, int64&out) const",
        asMETHODPR(CScriptDictionary, Get, (const String&, asINT64&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "bool Get(const String &in, double&out) const",
        asMETHODPR(CScriptDictionary, Get, (const String&, double&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "bool Exists(const String &in) const",
        asMETHOD(CScriptDictionary, Exists), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "bool get_empty() const", asMETHOD(CScriptDictionary, IsEmpty),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "uint get_length() const", asMETHOD(CScriptDictionary, GetSize),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "void Erase(const String &in)", asMETHOD(CScriptDictionary, Delete),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "void Clear()", asMETHOD(CScriptDictionary, DeleteAll),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "Array<String> @get_keys() const", asMETHOD(CScriptDictionary, GetKeys),
        asCALL_THISCALL);
    // With the non-const form, d["a"] = 5 creates the entry first and then assigns to it; the
    // const form below never adds one.
    engine->RegisterObjectMethod("Dictionary", "DictionaryValue &opIndex(const String &in)",
        asMETHODPR(CScriptDictionary, operator[], (const String&), CScriptDictValue*), asCALL_THISCALL);
    engine->RegisterObjectMethod("Dictionary", "const DictionaryValue &opIndex(const String &in) const",
        asMETHODPR(CScriptDictionary, operator[], (const String&) const, const CScriptDictValue*), asCALL_THISCALL);
}

}
