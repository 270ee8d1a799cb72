#pragma once

// Conversions between engine containers and script arrays ("Array<T>", CScriptArray), for binding wrappers.
//
// Engine to script: the array is made with the type a declaration names ("float[]", "Array<String>"), looked up
// through the running script's Script subsystem (its cache, so each declaration is parsed once), and holds one
// reference, which passes to the receiver. Without a script running on this thread nothing is made: null.
//
// Script to engine: a null array (a script passing null to an "@+" argument) gives an empty container.
//
// Thread: the thread that runs the script (the answers depend on its active context); no lock is taken.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"

#include <cstring>

namespace Rudi3R
{

/// The array type a declaration names, for the script running on this thread; null when none runs (or the
/// declaration names no type).
asITypeInfo* GetRunningScriptArrayType(const char* arrayType);

/// Copies of the array's elements (T's copy); a null array gives an empty vector.
template <class T> Vector<T> ArrayToVector(CScriptArray* array)
{
    Vector<T> result;
    if (!array)
        return result;
    unsigned count = array->GetSize();
    result.Resize(count);
    for (unsigned i = 0; i < count; ++i)
        result[i] = *static_cast<const T*>(array->At(i));
    return result;
}

/// Bytewise copies of the array's elements; a null array gives an empty vector.
template <class T> PODVector<T> ArrayToPODVector(CScriptArray* array)
{
    PODVector<T> result;
    if (!array)
        return result;
    unsigned count = array->GetSize();
    result.Resize(count);
    for (unsigned i = 0; i < count; ++i)
        memcpy(&result[i], array->At(i), sizeof(T));
    return result;
}

/// Fills dest with exactly the array's strings (none for a null array).
void ArrayToStringVector(CScriptArray* array, Vector<String>& dest);
/// Fills dest with exactly the array's variants (none for a null array).
void ArrayToVariantVector(CScriptArray* array, Vector<Variant>& dest);

/// A new script array of count elements, element i assigned from values[i]. Null when no script runs or the array
/// could not be made (the array has then set its script exception).
template <class T> CScriptArray* BufferToArray(const T* values, unsigned count, const char* arrayType)
{
    asITypeInfo* type = GetRunningScriptArrayType(arrayType);
    if (!type)
        return nullptr;
    CScriptArray* array = CScriptArray::Create(type, count);
    if (!array)
        return nullptr;
    for (unsigned i = 0; i < count; ++i)
        *static_cast<T*>(array->At(i)) = values[i];
    return array;
}

/// A new script array holding the vector's elements; null when no script runs or the array could not be made.
template <class T> CScriptArray* VectorToArray(const Vector<T>& vector, const char* arrayType)
{
    return BufferToArray<T>(vector.Buffer(), vector.Size(), arrayType);
}
template <class T> CScriptArray* VectorToArray(const PODVector<T>& vector, const char* arrayType)
{
    return BufferToArray<T>(vector.Buffer(), vector.Size(), arrayType);
}

/// A new array of handles to the vector's objects, each non-null one gaining a reference (null stays null).
template <class T> CScriptArray* VectorToHandleArray(const PODVector<T*>& vector, const char* arrayType)
{
    asITypeInfo* type = GetRunningScriptArrayType(arrayType);
    if (!type)
        return nullptr;
    CScriptArray* array = CScriptArray::Create(type, vector.Size());
    if (!array)
        return nullptr;
    for (unsigned i = 0; i < vector.Size(); ++i)
    {
        T* object = vector[i];
        if (object)
            object->AddRef();
        *static_cast<T**>(array->At(i)) = object;
    }
    return array;
}

}
