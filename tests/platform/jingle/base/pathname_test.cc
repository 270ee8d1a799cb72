/*
 * Checks how a path string splits into folder and file name, and how a DirectoryIterator lists
 * real entries. The iterator tests use a fixture that makes a new directory under /tmp for each
 * test and deletes it afterwards.
 */
#include "base/pathname.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace talk_base {
namespace {

// The split comes after the last slash and the folder keeps that slash, so "/masks" gives "/" and
// "masks". BaseName falls back to the last folder when the file name is empty: "a/b//" gives "b",
// while "/" has none.
TEST(PathnameTest, SplitsFolderAndFileName) {
  const struct {
    const char* path;
    const char* folder;
    const char* filename;
    const char* base;
  } cases[] = {
      {"a/b/mask.json", "a/b/", "mask.json", "mask.json"},
      {"a/b/", "a/b/", "", "b"},
      {"a/b//", "a/b//", "", "b"},
      {"root", "", "root", "root"},
      {"/", "/", "", ""},
      {"/masks", "/", "masks", "masks"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    Pathname p(c.path);
    EXPECT_EQ(c.folder, p.folder()) << c.path;
    EXPECT_EQ(c.filename, p.filename()) << c.path;
    EXPECT_EQ(c.base, p.BaseName()) << c.path;
    EXPECT_EQ(c.path, p.pathname()) << c.path;
  }
}

class DirectoryIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kit_dir_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root_ = tmpl;
  }
  void TearDown() override { ASSERT_EQ(0, std::system(("rm -rf '" + root_ + "'").c_str())); }

  // Every entry of the listing with whether it is a directory.
  std::map<std::string, bool> List(const std::string& path) {
    std::map<std::string, bool> entries;
    DirectoryIterator it;
    // A refused path yields an empty map, which differs from an empty directory, where "." and
    // ".." are still expected.
    if (!it.Iterate(Pathname(path))) return entries;
    // Iterate already stands on the first entry, so it is recorded before Next is called.
    do {
      EXPECT_TRUE(entries.emplace(it.Name(), it.IsDirectory()).second) << "listed twice: " << it.Name();
    } while (it.Next());
    EXPECT_FALSE(it.Next()) << "the end stays the end";
    return entries;
  }

  std::string root_;
};

TEST_F(DirectoryIteratorTest, ListsEveryEntryWithItsKind) {
  ASSERT_EQ(0, mkdir((root_ + "/sub").c_str(), 0755));
  std::ofstream(root_ + "/file.txt") << "x";
  // Link targets are relative to root_. The kind is that of the target: to_sub counts as a
  // directory, and a link to nothing does not.
  ASSERT_EQ(0, symlink("sub", (root_ + "/to_sub").c_str()));
  ASSERT_EQ(0, symlink("file.txt", (root_ + "/to_file").c_str()));
  ASSERT_EQ(0, symlink("nowhere", (root_ + "/dangling").c_str()));
  const std::map<std::string, bool> want = {{".", true},       {"..", true},      {"sub", true},
                                            {"file.txt", false}, {"to_sub", true}, {"to_file", false},
                                            {"dangling", false}};
  EXPECT_EQ(want, List(root_));
  EXPECT_EQ(want, List(root_ + "/")) << "a folder named with its separator";
}

TEST_F(DirectoryIteratorTest, RefusesWhatCannotBeListed) {
  std::ofstream(root_ + "/file.txt") << "x";
  DirectoryIterator it;
  EXPECT_FALSE(it.Iterate(Pathname(root_ + "/missing")));
  EXPECT_FALSE(it.Iterate(Pathname(root_ + "/file.txt")));
  EXPECT_FALSE(it.Iterate(Pathname("")));
  // After a refusal there is no current entry, so the accessors return false and an empty name.
  EXPECT_FALSE(it.Next());
  EXPECT_FALSE(it.IsDirectory());
  EXPECT_EQ("", it.Name());
  ASSERT_TRUE(it.Iterate(Pathname(root_))) << "the same iterator lists again after a failure";
}

}  // namespace
}  // namespace talk_base
