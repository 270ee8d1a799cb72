#pragma once

// The application-class flags a C++ type really has, at compile time (the script library's own reading of them is
// a run-time function): a value type registered with other flags travels differently in the script engine than
// in compiled code.

#include <angelscript.h>

#include <type_traits>

namespace Rudi3R
{

template <class T> constexpr asDWORD ValueTypeTraits()
{
    asDWORD flags = asOBJ_APP_CLASS;
    if (!std::is_trivially_default_constructible<T>::value)
        flags |= asOBJ_APP_CLASS_CONSTRUCTOR;
    if (!std::is_trivially_destructible<T>::value)
        flags |= asOBJ_APP_CLASS_DESTRUCTOR;
    if (!std::is_trivially_copy_assignable<T>::value)
        flags |= asOBJ_APP_CLASS_ASSIGNMENT;
    if (!std::is_trivially_copy_constructible<T>::value)
        flags |= asOBJ_APP_CLASS_COPY_CONSTRUCTOR;
    return flags;
}

}
