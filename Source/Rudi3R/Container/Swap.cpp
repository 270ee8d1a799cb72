/*
 * Specialises Swap for strings and the untyped container bases by forwarding to their own Swap
 * members, in place of the generic temporary copy and two assignments.
 */
#include "Rudi3R/Container/HashBase.h"
#include "Rudi3R/Container/ListBase.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/VectorBase.h"

namespace Rudi3R
{

template <> void Swap<String>(String& first, String& second) { first.Swap(second); }
template <> void Swap<VectorBase>(VectorBase& first, VectorBase& second) { first.Swap(second); }
template <> void Swap<ListBase>(ListBase& first, ListBase& second) { first.Swap(second); }
template <> void Swap<HashBase>(HashBase& first, HashBase& second) { first.Swap(second); }

}
