/*
 * Builds a fixed table of name and value pairs for round-trip checks of the variant text forms.
 * Two maps are filled first because the table holds them by value: one becomes the "map" entry,
 * the other sits inside the "vector" entry. Callers walk the returned list and need no setup for
 * it.
 */
#pragma once

#include "Rudi3R/Core/Variant.h"

#include <utility>
#include <vector>

/// One variant of every type, each named, as the JSON and XML forms are checked with them (the oracle scripts know
/// these values). References name the type Texture2D, which the user registers a factory for.
inline std::vector<std::pair<const char*, Rudi3R::Variant>> VariantSamples()
{
    using namespace Rudi3R;
    // The keys cover a small number, a hashed name and 4294967295, the largest 32-bit value, which
    // a signed key form would turn into -1.
    VariantMap map;
    map[StringHash(42u)] = true;
    map[StringHash("Speed")] = 2.5f;
    map[StringHash(4294967295u)] = "last";
    // Sits as the third item of the "vector" sample, so a reader has to recurse from a vector into
    // a map and then into a resource reference.
    VariantMap nested;
    nested[StringHash(1u)] = ResourceRef(StringHash("Texture2D"), "Textures/Nested.png");
    // The empty strings in the middle of "reflist" and "strings" must survive, so a splitter that
    // drops empty fields fails here.
    return {
        {"none", Variant()},
        {"int", Variant(-7)},
        {"bool", Variant(true)},
        {"float", Variant(0.1f)},
        {"vector2", Variant(Vector2(1.5f, -2))},
        {"vector3", Variant(Vector3(1, 2, 3))},
        {"vector4", Variant(Vector4(1, 2, 3, 4))},
        {"quaternion", Variant(Quaternion(0.5f, 0.5f, 0.5f, 0.5f))},
        {"color", Variant(Color(1, 0.5f, 0.25f, 1))},
        {"string", Variant("text <\"quoted\"> & more")},
        {"buffer", Variant(PODVector<unsigned char>{0, 17, 255})},
        {"voidptr", Variant((void*)nullptr)},
        {"ref", Variant(ResourceRef(StringHash("Texture2D"), "Textures/Ramp.png"))},
        {"reflist", Variant(ResourceRefList(StringHash("Texture2D"), StringVector{"a.png", "", "b.png"}))},
        {"vector", Variant(VariantVector{Variant(1), Variant(VariantVector{Variant("inner")}), Variant(nested)})},
        {"map", Variant(map)},
        {"intrect", Variant(IntRect(1, 2, 3, 4))},
        {"intvector2", Variant(IntVector2(-5, 6))},
        {"ptr", Variant((RefCounted*)nullptr)},
        {"matrix3", Variant(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9))},
        {"matrix3x4", Variant(Matrix3x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12))},
        {"matrix4", Variant(Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16))},
        {"double", Variant(0.1)},
        {"strings", Variant(StringVector{"x", "", "z"})},
    };
}
