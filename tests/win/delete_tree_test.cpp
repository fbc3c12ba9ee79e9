// DeleteTree against real folders under Wine: only empty, visible directories go, depth first,
// the given folder last; files, and hidden or system folders, keep everything above them.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "archive_bytes.h"
#include "launcher.h"
#include "platform.h"
#include "workspace.h"

namespace {

struct TreeRow {
  const char* Name;
  std::vector<std::string> Make;                      // below the folder; directories end in "\"
  std::vector<std::pair<std::string, DWORD>> Attributes;  // set after making
  bool Removed;                                       // DeleteTree's result and the folder's fate
  std::vector<std::string> Left;                      // what stays below the folder
};

const TreeRow Rows[] = {
    // Wine quirk: Wine accepts FILE_ATTRIBUTE_READONLY for a folder but does not keep it, so
    // under Wine this row shows the nesting only; on Windows the attribute would block removal.
    {"NestedReadOnlyFolders",
     {"a\\b\\c\\", "a\\d\\", "e\\"},
     {{"a", FILE_ATTRIBUTE_READONLY}, {"a\\b\\c", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE}},
     true,
     {}},
    {"LeftOverFileKeepsItsFolders",
     {"keep\\deep\\file.txt", "empty\\inner\\", "other\\"},
     {},
     false,
     {"keep\\", "keep\\deep\\", "keep\\deep\\file.txt"}},
    {"FileAtTheTop", {"file.txt", "sub\\"}, {}, false, {"file.txt"}},
    {"HiddenFolderPassedOver", {"h\\", "v\\"}, {{"h", FILE_ATTRIBUTE_HIDDEN}}, false, {"h\\"}},
    {"SystemFolderPassedOver", {"s\\"}, {{"s", FILE_ATTRIBUTE_SYSTEM}}, false, {"s\\"}},
    {"HiddenFolderDeepDown",
     {"a\\h\\", "b\\c\\"},
     {{"a\\h", FILE_ATTRIBUTE_HIDDEN}},
     false,
     {"a\\", "a\\h\\"}},
};

void PrintTo(const TreeRow& row, std::ostream* out) { *out << row.Name; }

class DeleteTreeTest : public ::testing::TestWithParam<std::tuple<TreeRow, bool>> {
 protected:
  void SetUp() override {
    Folder = MakeFreshFolder("sfxwin");
    ASSERT_FALSE(Folder.empty());
    Folder.pop_back();  // the cases add the trailing backslash themselves
  }
  void TearDown() override { RemoveTree(Folder); }

  void Make(const std::string& relative) {
    std::string path = Folder + "\\";
    for (size_t from = 0, cut; (cut = relative.find('\\', from)) != std::string::npos; from = cut + 1)
      CreateDirectoryA((path + relative.substr(0, cut)).c_str(), nullptr);
    if (relative.back() != '\\') {
      ASSERT_TRUE(WriteFileBytes(path + relative, "left over"));
    }
  }

  std::string Folder;  // no trailing backslash
};

TEST_P(DeleteTreeTest, RemovesOnlyEmptyVisibleFolders) {
  const TreeRow& row = std::get<0>(GetParam());
  bool trailingBackslash = std::get<1>(GetParam());
  for (const std::string& path : row.Make) Make(path);
  for (const auto& attribute : row.Attributes)
    ASSERT_TRUE(SetFileAttributesA((Folder + "\\" + attribute.first).c_str(), attribute.second));

  EXPECT_EQ(DeleteTree(&Win32Files, (Folder + (trailingBackslash ? "\\" : "")).c_str()), row.Removed);
  EXPECT_EQ(GetFileAttributesA(Folder.c_str()) == INVALID_FILE_ATTRIBUTES, row.Removed);
  EXPECT_EQ(ListTree(Folder), row.Left);
  // What was passed over keeps its attributes.
  for (const auto& attribute : row.Attributes) {
    if (attribute.second & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
      EXPECT_EQ(GetFileAttributesA((Folder + "\\" + attribute.first).c_str()),
                attribute.second | FILE_ATTRIBUTE_DIRECTORY);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, DeleteTreeTest, ::testing::Combine(::testing::ValuesIn(Rows), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TreeRow, bool>>& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) ? "_WithBackslash" : "_WithoutBackslash");
                         });

TEST(DeleteTree, MissingFolderIsNotRemoved) {
  EXPECT_FALSE(DeleteTree(&Win32Files, "C:\\no such folder of sfxwin\\"));
}

// Blanks and control characters only: nothing to remove, reported as removed. Run from inside a
// folder with an empty subfolder, which a search relative to the current folder would take.
TEST(DeleteTree, BlanksAndControlsOnlyTouchNothing) {
  char temp[MAX_PATH + 1];
  ASSERT_TRUE(GetTempPathA(sizeof temp, temp));
  std::string base = std::string(temp) + "sfxwin-blank-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((base + "\\empty").c_str(), nullptr));
  char previous[MAX_PATH + 1];
  ASSERT_TRUE(GetCurrentDirectoryA(sizeof previous, previous));
  ASSERT_TRUE(SetCurrentDirectoryA((base + "\\empty").c_str()));
  for (const char* path : {"", " ", "\t", " \t\r\n\x01 "}) EXPECT_TRUE(DeleteTree(&Win32Files, path)) << int(path[0]);
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(ListTree(base), std::vector<std::string>{"empty\\"});
  RemoveTree(base);
}

}  // namespace
