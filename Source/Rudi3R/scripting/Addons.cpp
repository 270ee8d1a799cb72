/*
 * Implements the script Array<T> type for AngelScript, along with the helper that raises script
 * exceptions. One block holds the elements: primitives lie in it directly, while handles and
 * objects each take a pointer-sized slot. The factories construct the array, fill its buffer and
 * pass it through Finish, which destroys a half-built one. Insertion, removal and length changes
 * all go through the two-argument Resize, which opens or closes a gap. Releasing or assigning
 * elements can run script code, so the array has to be consistent before such a call.
 */
#include "Rudi3R/scripting/Addons.h"

#include "Rudi3R/Container/MemoryBudget.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Rudi3R
{

// Outside a running script there is no active context and the text is dropped, so callers also
// signal failure through a null result, a flag or an unchanged length.
void SetScriptException(const char* text)
{
    if (asIScriptContext* ctx = asGetActiveContext())
        ctx->SetException(text);
}

namespace
{

// Array objects, their buffers and the temporary lists of removed objects all come from this pair.
asALLOCFUNC_t userAlloc = asAllocMem;
asFREEFUNC_t userFree = asFreeMem;

// Called by the engine for an array type that is going away. The cache is destroyed by hand and
// its memory given to userFree, matching the explicit allocation functions used for the arrays; a
// type without a cache has null here.
void CleanupTypeInfoArrayCache(asITypeInfo* type)
{
    if (SArrayCache* cache = static_cast<SArrayCache*>(type->GetUserData(CScriptArray::CACHE_USER_DATA)))
    {
        cache->~SArrayCache();
        userFree(cache);
    }
}

// Decides whether Array<T> may exist for a given T, and whether its instances need the garbage
// collector. Returning false rejects the instantiation.
bool ScriptArrayTemplateCallback(asITypeInfo* ti, bool& dontGarbageCollect)
{
    int typeId = ti->GetSubTypeId();
    if (typeId == asTYPEID_VOID)
        return false;
    asIScriptEngine* engine = ti->GetEngine();
    if (!(typeId & asTYPEID_MASK_OBJECT))
    {
        // Primitives hold no references, so an Array<int> relies on reference counting alone.
        dontGarbageCollect = true;
        return true;
    }
    asITypeInfo* subtype = engine->GetTypeInfoById(typeId);
    asDWORD flags = subtype->GetFlags();
    // Handles skip these checks because a new handle slot is simply null. Slots for objects are
    // filled with default-made objects, so those subtypes need a way to be created without
    // arguments.
    if (!(typeId & asTYPEID_OBJHANDLE))
    {
        if ((flags & asOBJ_VALUE) && !(flags & asOBJ_POD))
        {
            bool found = false;
            for (asUINT n = 0; n < subtype->GetBehaviourCount() && !found; ++n)
            {
                asEBehaviours beh;
                asIScriptFunction* func = subtype->GetBehaviourByIndex(n, &beh);
                found = beh == asBEHAVE_CONSTRUCT && func->GetParamCount() == 0;
            }
            if (!found)
            {
                engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default constructor");
                return false;
            }
        }
        else if (flags & asOBJ_REF)
        {
            bool found = false;
            // When the engine disallows value assignment for reference types, the factories are
            // not even searched, so such a subtype is accepted only as a handle.
            if (!engine->GetEngineProperty(asEP_DISALLOW_VALUE_ASSIGN_FOR_REF_TYPE))
            {
                for (asUINT n = 0; n < subtype->GetFactoryCount() && !found; ++n)
                    found = subtype->GetFactoryByIndex(n)->GetParamCount() == 0;
            }
            if (!found)
            {
                engine->WriteMessage("array", 0, 0, asMSGTYPE_ERROR, "The subtype has no default factory");
                return false;
            }
        }
    }
    // Only elements that can lead back to the array make it a collector's concern: objects of collected types,
    // script objects (a derived class may be collected even when this one is not) and function handles (a
    // delegate holds its object).
    bool mayHoldReferences = (flags & (asOBJ_GC | asOBJ_SCRIPT_OBJECT | asOBJ_FUNCDEF)) != 0;
    dontGarbageCollect = !mayHoldReferences;
    return true;
}

void ScriptArrayClear(CScriptArray* array)
{
    array->Resize(0u);
}

}

void* CScriptArray::AllocMem(size_t size)
{
    return userAlloc(size);
}

void CScriptArray::FreeMem(void* ptr)
{
    userFree(ptr);
}

// Memory is freed with whichever function is current at that moment, so the pair must be set while
// no array or buffer from the earlier pair is still alive.
void CScriptArray::SetMemoryFunctions(asALLOCFUNC_t allocFunc, asFREEFUNC_t freeFunc)
{
    userAlloc = allocFunc;
    userFree = freeFunc;
}

// Leaves the array with one reference and no buffer. A factory must still call InitBuffer or
// attach a buffer of its own, since growing does nothing while buffer_ is null.
CScriptArray::CScriptArray(asITypeInfo* arrayType)
    : refCount_(1), gcFlag_(false), objType_(arrayType), buffer_(nullptr), elementSize_(0), failed_(false)
{
    // The type is held for the array's whole life, because releasing elements needs its engine and
    // subtype.
    objType_->AddRef();
    subTypeId_ = objType_->GetSubTypeId();
    Precache();
    // Handles and objects alike are stored as one pointer per slot, whatever the size of the
    // object itself.
    if (IsObjectSubtype())
        elementSize_ = sizeof(asPWORD);
    else
        elementSize_ = objType_->GetEngine()->GetSizeOfPrimitiveType(subTypeId_);
    maxLength_ = elementSize_ ? (asUINT)(MAX_BUFFER_BYTES / elementSize_) : 0;
    primitiveSize_ = IsObjectSubtype() ? 0 : (asUINT)elementSize_;
}

// The empty buffer comes first because assignment grows the array through Resize, which needs an
// existing buffer.
CScriptArray::CScriptArray(const CScriptArray& other) : CScriptArray(other.objType_)
{
    if (InitBuffer(0))
        *this = other;
}

CScriptArray::~CScriptArray()
{
    if (buffer_)
    {
        // Elements go before the type reference is dropped, as Destruct reads the engine and
        // subtype from objType_.
        Destruct(buffer_, 0, buffer_->numElements);
        userFree(buffer_);
    }
    objType_->Release();
}

// Last step of every factory. An array that failed, or whose filling raised a script exception, is
// destroyed by releasing its only reference, and null is returned.
CScriptArray* CScriptArray::Finish(CScriptArray* array)
{
    asIScriptContext* ctx = asGetActiveContext();
    if (array->failed_ || (ctx && ctx->GetState() == asEXECUTION_EXCEPTION))
    {
        array->Release();
        return nullptr;
    }
    // The collector is told only about finished arrays, so it never meets one whose elements are
    // still being filled in.
    if (array->objType_->GetFlags() & asOBJ_GC)
        array->objType_->GetEngine()->NotifyGarbageCollectorOfNewObject(array, array->objType_);
    return array;
}

CScriptArray* CScriptArray::Create(asITypeInfo* arrayType)
{
    return Create(arrayType, 0u);
}

CScriptArray* CScriptArray::Create(asITypeInfo* arrayType, asUINT length)
{
    void* mem = userAlloc(sizeof(CScriptArray));
    if (!mem)
    {
        SetScriptException("Out of memory");
        return nullptr;
    }
    CScriptArray* array = new (mem) CScriptArray(arrayType);
    array->InitBuffer(length);
    return Finish(array);
}

CScriptArray* CScriptArray::Create(asITypeInfo* arrayType, asUINT length, void* defaultValue)
{
    void* mem = userAlloc(sizeof(CScriptArray));
    if (!mem)
    {
        SetScriptException("Out of memory");
        return nullptr;
    }
    CScriptArray* array = new (mem) CScriptArray(arrayType);
    if (array->InitBuffer(length))
    {
        // InitBuffer has already made zeroed or default elements, so each SetValue overwrites a
        // valid one; for handles, every slot takes a reference of its own.
        for (asUINT n = 0; n < length; ++n)
            array->SetValue(n, defaultValue);
    }
    return Finish(array);
}

// Builds an array from a script initialization list. The buffer starts with an asUINT count,
// followed directly by the items.
CScriptArray* CScriptArray::Create(asITypeInfo* arrayType, void* listBuffer)
{
    void* mem = userAlloc(sizeof(CScriptArray));
    if (!mem)
    {
        SetScriptException("Out of memory");
        return nullptr;
    }
    CScriptArray* array = new (mem) CScriptArray(arrayType);
    asUINT length;
    memcpy(&length, listBuffer, sizeof length);
    asBYTE* items = static_cast<asBYTE*>(listBuffer) + sizeof(asUINT);
    asITypeInfo* subtype = arrayType->GetSubType();
    // For these subtypes the list holds pointers, so its items have the same layout as the array's
    // slots and can be copied as one block.
    bool takesPointers = array->IsHandleSubtype() || (subtype && (subtype->GetFlags() & asOBJ_REF));
    if (!array->IsObjectSubtype() || takesPointers)
    {
        // Primitives are copied; handles and reference-type objects change owner: the list's pointers are cleared
        // so that the engine does not release what the array now holds.
        if (array->CheckMaxSize(length) && (array->buffer_ = array->AllocBuffer(length)))
        {
            // Construct is not run on this path: the copy below fills every slot, and default
            // objects made first would be lost under it.
            array->buffer_->maxElements = array->buffer_->numElements = length;
            if (length)
            {
                memcpy(array->buffer_->data, items, (size_t)length * array->elementSize_);
                if (takesPointers)
                    memset(items, 0, (size_t)length * array->elementSize_);
            }
        }
        else
            array->failed_ = true;
    }
    else if (array->InitBuffer(length))
    {
        asIScriptEngine* engine = arrayType->GetEngine();
        // Value-type objects lie inline in the list, size bytes apart, whereas the array keeps a
        // pointer to each. They are therefore assigned one at a time into the default-made
        // objects; item 2 of a 12-byte type is read from offset 24.
        int size = subtype->GetSize();
        for (asUINT n = 0; n < length; ++n)
            engine->AssignScriptObject(array->At(n), items + (size_t)n * size, subtype);
    }
    return Finish(array);
}

// Clearing the flag here and in Release lets the collector notice that the array was touched after
// it set the flag.
void CScriptArray::AddRef() const
{
    gcFlag_ = false;
    asAtomicInc(refCount_);
}

void CScriptArray::Release() const
{
    gcFlag_ = false;
    if (asAtomicDec(refCount_) == 0)
    {
        CScriptArray* self = const_cast<CScriptArray*>(this);
        // The object was placed in memory from userAlloc, so it is destroyed explicitly and handed
        // to userFree instead of being deleted.
        self->~CScriptArray();
        userFree(self);
    }
}

bool CScriptArray::CheckMaxSize(asUINT numElements) const
{
    if (numElements > maxLength_)
    {
        SetScriptException("Too large array size");
        return false;
    }
    return true;
}

// Returns a raw block or null with the script exception set. Neither the counts nor the elements
// are initialized, which is left to the caller.
SArrayBuffer* CScriptArray::AllocBuffer(asUINT capacity) const
{
    // Checked against the memory budget before asking: elements that are objects of their own are counted with the
    // slot that points at them.
    unsigned long long bytes = (unsigned long long)elementSize_ * capacity;
    asITypeInfo* subtype = objType_->GetSubType();
    // Three objects of 40 bytes with 8-byte pointers count as 24 + 120 = 144 bytes against the
    // budget, although this call allocates only the slots. The 64-bit sum keeps large capacities
    // from wrapping.
    if (IsObjectSubtype() && !IsHandleSubtype() && subtype)
        bytes += (unsigned long long)subtype->GetSize() * capacity;
    MemoryBudget* budget = GetThreadMemoryBudget();
    // A thread without a budget is limited only by maxLength_ and the allocator.
    if (budget && !budget->Fits(bytes))
    {
        char what[128];
        snprintf(what, sizeof what, "%s of %u elements",
            objType_->GetEngine()->GetTypeDeclaration(objType_->GetTypeId()), capacity);
        budget->Refuse(what, bytes);
        SetScriptException(budget->GetRefusal());
        return nullptr;
    }
    SArrayBuffer* buffer =
        static_cast<SArrayBuffer*>(userAlloc(sizeof(SArrayBuffer) - 1 + (size_t)elementSize_ * capacity));
    if (!buffer)
        SetScriptException("Out of memory");
    return buffer;
}

// Gives a new array its first buffer with length default elements. It overwrites buffer_ without
// freeing it, so it must run only while buffer_ is null. A failure stays recorded in failed_ for
// Finish to see.
bool CScriptArray::InitBuffer(asUINT length)
{
    if (!CheckMaxSize(length) || !(buffer_ = AllocBuffer(length)))
    {
        failed_ = true;
        return false;
    }
    // The counts are set before Construct so that, if an object cannot be created, the destructor
    // still walks the slots and releases those already made.
    buffer_->maxElements = buffer_->numElements = length;
    Construct(buffer_, 0, length);
    return !failed_;
}

// Fills slots [start, end): objects are created by default, while primitives become zero and
// handles null. The old contents are not released, so the range must hold nothing that is owned.
void CScriptArray::Construct(SArrayBuffer* buffer, asUINT start, asUINT end)
{
    if (IsObjectSubtype() && !IsHandleSubtype())
    {
        asIScriptEngine* engine = objType_->GetEngine();
        asITypeInfo* subtype = objType_->GetSubType();
        void** slots = reinterpret_cast<void**>(buffer->data);
        for (asUINT n = start; n < end; ++n)
        {
            slots[n] = engine->CreateScriptObject(subtype);
            if (!slots[n])
            {
                // The engine has set the exception; what is left stays null and the construction is void.
                memset(slots + n, 0, (size_t)(end - n) * sizeof(void*));
                failed_ = true;
                return;
            }
        }
        return;
    }
    if (end > start)
        memset(buffer->data + (size_t)start * elementSize_, 0, (size_t)(end - start) * elementSize_);
}

// Releases what slots [start, end) own but neither clears them nor changes the count. Null slots
// are skipped, which covers null handles and the tail left by a failed Construct.
void CScriptArray::Destruct(SArrayBuffer* buffer, asUINT start, asUINT end)
{
    if (!IsObjectSubtype())
        return;
    asIScriptEngine* engine = objType_->GetEngine();
    asITypeInfo* subtype = objType_->GetSubType();
    void** slots = reinterpret_cast<void**>(buffer->data);
    for (asUINT n = start; n < end; ++n)
    {
        if (slots[n])
            engine->ReleaseScriptObject(slots[n], subtype);
    }
}

// For objects this returns the object itself; for primitives and handles it returns the address of
// the slot. An index out of range raises a script exception and gives null.
void* CScriptArray::At(asUINT index)
{
    if (!buffer_ || index >= buffer_->numElements)
    {
        SetScriptException("Index out of bounds");
        return nullptr;
    }
    void* slot = SlotAt(index);
    if (IsObjectSubtype() && !IsHandleSubtype())
        return *static_cast<void**>(slot);
    return slot;
}

const void* CScriptArray::At(asUINT index) const
{
    return const_cast<CScriptArray*>(this)->At(index);
}

// What value points at depends on the subtype: a primitive, a handle variable or the object
// itself. Objects are assigned in place, so the array keeps its own object and copies the content.
void CScriptArray::SetValue(asUINT index, void* value)
{
    // At has already raised the exception for a bad index.
    void* ptr = At(index);
    if (!ptr)
        return;
    if (IsHandleSubtype())
    {
        asIScriptEngine* engine = objType_->GetEngine();
        asITypeInfo* subtype = objType_->GetSubType();
        void* previous = *static_cast<void**>(ptr);
        void* next = *static_cast<void**>(value);
        *static_cast<void**>(ptr) = next;
        // Reference the new object before releasing the old: a handle stored over itself stays alive.
        if (next)
            engine->AddRefScriptObject(next, subtype);
        if (previous)
            engine->ReleaseScriptObject(previous, subtype);
    }
    else if (IsObjectSubtype())
        objType_->GetEngine()->AssignScriptObject(ptr, value, objType_->GetSubType());
    else
        memcpy(ptr, value, elementSize_);
}

// Opens a gap of delta default elements before index at, or removes -delta elements starting
// there. Failures raise a script exception and leave the length unchanged, which is how callers
// detect them.
void CScriptArray::Resize(asINT64 delta, asUINT at)
{
    asUINT length = GetSize();
    if (delta < 0)
    {
        if (-delta > (asINT64)length)
            delta = -(asINT64)length;
        // The removed range is moved back to fit inside the array: with length 5, delta -3 and at
        // 4, the start becomes 2 and elements 2 to 4 go.
        if ((asINT64)at > (asINT64)length + delta)
            at = (asUINT)(length + delta);
        asUINT removed = (asUINT)-delta;
        if (!removed)
            return;
        if (!IsObjectSubtype())
        {
            memmove(SlotAt(at), SlotAt(at + removed), (size_t)(length - at - removed) * elementSize_);
            buffer_->numElements = length - removed;
            return;
        }
        // The removed objects are released once the array is whole again: a destructor may be script code that
        // uses this array.
        void* few[8];
        // Up to eight removed pointers fit on the stack. A larger list is allocated before
        // anything is changed, so running out of memory here removes nothing.
        void** detached = few;
        if (removed > sizeof few / sizeof few[0])
        {
            detached = static_cast<void**>(userAlloc((size_t)removed * sizeof(void*)));
            if (!detached)
            {
                SetScriptException("Out of memory");
                return;
            }
        }
        memcpy(detached, SlotAt(at), (size_t)removed * sizeof(void*));
        memmove(SlotAt(at), SlotAt(at + removed), (size_t)(length - at - removed) * elementSize_);
        // Only the count drops; the capacity stays for later growth.
        buffer_->numElements = length - removed;
        asIScriptEngine* engine = objType_->GetEngine();
        asITypeInfo* subtype = objType_->GetSubType();
        for (asUINT n = 0; n < removed; ++n)
        {
            if (detached[n])
                engine->ReleaseScriptObject(detached[n], subtype);
        }
        if (detached != few)
            userFree(detached);
        return;
    }
    if (delta == 0 || !buffer_)
        return;
    // The sum is tested in 64 bits before it is narrowed: a length of 0xffffffff plus 2 would
    // otherwise wrap to 1 and pass the size check.
    if ((asQWORD)length + delta > 0xffffffffu || !CheckMaxSize((asUINT)(length + delta)))
    {
        if ((asQWORD)length + delta > 0xffffffffu)
            SetScriptException("Too large array size");
        return;
    }
    asUINT added = (asUINT)delta;
    if (at > length)
        at = length;

    // New objects are made before anything moves, so a creation that fails leaves the array as it was.
    SArrayBuffer* fresh = nullptr;
    if (IsObjectSubtype() && !IsHandleSubtype())
    {
        fresh = AllocBuffer(added);
        if (!fresh)
            return;
        // Construct reports failure through failed_, which otherwise marks an array that could not
        // be built. The earlier value is put back because this array is still usable.
        bool failedBefore = failed_;
        Construct(fresh, 0, added);
        if (failed_)
        {
            Destruct(fresh, 0, added);
            userFree(fresh);
            failed_ = failedBefore;
            return;
        }
    }

    SArrayBuffer* target = buffer_;
    // A new block gets exactly the needed capacity with no spare room, so scripts that add many
    // elements can call Reserve first to avoid repeated copying.
    if (buffer_->maxElements < length + added)
    {
        target = AllocBuffer(length + added);
        if (!target)
        {
            if (fresh)
            {
                Destruct(fresh, 0, added);
                userFree(fresh);
            }
            return;
        }
        target->maxElements = length + added;
        // Only the elements before the gap are copied here; the move below brings the rest,
        // whether the block is new or the same.
        memcpy(target->data, buffer_->data, (size_t)at * elementSize_);
    }
    // With length 5, at 1 and two added, elements 1 to 4 move to 3 to 6 and slots 1 and 2 become
    // the gap. Source and destination overlap when the block is reused, hence memmove.
    memmove(target->data + (size_t)(at + added) * elementSize_, buffer_->data + (size_t)at * elementSize_,
        (size_t)(length - at) * elementSize_);
    if (fresh)
    {
        // Ownership of the new objects passes to the gap with their pointers, so the temporary
        // block is freed without Destruct.
        memcpy(target->data + (size_t)at * elementSize_, fresh->data, (size_t)added * elementSize_);
        userFree(fresh);
    }
    else
        memset(target->data + (size_t)at * elementSize_, 0, (size_t)added * elementSize_);
    target->numElements = length + added;
    if (target != buffer_)
    {
        // The old block's pointers now live in the new one, so it too is freed without releasing
        // its elements.
        userFree(buffer_);
        buffer_ = target;
    }
}

// Grows or shrinks at the end only, so the elements that remain keep their indexes.
void CScriptArray::Resize(asUINT numElements)
{
    if (!CheckMaxSize(numElements))
        return;
    Resize((asINT64)numElements - (asINT64)GetSize(), GetSize());
}

// Raises the capacity without changing the length, and never lowers it. Slots are moved as raw
// bytes, so no reference count changes and objects keep their addresses, but the addresses of
// primitive and handle slots do change.
void CScriptArray::Reserve(asUINT maxElements)
{
    if (!buffer_ || maxElements <= buffer_->maxElements)
        return;
    if (!CheckMaxSize(maxElements))
        return;
    SArrayBuffer* target = AllocBuffer(maxElements);
    if (!target)
        return;
    target->maxElements = maxElements;
    target->numElements = buffer_->numElements;
    memcpy(target->data, buffer_->data, (size_t)buffer_->numElements * elementSize_);
    userFree(buffer_);
    buffer_ = target;
}

void CScriptArray::InsertAt(asUINT index, void* value)
{
    asUINT length = GetSize();
    // An index equal to the length is allowed and appends.
    if (index > length)
    {
        SetScriptException("Index out of bounds");
        return;
    }
    // The value may be an element of this array, which growing moves: primitives and handles are taken first.
    // An object element stays where it is, as slots hold pointers.
    alignas(8) asBYTE copy[16];
    if (!IsObjectSubtype() || IsHandleSubtype())
    {
        memcpy(copy, value, elementSize_);
        value = copy;
    }
    Resize(1, index);
    // An unchanged length means Resize failed with its exception already set. Going on would
    // overwrite the element now at index, or reach past the end.
    if (GetSize() == length)
        return;
    // Inserting c at 1 into [a, b] first gives [a, default, b], and this turns the default into c.
    SetValue(index, value);
}

void CScriptArray::InsertLastGrowing(void* value)
{
    InsertAt(GetSize(), value);
}

void CScriptArray::RemoveAt(asUINT index)
{
    if (index >= GetSize())
    {
        SetScriptException("Index out of bounds");
        return;
    }
    Resize(-1, index);
}

void CScriptArray::RemoveLast()
{
    // On an empty array the unsigned subtraction wraps to the largest index, which RemoveAt
    // rejects as out of bounds.
    RemoveAt(GetSize() - 1);
}

// Copies element by element into this array's own slots: handles share their objects, and objects
// are assigned by value. Self-assignment, another array type or a source without a buffer changes
// nothing.
CScriptArray& CScriptArray::operator=(const CScriptArray& other)
{
    if (&other == this || other.objType_ != objType_ || !other.buffer_)
        return *this;
    Resize(other.GetSize());
    // Resize could not reach the wanted length and has raised the exception, so no element is
    // copied.
    if (GetSize() != other.GetSize())
        return *this;
    asIScriptEngine* engine = objType_->GetEngine();
    asITypeInfo* subtype = objType_->GetSubType();
    // Releasing or assigning an element may run script code that changes either array.
    for (asUINT n = 0; n < GetSize() && n < other.GetSize(); ++n)
    {
        if (IsHandleSubtype())
        {
            void** slot = static_cast<void**>(SlotAt(n));
            void* next = *static_cast<void**>(other.SlotAt(n));
            void* previous = *slot;
            *slot = next;
            // The slot already holds the new handle, and its reference is taken before the old one
            // is released, so script code run by that release finds a valid element.
            if (next)
                engine->AddRefScriptObject(next, subtype);
            if (previous)
                engine->ReleaseScriptObject(previous, subtype);
        }
        else if (IsObjectSubtype())
            engine->AssignScriptObject(At(n), const_cast<void*>(other.At(n)), subtype);
        else
            memcpy(SlotAt(n), other.SlotAt(n), elementSize_);
    }
    return *this;
}

void CScriptArray::Reverse()
{
    asUINT length = GetSize();
    if (length < 2)
        return;
    alignas(8) asBYTE temp[16];
    // Raw slots are swapped, so objects change place by pointer without assignment or reference
    // counting. With five elements the pairs are 0 and 4, then 1 and 3, and the middle one stays.
    for (asUINT i = 0; i < length / 2; ++i)
    {
        void* low = SlotAt(i);
        void* high = SlotAt(length - 1 - i);
        memcpy(temp, low, elementSize_);
        memcpy(low, high, elementSize_);
        memcpy(high, temp, elementSize_);
    }
}

int CScriptArray::FindByRef(void* ref) const
{
    return FindByRef(0, ref);
}

// Searches by identity, not by equal value, and returns the first index from startAt or -1. A
// start past the end simply finds nothing.
int CScriptArray::FindByRef(asUINT startAt, void* ref) const
{
    asUINT length = GetSize();
    if (IsHandleSubtype())
    {
        // For handles, ref is the address of a handle, so the objects pointed at are compared; a
        // null handle finds the first empty slot.
        void* target = *static_cast<void**>(ref);
        for (asUINT n = startAt; n < length; ++n)
        {
            if (*static_cast<void**>(SlotAt(n)) == target)
                return (int)n;
        }
        return -1;
    }
    for (asUINT n = startAt; n < length; ++n)
    {
        // Objects match by their own address. A primitive matches only when ref is the address of
        // that very slot in this array.
        if (At(n) == ref)
            return (int)n;
    }
    return -1;
}

// Exchanges the buffers without touching any element. Both arrays must have the same type, because
// element size and release rules come from the type and do not travel with the buffer.
bool CScriptArray::Swap(CScriptArray& other)
{
    if (other.objType_ != objType_)
        return false;
    SArrayBuffer* t = buffer_;
    buffer_ = other.buffer_;
    other.buffer_ = t;
    return true;
}

int CScriptArray::GetRefCount()
{
    return refCount_;
}

void CScriptArray::SetFlag()
{
    gcFlag_ = true;
}

bool CScriptArray::GetFlag()
{
    return gcFlag_;
}

// Reports what the elements keep alive so that the collector can find cycles through this array.
// Primitives have nothing to report.
void CScriptArray::EnumReferences(asIScriptEngine* engine)
{
    if (!buffer_ || !IsObjectSubtype())
        return;
    asITypeInfo* subtype = objType_->GetSubType();
    bool valueType = !IsHandleSubtype() && (subtype->GetFlags() & asOBJ_VALUE);
    void** slots = reinterpret_cast<void**>(buffer_->data);
    for (asUINT n = 0; n < buffer_->numElements; ++n)
    {
        if (!slots[n])
            continue;
        // A value object belongs to this array alone and is not a collected object itself, so the
        // engine is asked to enumerate the references inside it; other elements are reported
        // directly.
        if (valueType)
            engine->ForwardGCEnumReferences(slots[n], subtype);
        else
            engine->GCEnumCallback(slots[n]);
    }
}

// The collector calls this to break a cycle. Dropping every element releases their references,
// while the empty array stays valid until its own last reference goes.
void CScriptArray::ReleaseAllHandles(asIScriptEngine*)
{
    Resize(0u);
}

// Registers the type with the engine. The type must come first, as the behaviours and methods
// after it refer to it by name, and each declaration string has to agree with the C++ signature
// bound to it.
void RegisterArray(asIScriptEngine* engine)
{
    engine->SetTypeInfoUserDataCleanupCallback(CleanupTypeInfoArrayCache, CScriptArray::CACHE_USER_DATA);
    // Collected unless the template callback finds that an instance's elements cannot hold references.
    engine->RegisterObjectType("Array<class T>", 0, asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)",
        asFUNCTION(ScriptArrayTemplateCallback), asCALL_CDECL);
    // The leading int&in of each factory is the array's type object, which the engine passes
    // itself; scripts do not write it.
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_FACTORY, "Array<T>@ f(int&in)",
        asFUNCTIONPR(CScriptArray::Create, (asITypeInfo*), CScriptArray*), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_FACTORY, "Array<T>@ f(int&in, uint)",
        asFUNCTIONPR(CScriptArray::Create, (asITypeInfo*, asUINT), CScriptArray*), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_FACTORY, "Array<T>@ f(int&in, uint, const T &in)",
        asFUNCTIONPR(CScriptArray::Create, (asITypeInfo*, asUINT, void*), CScriptArray*), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_LIST_FACTORY, "Array<T>@ f(int&in type, int&in list) {repeat T}",
        asFUNCTIONPR(CScriptArray::Create, (asITypeInfo*, void*), CScriptArray*), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptArray, AddRef),
        asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_RELEASE, "void f()", asMETHOD(CScriptArray, Release),
        asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_GETREFCOUNT, "int f()", asMETHOD(CScriptArray, GetRefCount),
        asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_SETGCFLAG, "void f()", asMETHOD(CScriptArray, SetFlag),
        asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_GETGCFLAG, "bool f()", asMETHOD(CScriptArray, GetFlag),
        asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_ENUMREFS, "void f(int&in)",
        asMETHOD(CScriptArray, EnumReferences), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("Array<T>", asBEHAVE_RELEASEREFS, "void f(int&in)",
        asMETHOD(CScriptArray, ReleaseAllHandles), asCALL_THISCALL);

    engine->RegisterObjectMethod("Array<T>", "T& opIndex(uint)", asMETHODPR(CScriptArray, At, (asUINT), void*),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "const T& opIndex(uint) const",
        asMETHODPR(CScriptArray, At, (asUINT) const, const void*), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "Array<T>& opAssign(const Array<T>& in)",
        asMETHOD(CScriptArray, operator=), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Insert(uint, const T& in)", asMETHOD(CScriptArray, InsertAt),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Erase(uint)", asMETHOD(CScriptArray, RemoveAt), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Push(const T& in)", asMETHOD(CScriptArray, InsertLast),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Pop()", asMETHOD(CScriptArray, RemoveLast), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Reserve(uint)", asMETHOD(CScriptArray, Reserve), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Resize(uint)", asMETHODPR(CScriptArray, Resize, (asUINT), void),
        asCALL_THISCALL);
    // Clear is a free function, so the engine passes the array as its last argument instead of as
    // this.
    engine->RegisterObjectMethod("Array<T>", "void Clear()", asFUNCTION(ScriptArrayClear), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Array<T>", "void Sort()", asMETHODPR(CScriptArray, SortAsc, (), void),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Sort(uint, uint)",
        asMETHODPR(CScriptArray, SortAsc, (asUINT, asUINT), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void SortReverse()", asMETHODPR(CScriptArray, SortDesc, (), void),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void SortReverse(uint, uint)",
        asMETHODPR(CScriptArray, SortDesc, (asUINT, asUINT), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void Reverse()", asMETHOD(CScriptArray, Reverse), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "int Find(const T&in) const",
        asMETHODPR(CScriptArray, Find, (void*) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "int Find(uint, const T&in) const",
        asMETHODPR(CScriptArray, Find, (asUINT, void*) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "int FindByRef(const T&in) const",
        asMETHODPR(CScriptArray, FindByRef, (void*) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "int FindByRef(uint, const T&in) const",
        asMETHODPR(CScriptArray, FindByRef, (asUINT, void*) const, int), asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "bool Swap(Array<T>&inout)", asMETHOD(CScriptArray, Swap),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "bool opEquals(const Array<T>&in) const",
        asMETHOD(CScriptArray, operator==), asCALL_THISCALL);
    // The get_ and set_ pairs are property accessors: scripts can read and write length, and
    // writing it does the same as calling Resize.
    engine->RegisterObjectMethod("Array<T>", "uint get_length() const", asMETHOD(CScriptArray, GetSize),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "void set_length(uint)", asMETHODPR(CScriptArray, Resize, (asUINT), void),
        asCALL_THISCALL);
    engine->RegisterObjectMethod("Array<T>", "bool get_empty() const", asMETHOD(CScriptArray, IsEmpty),
        asCALL_THISCALL);
    // Makes the T[] syntax in scripts mean Array<T>.
    engine->RegisterDefaultArrayType("Array<T>");
}

}
