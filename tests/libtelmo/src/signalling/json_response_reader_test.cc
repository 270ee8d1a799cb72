#include <gtest/gtest.h>

#include "signalling/json_response_reader.h"

namespace {

using im::JsonResponseReader;

bool InitFrom(JsonResponseReader& r, const std::string& text) { return r.Init(text.data(), text.data() + text.size()); }

TEST(JsonResponseReaderTest, InitRefusesEmptyDocuments) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"{}", false}, {"[]", false}, {"null", false}, {"", false},        {"{\"a\":", false},
      {"5", true},   {"\"s\"", true}, {"[0]", true}, {"{\"a\":1}", true}, {"// note\n{\"a\":1}", true},
  };
  for (const auto& c : cases) {
    JsonResponseReader r;
    EXPECT_EQ(c.ok, InitFrom(r, c.text)) << c.text;
  }
  JsonResponseReader r;
  EXPECT_FALSE(r.Init(nullptr, nullptr));
  std::string deep(100000, '[');
  EXPECT_FALSE(InitFrom(r, deep));
}

TEST(JsonResponseReaderTest, Paths) {
  JsonResponseReader r;
  ASSERT_TRUE(InitFrom(r, R"({"a":{"b":7},"arr":[{"b":1}],"s":"x"})"));
  int32_t n = 0;
  EXPECT_TRUE(r.ReadInt("a/b", n));
  EXPECT_EQ(7, n);
  EXPECT_TRUE(r.ReadInt("/a//b/", n));
  EXPECT_FALSE(r.ReadInt("arr/b", n));
  EXPECT_FALSE(r.ReadInt("arr/0/b", n));
  EXPECT_FALSE(r.ReadInt("s/x", n));
  EXPECT_FALSE(r.isPathValid("missing"));
  EXPECT_TRUE(r.isPathValid("."));
  EXPECT_TRUE(r.isPathValid(""));
  EXPECT_EQ(r.root(), im::traverse(".", r.root()));
  EXPECT_EQ(nullptr, im::traverse("a", nullptr));

  const Json::Value* sub = nullptr;
  ASSERT_TRUE(r.ReadJsonValue("a", sub));
  JsonResponseReader inner(*sub);
  EXPECT_TRUE(inner.ReadInt("b", n));
  EXPECT_EQ(0u, r.GetArraySize());
  EXPECT_EQ(nullptr, r.GetArrayItem(0));
}

TEST(JsonResponseReaderTest, LenientConversions) {
  JsonResponseReader r;
  ASSERT_TRUE(InitFrom(r, R"({
    "u":"42", "ux":"42x", "neg":"-5", "big":"4294967296", "num":42, "real":2.5, "t":"true", "T":"TRUE",
    "b":true, "nul":null, "u64":"18446744073709551615", "u64n":"-1", "d":"1e3", "arr":["a","b",3], "obj":{},
    "phone":"+49 (30) 123-45,6", "huge":1e300, "empty":""
  })"));
  uint32_t u = 0;
  EXPECT_TRUE(r.ReadUInt("u", u));
  EXPECT_EQ(42u, u);
  EXPECT_TRUE(r.ReadUInt("num", u));
  EXPECT_FALSE(r.ReadUInt("ux", u));
  EXPECT_EQ(42u, u);  // written all the same; callers test the result
  EXPECT_FALSE(r.ReadUInt("neg", u));
  EXPECT_FALSE(r.ReadUInt("big", u));
  EXPECT_FALSE(r.ReadUInt("empty", u));
  EXPECT_FALSE(r.ReadUInt("huge", u));
  EXPECT_FALSE(r.ReadUInt("obj", u));

  int32_t i = 0;
  EXPECT_TRUE(r.ReadInt("neg", i));
  EXPECT_EQ(-5, i);
  EXPECT_TRUE(r.ReadInt("real", i));
  EXPECT_EQ(2, i);
  EXPECT_FALSE(r.ReadInt("big", i));

  uint64_t u64 = 0;
  EXPECT_TRUE(r.ReadUInt64("u64", u64));
  EXPECT_EQ(UINT64_MAX, u64);
  u64 = 3;
  EXPECT_FALSE(r.ReadUInt64("u64n", u64));
  EXPECT_FALSE(r.ReadUInt64("real", u64));
  EXPECT_EQ(3u, u64);

  double d = 0;
  EXPECT_TRUE(r.ReadDouble("d", d));
  EXPECT_EQ(1000.0, d);
  EXPECT_FALSE(r.ReadDouble("ux", d));

  bool b = false;
  EXPECT_TRUE(r.ReadBool("t", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(r.ReadBool("T", b));
  EXPECT_TRUE(r.ReadBool("num", b));
  EXPECT_FALSE(r.ReadBool("arr", b));

  std::string s = "keep";
  EXPECT_TRUE(r.ReadString("b", s));
  EXPECT_EQ("true", s);
  EXPECT_TRUE(r.ReadString("num", s));
  EXPECT_EQ("42", s);
  EXPECT_TRUE(r.ReadString("real", s));
  EXPECT_EQ("2.5", s);
  EXPECT_FALSE(r.ReadString("obj", s));
  EXPECT_FALSE(r.ReadString("nul", s));
  EXPECT_EQ("2.5", s);

  std::vector<std::string> list{"old"};
  EXPECT_FALSE(r.ReadStringVector("arr", list));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), list);
  EXPECT_FALSE(r.ReadStringVector("s", list));
  EXPECT_TRUE(list.empty());

  std::string phone = "0";
  EXPECT_TRUE(r.ReadPhoneNumber("phone", phone));
  EXPECT_EQ("0+493012345,6", phone);
  std::string none;
  EXPECT_FALSE(r.ReadPhoneNumber("t", none));
}

TEST(JsonResponseReaderTest, ReplaceDumpAndSerialize) {
  JsonResponseReader r;
  ASSERT_TRUE(InitFrom(r, R"({"a":{"s":"x","n":1}})"));
  EXPECT_TRUE(r.ReplaceString("a/s", "y\"z"));
  EXPECT_FALSE(r.ReplaceString("a/n", "y"));
  EXPECT_FALSE(r.ReplaceString("a/missing", "y"));
  EXPECT_EQ("{\"a\":{\"n\":1,\"s\":\"y\\\"z\"}}\n", r.Serialize());

  std::string out = "prefix:";
  EXPECT_TRUE(r.DumpToString("a/n", out, false));
  EXPECT_EQ("prefix:1\n", out);
  EXPECT_TRUE(r.DumpToString("a", out, true));
  EXPECT_EQ("{\n    \"n\" : 1,\n    \"s\" : \"y\\\"z\"\n}\n", out);

  const Json::Value fixed(5);
  JsonResponseReader readonly(fixed);
  EXPECT_FALSE(readonly.ReplaceString(".", "x"));

  JsonResponseReader arr;
  ASSERT_TRUE(InitFrom(arr, "[1,\"two\"]"));
  ASSERT_EQ(2u, arr.GetArraySize());
  EXPECT_EQ("two", arr.GetArrayItem(1)->asString());
  EXPECT_EQ(nullptr, arr.GetArrayItem(2));
  // Re-initialising frees the old document.
  ASSERT_TRUE(InitFrom(arr, "{\"k\":1}"));
  EXPECT_EQ(0u, arr.GetArraySize());
}

}  // namespace
