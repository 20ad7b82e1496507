#include "providers/claude/project_folder.hpp"

#include <gtest/gtest.h>

namespace trovane::claude {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ProjectFolderName, ReplacesEveryUnitOutsideLettersAndDigits) {
  struct Case {
    std::string dir;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/work/my.app_v2", "-work-my-app-v2"},
      {"/home/me/work dir", "-home-me-work-dir"},
      // No trimming: the spaces at both ends become dashes too.
      {" /x ", "--x-"},
      // One dash per UTF-16 unit: the emoji takes two, "é" one.
      {"/a/\xF0\x9F\x98\x80\xC3\xA9", "-a----"},
      {"C:\\Users\\me\\my_project", "C--Users-me-my-project"},
      {"/tmp/a+b~c@d", "-tmp-a-b-c-d"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(project_folder_name(c.dir), c.expected) << c.dir;
}

TEST(ProjectFolderName, LongNamesAreCutAndGetAHashSuffix) {
  // Exactly 200 units: unchanged.
  const std::string at_limit = "/" + repeat("a", 199);
  EXPECT_EQ(project_folder_name(at_limit), "-" + repeat("a", 199));

  // Suffixes worked out independently with the agent's own arithmetic.
  struct Case {
    std::string dir;
    std::string tail_of_cut;
    std::string suffix;
  };
  const std::vector<Case> cases = {
      {"/" + repeat("a", 200), "aaaaaaaaaaaa", "-b6ymvl"},                               // negative hash
      {"/deep/" + repeat("x\xF0\x9F\x98\x80", 80) + "/end", "-x--x--x--x-", "-h5shj4"},  // surrogate pairs
      {"/p/" + repeat("Zz9_", 60), "z9-Zz9-Zz9-Z", "-t6v9cm"},                           // positive hash
  };
  for (const Case& c : cases) {
    const std::string name = project_folder_name(c.dir);
    ASSERT_EQ(name.size(), 200 + c.suffix.size()) << c.dir;
    EXPECT_EQ(name.substr(200), c.suffix) << c.dir;
    EXPECT_EQ(name.substr(188, 12), c.tail_of_cut) << c.dir;
  }
  // The cut keeps the leading part of the name.
  EXPECT_EQ(project_folder_name("/p/" + repeat("Zz9_", 60)).substr(0, 11), "-p-Zz9-Zz9-");
}

}  // namespace
}  // namespace trovane::claude
