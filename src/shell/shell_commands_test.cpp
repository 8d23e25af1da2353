#include "shell/shell_commands.h"

#include <gtest/gtest.h>

#include "shell/access_policy.h"

namespace korvane::shell {
namespace {

TEST(ShellCommandsTest, AnswersTheApplicationQueries) {
  struct Case {
    std::string_view name;
    const char* json;
  };
  const Case cases[] = {
      {kAppNameCommand, "\"Korvane Companion\""},
      {kAppVersionCommand, "\"1.0.0\""},
      {kAppIdentifierCommand, "\"com.tessaline.korvane.agent\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = run_shell_command(c.name);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->json, c.json);
  }
  EXPECT_FALSE(run_shell_command("app.Name").has_value());
  EXPECT_FALSE(run_shell_command("dialog.open").has_value());
  EXPECT_FALSE(run_shell_command("list_folders").has_value());
}

TEST(ShellCommandsTest, EveryGrantedShellCommandHasAHandler) {
  // The catalogue lists only commands that something serves: a granted name
  // without a handler would pass the policy and then fail as unknown.
  for (const auto& set : shell_permission_sets()) {
    if (set.identifier == "dialog-default") continue;
    for (const auto& command : set.commands) {
      SCOPED_TRACE(command);
      EXPECT_TRUE(run_shell_command(command).has_value());
    }
  }
}

}  // namespace
}  // namespace korvane::shell
