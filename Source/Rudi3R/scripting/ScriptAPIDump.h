#pragma once

// The pieces of the script API dump (Script::DumpAPI) that shape single rows: how accessor functions become
// properties, how a row is written in each mode, how rows and properties are ordered. Pure functions on strings, on
// any thread.

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/scripting/Script.h"

namespace Rudi3R
{

/// One property of a class or of the global scope, gathered from its accessors (or a plain member) before output.
struct PropertyInfo
{
    String propertyName_;
    /// The type as it will be printed.
    String typeText_;
    bool hasGetter_ = false;
    bool hasSetter_ = false;
    /// The accessors take an index.
    bool isIndexed_ = false;
};

/// Merges one "get_"/"set_" function (name and declaration) into the list: a getter sets the type from its return
/// type (with "[]" when it takes an index), a setter only when no type is known yet.
void ExtractPropertyInfo(const String& functionName, const String& declaration, Vector<PropertyInfo>& propertyInfos);

/// The text OutputAPIRow writes for a row; empty for a mode other than DOXYGEN and C_HEADER. Both modes turn "&in"
/// and "&out" into "&" (and drop every "&" with removeReference); DOXYGEN makes "- " + row + line feed, C_HEADER drops
/// handle marks, writes "?&" as "void*", every "T[]" as "Array<T>" and ends the row with the separator.
String FormatAPIRow(DumpMode mode, const String& row, bool removeReference, const String& separator);

/// A method declaration without a last parameter whose default names a deprecation, marked as deprecated for the
/// mode; any other declaration unchanged.
String ApplyDeprecation(DumpMode mode, const String& declaration);

/// Less-than on the texts from their first space on when both have one (the name, for a one-word type), else on
/// the whole texts; byte-wise.
bool ComparePropertyStrings(const String& lhs, const String& rhs);
/// Less-than on the property names, byte-wise.
bool ComparePropertyInfos(const PropertyInfo& lhs, const PropertyInfo& rhs);

}
