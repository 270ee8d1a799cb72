/*
 * Pins how the JSON text of a mask becomes a MaskDesc and which folders under a root end up
 * listed. Most cases hand text straight to ParseMaskDesc with a made-up folder prefix and compare
 * single fields, without touching the disk; the last two go through EnumerateMasks, one of them
 * over real folders made under /tmp. The cases share the Parse helper but no state, so their order
 * does not matter.
 */
#include "catalogue/mask_enumerator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mask {
namespace {

using Strings = std::vector<std::string>;

// Reports a refusal as a non-fatal failure, since ASSERT_TRUE cannot be used in a function that
// returns a value; the caller then compares whatever desc holds.
MaskDesc Parse(const std::string& text) {
  MaskDesc desc;
  EXPECT_TRUE(ParseMaskDesc(text, "root/a/", &desc)) << text;
  return desc;
}

TEST(MaskCatalogue, VersionRules) {
  // The two keys follow different rules. min_version wins only as a whole number that fits 32
  // bits: 3.0 gives 3, while 3.5, "3", true and 4294967296 (2^32) fall back to version. version is
  // looser: true counts as 1 and fractions are cut toward zero, so -7.9 gives -7, but out-of-range
  // numbers, strings, null and containers give 0.
  const struct {
    const char* json;
    int32_t version;
  } cases[] = {
      {R"({"min_version": 3, "version": 5})", 3},
      {R"({"min_version": "3", "version": 5})", 5},
      {R"({"min_version": 3.0, "version": 5})", 3},
      {R"({"min_version": 3.5, "version": 5})", 5},
      {R"({"min_version": true, "version": 5})", 5},
      {R"({"min_version": 4294967296, "version": 5})", 5},
      {R"({})", 0},
      {R"({"version": true})", 1},
      {R"({"version": 7.9})", 7},
      {R"({"version": -7.9})", -7},
      {R"({"version": 2147483647})", 2147483647},
      {R"({"version": -2147483648})", -2147483647 - 1},
      {R"({"version": 2147483648})", 0},
      {R"({"version": 1099511627776})", 0},
      {R"({"version": 18446744073709551615})", 0},
      {R"({"version": 1e300})", 0},
      {R"({"version": "5"})", 0},
      {R"({"version": [5]})", 0},
      {R"({"version": {"v": 5}})", 0},
      {R"({"version": null})", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.version, Parse(c.json).version) << c.json;
}

TEST(MaskCatalogue, CategoryPreviewAndFlagRules) {
  EXPECT_EQ(Strings{"fun"}, Parse(R"({"category": "fun"})").categories);
  EXPECT_EQ(Strings{""}, Parse(R"({"category": ""})").categories) << "a string is kept even when empty";
  // Inside an array an empty string is dropped, unlike the lone one above.
  EXPECT_EQ((Strings{"a", "c"}), Parse(R"({"category": ["a", "", "c"]})").categories);
  EXPECT_EQ((Strings{"3", "true", "2.0"}), Parse(R"({"category": [3, true, null, 2.0, ["x"], {"y": 1}]})").categories)
      << "scalars as strings; null, arrays and objects add nothing";
  EXPECT_EQ(Strings{}, Parse(R"({"category": 4})").categories);
  EXPECT_EQ(Strings{}, Parse(R"({"category": {"a": "b"}})").categories);

  // The preview is joined to the folder prefix, and one that would leave the folder becomes empty:
  // "img/../../p.png" climbs from root/a/img to root. "..p.png" stays because its dots are part of
  // a file name, not a path step of their own.
  const struct {
    const char* json;
    const char* preview;
  } previews[] = {
      {R"({"preview": "p.png"})", "root/a/p.png"},
      {R"({"preview": "img/p.png"})", "root/a/img/p.png"},
      {R"({"preview": "..p.png"})", "root/a/..p.png"},
      {R"({"preview": 7})", "root/a/7"},
      {R"({})", ""},
      {R"({"preview": ""})", ""},
      {R"({"preview": "/etc/passwd"})", ""},
      {R"({"preview": "../b/p.png"})", ""},
      {R"({"preview": "img/../../p.png"})", ""},
      {R"({"preview": ".."})", ""},
      {R"({"preview": ["p.png"]})", ""},
      {R"({"preview": {"file": "p.png"}})", ""},
  };
  for (const auto& c : previews) EXPECT_EQ(c.preview, Parse(c.json).preview) << c.json;

  // The booleans need a real JSON true; 1 and "true" do not count. An empty object is enough to
  // set mic, a string or an array is not, and ar is set when either of its two keys is true.
  const struct {
    const char* json;
    bool mouse, mic, ar;
    const char* hint;
  } flags[] = {
      {R"({"mouse_input": true, "microphone_effect": {}, "user_hint": "smile"})", true, true, false, "smile"},
      {R"({"mouse_input": 1, "microphone_effect": "yes", "user_hint": 3})", false, false, false, ""},
      {R"({"microphone_effect": []})", false, false, false, ""},
      {R"({"ar_obj_enable": false, "ar_background_enable": true})", false, false, true, ""},
      {R"({"ar_obj_enable": true})", false, false, true, ""},
      {R"({"ar_obj_enable": 1, "ar_background_enable": "true"})", false, false, false, ""},
  };
  for (const auto& c : flags) {
    const MaskDesc d = Parse(c.json);
    EXPECT_EQ(c.mouse, d.mouse_input) << c.json;
    EXPECT_EQ(c.mic, d.microphone_effect) << c.json;
    EXPECT_EQ(c.ar, d.ar) << c.json;
    EXPECT_EQ(c.hint, d.user_hint) << c.json;
  }
}

TEST(MaskCatalogue, RefusesWhatIsNotADescription) {
  for (const char* text : {"", "{", "[]", "5", "\"mask\"", "null", "{\"a\": }"}) {
    MaskDesc desc;
    EXPECT_FALSE(ParseMaskDesc(text, "root/a/", &desc)) << text;
  }
  MaskDesc desc;
  EXPECT_TRUE(ParseMaskDesc("// installed by hand\n{\"version\": 2} trailing", "root/a/", &desc))
      << "comments and text after the object, as the classic reader takes them";
  EXPECT_EQ(2, desc.version);
}

// Damaged descriptions never throw or crash, whatever is cut or replaced.
TEST(MaskCatalogue, SurvivesTruncatedAndCorruptedDescriptions) {
  const std::string good =
      R"({"name": "cat", "version": 5, "min_version": 2, "preview": "p.png", "category": ["a", "", 3],)"
      R"( "mouse_input": true, "microphone_effect": {"pitch": 1.5}, "ar_obj_enable": false,)"
      R"( "ar_background_enable": true, "user_hint": "smile \u00e9"})";
  const char* replacements[] = {"\x00", "\xff", "\"", "[", "{", "]", "}", ",", ":", "\\", "-", "1e999999", "\xc3"};
  size_t parsed = 0;
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    MaskDesc desc;
    parsed += ParseMaskDesc(good.substr(0, cut), "r/", &desc);
    for (const char* r : replacements) {
      std::string bad = good;
      // The last round has cut == good.size(), where replace would append, so the position is held
      // at the last character. The "\x00" entry has strlen 0 and needs its length of 1 given
      // explicitly.
      bad.replace(cut < bad.size() ? cut : bad.size() - 1, 1, std::string(r, r[0] ? std::strlen(r) : 1));
      MaskDesc other;
      parsed += ParseMaskDesc(bad, "r/", &other);
    }
  }
  // Shows that the loops also reached the accepting path; the uncut text is among the inputs.
  EXPECT_GT(parsed, 0u);
  MaskDesc desc;
  EXPECT_FALSE(ParseMaskDesc(std::string(100000, '['), "r/", &desc)) << "deep nesting is refused, not recursed";
  EXPECT_FALSE(ParseMaskDesc("{\"a\":" + std::string(5000, '{'), "r/", &desc));
}

// A downloaded description is read only up to its bound: one just inside it
// is listed, one a byte past it is left out unread.
TEST(MaskCatalogue, DescriptionsPastTheirBoundAreLeftOut) {
  char root[] = "/tmp/mask_bound_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(root));
  const std::string body = "{\"version\": 3}";
  for (const auto& [name, size] : {std::pair<std::string, size_t>{"inside", kMaxMaskDescBytes},
                                   std::pair<std::string, size_t>{"past", kMaxMaskDescBytes + 1}}) {
    const std::string folder = std::string(root) + "/" + name;
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    // Spaces pad the 14-byte body to the exact size. The temporary stream closes at the end of
    // this statement, so the file is complete before EnumerateMasks reads it.
    std::ofstream(folder + "/" + kMaskDeskFileName) << body << std::string(size - body.size(), ' ');
  }
  std::vector<MaskDesc> masks;
  EXPECT_TRUE(EnumerateMasks(root, masks));
  ASSERT_EQ(1u, masks.size());
  // The body has no name key, so this name comes from the folder.
  EXPECT_EQ("inside", masks[0].name);
  EXPECT_EQ(3, masks[0].version);
  EXPECT_EQ(0, std::system(("rm -rf " + std::string(root)).c_str()));
}

TEST(MaskCatalogue, AnUnlistableRootGivesFalseAndNothing) {
  // Starts with entries in the vector to show that a failed call also clears old results.
  std::vector<MaskDesc> masks(3);
  EXPECT_FALSE(EnumerateMasks("/nonexistent/masks/root", masks));
  EXPECT_TRUE(masks.empty());
  masks.resize(2);
  EXPECT_FALSE(EnumerateMasks("", masks));
  EXPECT_TRUE(masks.empty());
}

}  // namespace
}  // namespace mask
