// Ordering and searching of arrays: the comparison cache, comparisons run as script calls, sorts and searches.

#include "Rudi3R/scripting/Addons.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Rudi3R
{

namespace
{

/// The context that runs opCmp and opEquals for one operation: the running script's own, in a pushed state, so
/// comparisons nest inside script methods; else one the engine hands out (the script subsystem's, under its
/// watchdog) when there is none or it cannot be pushed.
class ComparisonContext
{
public:
    explicit ComparisonContext(asIScriptEngine* engine)
    {
        ctx_ = asGetActiveContext();
        if (ctx_ && ctx_->GetEngine() == engine && ctx_->PushState() >= 0)
        {
            nested_ = true;
            return;
        }
        engine_ = engine;
        ctx_ = engine->RequestContext();
    }

    ~ComparisonContext()
    {
        if (!ctx_)
            return;
        if (!nested_)
        {
            engine_->ReturnContext(ctx_);
            return;
        }
        asEContextState state = ctx_->GetState();
        ctx_->PopState();
        // An abort requested while a comparison ran belongs to the outer execution.
        if (state == asEXECUTION_ABORTED)
            ctx_->Abort();
    }

    asIScriptContext* Get() const { return ctx_; }

private:
    asIScriptContext* ctx_ = nullptr;
    asIScriptEngine* engine_ = nullptr;
    bool nested_ = false;
};

/// An element compared by script code, held by a reference of its own (for handles and reference types), so the
/// comparison can change the array without freeing what it compares.
class HeldElement
{
public:
    HeldElement(const CScriptArray* array, asUINT index)
    {
        int typeId = array->GetElementTypeId();
        subtype_ = array->GetArrayObjectType()->GetSubType();
        const void* element = array->At(index);
        if (typeId & asTYPEID_OBJHANDLE)
        {
            handle_ = true;
            object_ = *static_cast<void* const*>(element);
        }
        else if (subtype_->GetFlags() & asOBJ_REF)
            object_ = const_cast<void*>(element);
        else
        {
            address_ = element;
            return;
        }
        if (object_)
            subtype_->GetEngine()->AddRefScriptObject(object_, subtype_);
        address_ = handle_ ? static_cast<const void*>(&object_) : object_;
    }

    ~HeldElement()
    {
        if (object_)
            subtype_->GetEngine()->ReleaseScriptObject(object_, subtype_);
    }

    HeldElement(const HeldElement&) = delete;
    HeldElement& operator=(const HeldElement&) = delete;

    const void* Address() const { return address_; }

private:
    asITypeInfo* subtype_;
    void* object_ = nullptr;
    const void* address_ = nullptr;
    bool handle_ = false;
};

bool Aborted(asIScriptContext* ctx)
{
    return ctx && ctx->GetState() == asEXECUTION_ABORTED;
}

template <class T> bool LessAs(const void* a, const void* b)
{
    return *static_cast<const T*>(a) < *static_cast<const T*>(b);
}

/// The insertion sort over primitives of one type: the same stable order Less gives, without a call per step.
template <class T> void InsertionSortAs(void* data, asUINT start, asUINT end, bool asc)
{
    T* v = static_cast<T*>(data);
    for (asUINT i = start + 1; i < end; ++i)
    {
        T temp = v[i];
        asUINT j = i;
        if (asc)
        {
            for (; j > start && temp < v[j - 1]; --j)
                v[j] = v[j - 1];
        }
        else
        {
            for (; j > start && v[j - 1] < temp; --j)
                v[j] = v[j - 1];
        }
        v[j] = temp;
    }
}

template <class T> bool EqualAs(const void* a, const void* b)
{
    return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

}

void CScriptArray::Precache()
{
    if (!IsObjectSubtype())
        return;
    if (objType_->GetUserData(CACHE_USER_DATA))
        return;
    asAcquireExclusiveLock();
    if (objType_->GetUserData(CACHE_USER_DATA))
    {
        asReleaseExclusiveLock();
        return;
    }
    void* mem = AllocMem(sizeof(SArrayCache));
    if (!mem)
    {
        asReleaseExclusiveLock();
        return;
    }
    SArrayCache* cache = new (mem) SArrayCache{nullptr, nullptr, 0, 0};
    bool mustBeConst = (subTypeId_ & asTYPEID_HANDLETOCONST) != 0;
    const int handleBits = asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST;
    asITypeInfo* subtype = objType_->GetEngine()->GetTypeInfoById(subTypeId_);
    for (asUINT i = 0; subtype && i < subtype->GetMethodCount(); ++i)
    {
        asIScriptFunction* func = subtype->GetMethodByIndex(i, true);
        if (func->GetParamCount() != 1 || (mustBeConst && !func->IsReadOnly()))
            continue;
        asDWORD returnFlags = 0;
        int returnTypeId = func->GetReturnTypeId(&returnFlags);
        if (returnFlags != asTM_NONE)
            continue;
        bool isCmp = returnTypeId == asTYPEID_INT32 && strcmp(func->GetName(), "opCmp") == 0;
        bool isEq = returnTypeId == asTYPEID_BOOL && strcmp(func->GetName(), "opEquals") == 0;
        if (!isCmp && !isEq)
            continue;
        int paramTypeId = 0;
        asDWORD paramFlags = 0;
        func->GetParam(0, &paramTypeId, &paramFlags);
        if ((paramTypeId & ~handleBits) != (subTypeId_ & ~handleBits))
            continue;
        bool byRef = (paramFlags & asTM_INREF) && !(paramFlags & asTM_OUTREF) && !(paramTypeId & asTYPEID_OBJHANDLE)
            && (!mustBeConst || (paramFlags & asTM_CONST));
        bool byHandle = (paramTypeId & asTYPEID_OBJHANDLE) && !(paramFlags & asTM_OUTREF)
            && (!mustBeConst || (paramTypeId & asTYPEID_HANDLETOCONST));
        if (!byRef && !byHandle)
            continue;
        asIScriptFunction*& slot = isCmp ? cache->cmpFunc : cache->eqFunc;
        int& code = isCmp ? cache->cmpFuncReturnCode : cache->eqFuncReturnCode;
        if (!slot && code == 0)
            slot = func;
        else
        {
            slot = nullptr;
            code = asMULTIPLE_FUNCTIONS;
        }
    }
    if (!cache->cmpFunc && cache->cmpFuncReturnCode == 0)
        cache->cmpFuncReturnCode = asNO_FUNCTION;
    if (!cache->eqFunc && cache->eqFuncReturnCode == 0)
        cache->eqFuncReturnCode = asNO_FUNCTION;
    objType_->SetUserData(cache, CACHE_USER_DATA);
    asReleaseExclusiveLock();
}

SArrayCache* CScriptArray::Cache() const
{
    return static_cast<SArrayCache*>(objType_->GetUserData(CACHE_USER_DATA));
}

bool CScriptArray::Less(const void* a, const void* b, bool asc, asIScriptContext* ctx, SArrayCache* cache) const
{
    if (!asc)
    {
        const void* t = a;
        a = b;
        b = t;
    }
    if (!IsObjectSubtype())
    {
        switch (subTypeId_)
        {
        case asTYPEID_BOOL: return LessAs<bool>(a, b);
        case asTYPEID_INT8: return LessAs<asINT8>(a, b);
        case asTYPEID_INT16: return LessAs<asINT16>(a, b);
        case asTYPEID_INT32: return LessAs<int>(a, b);
        case asTYPEID_INT64: return LessAs<asINT64>(a, b);
        case asTYPEID_UINT8: return LessAs<asBYTE>(a, b);
        case asTYPEID_UINT16: return LessAs<asWORD>(a, b);
        case asTYPEID_UINT32: return LessAs<asDWORD>(a, b);
        case asTYPEID_UINT64: return LessAs<asQWORD>(a, b);
        case asTYPEID_FLOAT: return LessAs<float>(a, b);
        case asTYPEID_DOUBLE: return LessAs<double>(a, b);
        default: return LessAs<int>(a, b); // enumerations
        }
    }
    void* objA = IsHandleSubtype() ? *static_cast<void* const*>(a) : const_cast<void*>(a);
    void* objB = IsHandleSubtype() ? *static_cast<void* const*>(b) : const_cast<void*>(b);
    if (!objA)
        return true;
    if (!objB)
        return false;
    if (!cache || !cache->cmpFunc || !ctx)
        return false;
    ctx->Prepare(cache->cmpFunc);
    ctx->SetObject(objA);
    ctx->SetArgObject(0, objB);
    return ctx->Execute() == asEXECUTION_FINISHED && (int)ctx->GetReturnDWord() < 0;
}

bool CScriptArray::Equals(const void* a, const void* b, asIScriptContext* ctx, SArrayCache* cache) const
{
    if (!IsObjectSubtype())
    {
        switch (subTypeId_)
        {
        case asTYPEID_BOOL: return EqualAs<bool>(a, b);
        case asTYPEID_INT8:
        case asTYPEID_UINT8: return EqualAs<asBYTE>(a, b);
        case asTYPEID_INT16:
        case asTYPEID_UINT16: return EqualAs<asWORD>(a, b);
        case asTYPEID_INT64:
        case asTYPEID_UINT64: return EqualAs<asQWORD>(a, b);
        case asTYPEID_FLOAT: return EqualAs<float>(a, b);
        case asTYPEID_DOUBLE: return EqualAs<double>(a, b);
        default: return EqualAs<asDWORD>(a, b); // int, uint and enumerations
        }
    }
    void* objA = IsHandleSubtype() ? *static_cast<void* const*>(a) : const_cast<void*>(a);
    void* objB = IsHandleSubtype() ? *static_cast<void* const*>(b) : const_cast<void*>(b);
    if (objA == objB && IsHandleSubtype())
        return true;
    // A method is never called on a null object.
    if (!objA || !objB || !cache || !ctx)
        return false;
    if (cache->eqFunc)
    {
        ctx->Prepare(cache->eqFunc);
        ctx->SetObject(objA);
        ctx->SetArgObject(0, objB);
        return ctx->Execute() == asEXECUTION_FINISHED && ctx->GetReturnByte() != 0;
    }
    if (cache->cmpFunc)
    {
        ctx->Prepare(cache->cmpFunc);
        ctx->SetObject(objA);
        ctx->SetArgObject(0, objB);
        return ctx->Execute() == asEXECUTION_FINISHED && (int)ctx->GetReturnDWord() == 0;
    }
    return false;
}

bool CScriptArray::operator==(const CScriptArray& other) const
{
    if (objType_ != other.objType_ || GetSize() != other.GetSize())
        return false;
    if (!IsObjectSubtype())
    {
        for (asUINT n = 0; n < GetSize(); ++n)
        {
            if (!Equals(SlotAt(n), other.SlotAt(n), nullptr, nullptr))
                return false;
        }
        return true;
    }
    ComparisonContext cmp(objType_->GetEngine());
    SArrayCache* cache = Cache();
    for (asUINT n = 0; n < GetSize() && n < other.GetSize(); ++n)
    {
        HeldElement mine(this, n);
        HeldElement theirs(&other, n);
        if (!Equals(mine.Address(), theirs.Address(), cmp.Get(), cache) || Aborted(cmp.Get()))
            return false;
    }
    return GetSize() == other.GetSize();
}

void CScriptArray::RaiseMissingMethod(bool multiple, const char* multipleFormat, const char* missingFormat) const
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!ctx)
        return;
    char text[512];
    snprintf(text, sizeof text, multiple ? multipleFormat : missingFormat, objType_->GetSubType()->GetName());
    ctx->SetException(text);
}

void CScriptArray::SortAsc()
{
    Sort(0, GetSize(), true);
}

void CScriptArray::SortAsc(asUINT startAt, asUINT count)
{
    Sort(startAt, count, true);
}

void CScriptArray::SortDesc()
{
    Sort(0, GetSize(), false);
}

void CScriptArray::SortDesc(asUINT startAt, asUINT count)
{
    Sort(startAt, count, false);
}

void CScriptArray::Sort(asUINT startAt, asUINT count, bool asc)
{
    SArrayCache* cache = Cache();
    if (IsObjectSubtype() && (!cache || !cache->cmpFunc))
    {
        RaiseMissingMethod(cache && cache->cmpFuncReturnCode == asMULTIPLE_FUNCTIONS,
            "Type '%s' has multiple matching opCmp methods", "Type '%s' does not have a matching opCmp method");
        return;
    }
    if (count < 2)
        return;
    asUINT length = GetSize();
    if (startAt >= length || (asQWORD)startAt + count > length)
    {
        SetScriptException("Index out of bounds");
        return;
    }

    if (!IsObjectSubtype())
    {
        asUINT end = startAt + count;
        switch (subTypeId_)
        {
        case asTYPEID_BOOL: InsertionSortAs<bool>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_INT8: InsertionSortAs<asINT8>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_INT16: InsertionSortAs<asINT16>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_INT32: InsertionSortAs<int>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_INT64: InsertionSortAs<asINT64>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_UINT8: InsertionSortAs<asBYTE>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_UINT16: InsertionSortAs<asWORD>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_UINT32: InsertionSortAs<asDWORD>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_UINT64: InsertionSortAs<asQWORD>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_FLOAT: InsertionSortAs<float>(buffer_->data, startAt, end, asc); break;
        case asTYPEID_DOUBLE: InsertionSortAs<double>(buffer_->data, startAt, end, asc); break;
        default: InsertionSortAs<int>(buffer_->data, startAt, end, asc); break; // enumerations
        }
        return;
    }

    // opCmp of a script class is script code, which may change this array while it sorts (erase, clear, sort it
    // again): the range is sorted in a copy whose references the sort holds, then written back.
    asIScriptEngine* engine = objType_->GetEngine();
    asITypeInfo* subtype = objType_->GetSubType();
    bool counted = IsHandleSubtype() || (subtype->GetFlags() & asOBJ_REF);
    void** slots = reinterpret_cast<void**>(buffer_->data) + startAt;
    void** work = slots;
    if (counted)
    {
        work = static_cast<void**>(AllocMem((size_t)count * sizeof(void*)));
        if (!work)
        {
            SetScriptException("Out of memory");
            return;
        }
        memcpy(work, slots, (size_t)count * sizeof(void*));
        for (asUINT i = 0; i < count; ++i)
        {
            if (work[i])
                engine->AddRefScriptObject(work[i], subtype);
        }
    }

    {
        ComparisonContext cmp(engine);
        asIScriptContext* ctx = cmp.Get();
        bool objects = !IsHandleSubtype();
        for (asUINT i = 1; i < count; ++i)
        {
            void* temp = work[i];
            const void* tempElement = objects ? temp : &temp;
            asUINT j = i;
            while (j > 0)
            {
                const void* element = objects ? work[j - 1] : &work[j - 1];
                if (!Less(tempElement, element, asc, ctx, cache))
                    break;
                work[j] = work[j - 1];
                --j;
            }
            work[j] = temp;
            // An aborted comparison ends the sort, so the abort reaches the caller at once and as its last state.
            if (Aborted(ctx))
                break;
        }
    }

    if (!counted)
        return;
    // Each slot takes the copy's reference and gives up its own; slots the comparisons removed meanwhile drop it.
    length = GetSize();
    for (asUINT i = 0; i < count; ++i)
    {
        void* previous = nullptr;
        if (startAt + i < length)
        {
            void** slot = static_cast<void**>(SlotAt(startAt + i));
            previous = *slot;
            *slot = work[i];
        }
        else
            previous = work[i];
        if (previous)
            engine->ReleaseScriptObject(previous, subtype);
    }
    FreeMem(work);
}

int CScriptArray::Find(void* value) const
{
    return Find(0, value);
}

int CScriptArray::Find(asUINT startAt, void* value) const
{
    SArrayCache* cache = Cache();
    if (IsObjectSubtype() && (!cache || (!cache->eqFunc && !cache->cmpFunc)))
    {
        RaiseMissingMethod(cache && cache->eqFuncReturnCode == asMULTIPLE_FUNCTIONS,
            "Type '%s' has multiple matching opEquals or opCmp methods",
            "Type '%s' does not have a matching opEquals or opCmp method");
        return -1;
    }
    asUINT length = GetSize();
    if (startAt >= length)
        return -1;
    if (!IsObjectSubtype())
    {
        for (asUINT n = startAt; n < length; ++n)
        {
            if (Equals(SlotAt(n), value, nullptr, nullptr))
                return (int)n;
        }
        return -1;
    }
    ComparisonContext cmp(objType_->GetEngine());
    // The comparisons may change this array: the length is read at every step and the element held while compared.
    for (asUINT n = startAt; n < GetSize(); ++n)
    {
        HeldElement element(this, n);
        if (Equals(element.Address(), value, cmp.Get(), cache))
            return (int)n;
        if (Aborted(cmp.Get()))
            return -1;
    }
    return -1;
}

}
