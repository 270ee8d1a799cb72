#pragma once

// Conversions between engine containers and script arrays ("Array<T>", CScriptArray), for binding wrappers.
//
// Engine to script: the array is made with the type a declaration names ("float[]", "Array<String>"), looked up
// through the running script's Script subsystem (its cache, so each declaration is parsed once), and holds one
// reference, which passes to the receiver. Without a script running on this thread nothing is made: null.
//
// Thread: the thread that runs the script (the answers depend on its active context); no lock is taken.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"

namespace Rudi3R
{

/// The array type a declaration names, for the script running on this thread; null when none runs (or the
/// declaration names no type).
asITypeInfo* GetRunningScriptArrayType(const char* arrayType);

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

}
