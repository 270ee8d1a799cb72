#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/voip2.h"

namespace {

// The plain records' layouts are static_asserts beside them; the mask
// record holds std::string members, so only the order of its fields is seen.
TEST(ContainersTest, MaskRecordFieldOrder) {
  EXPECT_EQ(offsetof(voip2::MaskInfo, minVersion), 0u);
  EXPECT_LT(offsetof(voip2::MaskInfo, name), offsetof(voip2::MaskInfo, description));
  EXPECT_LT(offsetof(voip2::MaskInfo, preview), offsetof(voip2::MaskInfo, categories));
  EXPECT_LT(offsetof(voip2::MaskInfo, ar), offsetof(voip2::MaskInfo, userHint));
}

TEST(ContainersTest, StringOwnsATerminatedCopy) {
  voip::String s;
  EXPECT_EQ(s.text, nullptr);
  const char source[] = "abcdef";
  s.assign(source, 3);
  ASSERT_NE(s.text, nullptr);
  EXPECT_NE(s.text, source);
  EXPECT_STREQ(s.text, "abc");
  EXPECT_EQ(s.length, 3u);
  s.assign(s.text + 1, 2);  // from its own characters
  EXPECT_STREQ(s.text, "bc");
  s.assign("zzz", 0);
  EXPECT_EQ(s.text, nullptr);
  EXPECT_EQ(s.length, 0u);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(ContainersTest, VectorCopiesDeeply) {
  voip::String items[2] = {voip::String("one", 3), voip::String("two", 3)};
  voip::Vector<voip::String> v;
  v.assign(items, 2);
  ASSERT_EQ(v.count, 2u);
  EXPECT_NE(v.elements[0].text, items[0].text);
  items[0].assign("xxx", 3);
  EXPECT_STREQ(v.elements[0].text, "one");
  voip::Vector<voip::String> copy = v;
  v.assign(nullptr, 0);
  EXPECT_EQ(v.elements, nullptr);
  EXPECT_STREQ(copy.elements[1].text, "two");

  voip2::MaskInfo mask;
  mask.name.assign("cat", 3);
  mask.categories.assign(copy.elements, copy.count);
  mask.userHint = "smile";
  voip::Vector<voip2::MaskInfo> masks;
  masks.assign(&mask, 1);
  mask.categories.assign(nullptr, 0);
  EXPECT_STREQ(masks.elements[0].name.text, "cat");
  EXPECT_STREQ(masks.elements[0].categories.elements[1].text, "two");
  EXPECT_EQ(masks.elements[0].userHint, "smile");
}

TEST(ContainersTest, ParticipantsPacking) {
  struct Case {
    std::vector<std::string> ids;
    std::string packed;
  } cases[] = {
      {{}, std::string(1, '\0')},
      {{"a", "", "bc"}, std::string("a\0bc\0\0", 6)},
      {{"", ""}, std::string(1, '\0')},
      {{"peer@x"}, std::string("peer@x\0\0", 8)},
  };
  for (const auto& c : cases) {
    voip2::ConferenceParticipants p;
    p.assign(c.ids);
    EXPECT_EQ(std::string(p.participants, c.packed.size()), c.packed);
  }
  voip2::ConferenceParticipants p;
  p.assign({"x"});
  p.assign({"yy"});  // the earlier list is released, not leaked
  EXPECT_STREQ(p.participants, "yy");
}

// What the engine allocates, the application frees with the same allocator:
// a packed participant list handed over and released through it.
TEST(ContainersTest, ExtAllocatorReleasesWhatTheEngineHandsOver) {
  voip2::ConferenceParticipants p;
  p.assign({"bob", "", "carol"});
  char* handed = p.participants;
  p.participants = nullptr;  // the application takes it
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(0, std::memcmp(handed, "bob\0carol\0\0", 11));
  voip::ExtAllocator::Free(handed);  // the sanitizer build reports a mismatched free
  voip::ExtAllocator::Free(nullptr);
  char* b = voip::ExtAllocator::Alloc(16);
  ASSERT_NE(b, nullptr);
  std::memset(b, 1, 16);
  voip::ExtAllocator::Free(b);
}

}  // namespace
