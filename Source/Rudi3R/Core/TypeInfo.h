#pragma once

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/StringHash.h"

namespace Rudi3R
{

/// Run-time type record of an engine class: the name, its hash and the base class's record (null at the root).
/// One static record per class, built on first use after its base's.
class TypeInfo
{
public:
    TypeInfo(const char* typeName, const TypeInfo* baseTypeInfo)
        : type_(typeName), typeName_(typeName), baseTypeInfo_(baseTypeInfo)
    {
    }

    /// True when this record or one along its base chain has the hash.
    bool IsTypeOf(StringHash type) const
    {
        for (const TypeInfo* current = this; current; current = current->baseTypeInfo_)
        {
            if (current->type_ == type)
                return true;
        }
        return false;
    }
    /// The same by record identity.
    bool IsTypeOf(const TypeInfo* typeInfo) const
    {
        for (const TypeInfo* current = this; current; current = current->baseTypeInfo_)
        {
            if (current == typeInfo)
                return true;
        }
        return false;
    }
    template <class T> bool IsTypeOf() const { return IsTypeOf(T::GetTypeInfoStatic()); }

    StringHash GetType() const { return type_; }
    const String& GetTypeName() const { return typeName_; }
    const TypeInfo* GetBaseTypeInfo() const { return baseTypeInfo_; }

private:
    StringHash type_;
    String typeName_;
    const TypeInfo* baseTypeInfo_;
};

}

/// Declares a class's static type record and its three type queries. The class's base must have declared its own
/// (a class directly below Object names Object, whose record is null).
#define RUDI3R_OBJECT(typeName, baseTypeName)                                                                         \
public:                                                                                                                \
    typedef typeName ClassName;                                                                                        \
    typedef baseTypeName BaseClassName;                                                                                \
    virtual Rudi3R::StringHash GetType() const override { return GetTypeInfoStatic()->GetType(); }                    \
    virtual const Rudi3R::String& GetTypeName() const override { return GetTypeInfoStatic()->GetTypeName(); }         \
    virtual const Rudi3R::TypeInfo* GetTypeInfo() const override { return GetTypeInfoStatic(); }                      \
    static Rudi3R::StringHash GetTypeStatic() { return GetTypeInfoStatic()->GetType(); }                              \
    static const Rudi3R::String& GetTypeNameStatic() { return GetTypeInfoStatic()->GetTypeName(); }                   \
    static const Rudi3R::TypeInfo* GetTypeInfoStatic()                                                                 \
    {                                                                                                                  \
        static const Rudi3R::TypeInfo typeInfoStatic(#typeName, BaseClassName::GetTypeInfoStatic());                  \
        return &typeInfoStatic;                                                                                        \
    }
