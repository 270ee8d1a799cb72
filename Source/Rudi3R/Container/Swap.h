#pragma once

namespace Rudi3R
{

class String;
class VectorBase;
class ListBase;
class HashBase;

/// Exchanges two values through a temporary copy.
template <class T> inline void Swap(T& first, T& second)
{
    T temp(first);
    first = second;
    second = temp;
}

/// Container and string swaps exchange their fields only; no element is copied.
template <> void Swap<String>(String& first, String& second);
template <> void Swap<VectorBase>(VectorBase& first, VectorBase& second);
template <> void Swap<ListBase>(ListBase& first, ListBase& second);
template <> void Swap<HashBase>(HashBase& first, HashBase& second);

}
