#pragma once

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/Variant.h"

#include <cstddef>

namespace Rudi3R
{

class Serializable;

/// Attribute mode flags.
static const unsigned AM_FILE = 0x1;
static const unsigned AM_NET = 0x2;
static const unsigned AM_DEFAULT = 0x3;
static const unsigned AM_LATESTDATA = 0x4;
static const unsigned AM_NOEDIT = 0x8;
static const unsigned AM_NODEID = 0x10;
static const unsigned AM_COMPONENTID = 0x20;
static const unsigned AM_NODEIDVECTOR = 0x40;
/// Attributes with any of these flags are skipped when an object is reset to its defaults.
static const unsigned AM_SKIP_ON_RESET = AM_NOEDIT | AM_NODEID | AM_COMPONENTID | AM_NODEIDVECTOR;

/// Getter and setter of one attribute, for values that are not read and written directly.
class AttributeAccessor : public RefCounted
{
public:
    virtual void Get(const Serializable* ptr, Variant& dest) const = 0;
    virtual void Set(Serializable* ptr, const Variant& src) = 0;
};

/// Descriptor of one attribute of a class: its type and name, where its value lives (accessor, or an offset inside
/// the object, or an outside address), its default and its mode. An accessor wins over a direct location.
struct AttributeInfo
{
    AttributeInfo() : type_(VAR_NONE), offset_(0), enumNames_(nullptr), mode_(AM_DEFAULT), ptr_(nullptr) {}
    /// Through an accessor, which gains a strong reference.
    AttributeInfo(VariantType type, const char* name, AttributeAccessor* accessor, const Variant& defaultValue,
                  unsigned mode)
        : type_(type), name_(name), offset_(0), enumNames_(nullptr), accessor_(accessor),
          defaultValue_(defaultValue), mode_(mode), ptr_(nullptr)
    {
    }
    /// Read and written directly at an offset inside the object.
    AttributeInfo(VariantType type, const char* name, size_t offset, const Variant& defaultValue, unsigned mode)
        : type_(type), name_(name), offset_((unsigned)offset), enumNames_(nullptr), defaultValue_(defaultValue),
          mode_(mode), ptr_(nullptr)
    {
    }

    VariantType type_;
    String name_;
    unsigned offset_;
    /// A null-terminated list: the attribute is an enumeration whose Int value indexes it.
    const char** enumNames_;
    SharedPtr<AttributeAccessor> accessor_;
    Variant defaultValue_;
    unsigned mode_;
    /// The value's address when it lives outside the object; used instead of the offset when set.
    void* ptr_;
};

}
