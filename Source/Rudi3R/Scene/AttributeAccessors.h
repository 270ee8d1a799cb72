#pragma once

#include "Rudi3R/Core/Attribute.h"

namespace Rudi3R
{

/// How an accessor passes a value of type U: small values by value both ways, everything else as a const reference
/// to what the object holds.
template <class U> struct AttributeTrait
{
    typedef const U& ParameterType;
    typedef const U& ReturnType;
};
template <> struct AttributeTrait<bool>
{
    typedef bool ParameterType;
    typedef bool ReturnType;
};
template <> struct AttributeTrait<int>
{
    typedef int ParameterType;
    typedef int ReturnType;
};
template <> struct AttributeTrait<unsigned>
{
    typedef unsigned ParameterType;
    typedef unsigned ReturnType;
};
template <> struct AttributeTrait<float>
{
    typedef float ParameterType;
    typedef float ReturnType;
};

/// For getters that build their value on each call: returned by value, set through a const reference.
template <class U> struct MixedAttributeTrait
{
    typedef const U& ParameterType;
    typedef U ReturnType;
};

/// Moves one value of type U between a Variant and an object of class T through a getter and a setter member of T
/// (or of a base of T). Holds nothing else; checks and logs nothing. One object per registered attribute, shared by
/// every instance of T through the attribute descriptors.
template <class T, class U, class Trait = AttributeTrait<U>> class AttributeAccessorImpl : public AttributeAccessor
{
public:
    typedef typename Trait::ReturnType (T::*GetFunctionPtr)() const;
    typedef void (T::*SetFunctionPtr)(typename Trait::ParameterType);

    AttributeAccessorImpl(GetFunctionPtr getFunction, SetFunctionPtr setFunction)
        : getFunction_(getFunction), setFunction_(setFunction)
    {
    }

    /// The variant takes the getter's value with its own type (an unsigned as Int, the same 32 bits).
    void Get(const Serializable* ptr, Variant& dest) const override
    {
        const T* classPtr = static_cast<const T*>(ptr);
        dest = (classPtr->*getFunction_)();
    }
    /// The setter gets the variant's value converted by its typed getter (the type's empty value for a foreign
    /// type).
    void Set(Serializable* ptr, const Variant& src) override
    {
        T* classPtr = static_cast<T*>(ptr);
        (classPtr->*setFunction_)(src.Get<U>());
    }

private:
    GetFunctionPtr getFunction_;
    SetFunctionPtr setFunction_;
};

/// The same for an enumeration E: read as Int, written from an Int or a truncated Float or Double (0 for any other
/// type) with no range check; a setter that must refuse values outside E does so itself.
template <class T, class E> class EnumAttributeAccessorImpl : public AttributeAccessor
{
public:
    typedef E (T::*GetFunctionPtr)() const;
    typedef void (T::*SetFunctionPtr)(E);

    EnumAttributeAccessorImpl(GetFunctionPtr getFunction, SetFunctionPtr setFunction)
        : getFunction_(getFunction), setFunction_(setFunction)
    {
    }

    void Get(const Serializable* ptr, Variant& dest) const override
    {
        const T* classPtr = static_cast<const T*>(ptr);
        dest = (int)(classPtr->*getFunction_)();
    }
    void Set(Serializable* ptr, const Variant& src) override
    {
        T* classPtr = static_cast<T*>(ptr);
        (classPtr->*setFunction_)((E)src.GetInt());
    }

private:
    GetFunctionPtr getFunction_;
    SetFunctionPtr setFunction_;
};

/// The descriptor with its enum name list set.
inline AttributeInfo MakeEnumAttribute(AttributeInfo attr, const char** enumNames)
{
    attr.enumNames_ = enumNames;
    return attr;
}

}
