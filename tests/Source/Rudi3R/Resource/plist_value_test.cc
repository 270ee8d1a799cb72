// PListValue: kind changes free the old payload, typed reads give defaults, copies are deep, and a dictionary or
// array set from inside its own tree keeps its source intact.
#include "Rudi3R/Resource/PListFile.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

TEST(PListValueTest, KindsAndDefaults)
{
    PListValue v;
    EXPECT_EQ(PLIST_NONE, v.GetKind());
    v.SetInt(7);
    EXPECT_EQ(PLIST_INT, v.GetKind());
    EXPECT_EQ(7, v.GetInt());
    // Number getters do not convert between kinds, so an int read as a float gives the default
    // 0.0f.
    EXPECT_EQ(0.0f, v.GetFloat());
    EXPECT_EQ(IntRect::ZERO, v.GetIntRect());
    v.SetString("{{1,2},{3,4}}");
    // The text holds position and size, while IntRect takes left, top, right, bottom: 1 + 3 = 4
    // and 2 + 4 = 6.
    EXPECT_EQ(IntRect(1, 2, 4, 6), v.GetIntRect());
    EXPECT_EQ(0, v.GetInt());
    v.SetFloat(2.5f);
    EXPECT_STREQ("", v.GetString().CString());
    // Comparing addresses proves that the default is the shared empty object and not a temporary.
    EXPECT_EQ(&EMPTY_VALUEMAP, &v.GetValueMap());
    EXPECT_EQ(&EMPTY_VALUEVECTOR, &v.GetValueVector());
    v.Reset();
    EXPECT_EQ(PLIST_NONE, v.GetKind());
}

TEST(PListValueTest, DeepCopiesAndOrder)
{
    PListValue root;
    PListValueMap& map = root.ConvertToValueMap();
    map["b"] = PListValue(1);
    map["a"].ConvertToValueVector().Push(PListValue(String("x")));
    // Assigning to an existing key replaces the value but keeps its place, so "b" stays ahead of
    // "a"; a sorted map would fail the Begin() check below.
    map["b"] = PListValue(true);

    PListValue copy(root);
    // Changes the original after the copy was taken; the copy must still read "x".
    root.ConvertToValueMap()["a"].ConvertToValueVector()[0].SetInt(3);
    const PListValueMap& copied = copy.GetValueMap();
    ASSERT_EQ(2u, copied.Size());
    EXPECT_STREQ("b", copied.Begin()->first_.CString());
    EXPECT_TRUE(copied.Begin()->second_.GetBool());
    EXPECT_STREQ("x", copied["a"]->GetValueVector()[0].GetString().CString());

    PListValue array;
    array.ConvertToValueVector().Push(PListValue(1));
    array.SetValueMap(copied);
    EXPECT_EQ(PLIST_MAP, array.GetKind());
    EXPECT_EQ(2u, array.GetValueMap().Size());
}

TEST(PListValueTest, SourcesInsideTheTargetSurvive)
{
    PListValue root;
    PListValueMap& map = root.ConvertToValueMap();
    map["inner"].ConvertToValueMap()["k"] = PListValue(String("v"));
    map["list"].ConvertToValueVector().Push(PListValue(5));

    // The source is the target's own child: it must be read before the target's payload goes.
    root.SetValueMap(root.GetValueMap()["inner"]->GetValueMap());
    ASSERT_EQ(1u, root.GetValueMap().Size());
    EXPECT_STREQ("v", root.GetValueMap()["k"]->GetString().CString());

    PListValue list;
    list.ConvertToValueVector().Push(PListValue(String("s")));
    // The same hazard through operator=: the source element lives in the vector that the
    // assignment discards.
    list = list.GetValueVector()[0];
    EXPECT_STREQ("s", list.GetString().CString());

    PListValue self(String("same"));
    self = self;
    // Here self still holds a string, so the source is the shared empty vector; in the second call
    // the source is self's own payload.
    self.SetValueVector(self.GetValueVector());
    EXPECT_EQ(PLIST_VECTOR, self.GetKind());
    self.SetValueVector(self.GetValueVector());
    EXPECT_EQ(0u, self.GetValueVector().Size());
}
