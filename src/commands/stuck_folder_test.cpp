// A folder that stops answering costs the commands only its own entry: each
// file-system step has a deadline, and a step past it answers as an
// unreadable input does. The folder hangs through the platform layer's step
// hook, so these run on every system, Wine included; on Linux the FUSE test
// (tests/fuse) hangs a real mount.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "folders/folder_test_fixture.h"
#include "platform/bounded_steps.h"
#include "testing/hung_folder.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HungFolder;

// Long enough that a call that waits for no step stays well below it, even
// under Wine on a loaded machine.
constexpr auto kDeadline = 1s;

class StuckFolderTest : public testing::FolderRegistryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::wait_for_no_stuck_step());
    // A detected Community folder, then three custom ones.
    dir.write("roaming/Microsoft Flight Simulator 2024/Packages/Community/Liv/manifest.json",
              "{\"detected\":1}");
    for (const char* folder : {"a", "hung", "b"}) {
      for (const char* package : {"One", "Two", "Three"}) {
        dir.write(std::string(folder) + "/" + package + "/manifest.json",
                  std::string("{\"in\":\"") + folder + package + "\"}");
      }
    }
    write_folders_txt(dir / "a" + "\n" + dir / "hung" + "\n" + dir / "b");
    services_.app = app;
    services_.spawn = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  }

  // The call's answer, and how long it took.
  std::pair<CommandAnswer, Clock::duration> call(const std::string& name,
                                                 nlohmann::json args = nlohmann::json::object()) {
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answered->get_future();
    const auto start = Clock::now();
    EXPECT_TRUE(dispatch(
        {name, std::move(args), [answered](CommandAnswer answer) { answered->set_value(answer); }},
        services_));
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready) << name << " never answered";
    return {future.get(), Clock::now() - start};
  }

  nlohmann::json value_of(const std::string& name) {
    const auto [answer, took] = call(name);
    EXPECT_TRUE(answer.ok) << answer.json;
    return nlohmann::json::parse(answer.json);
  }

  const std::string timed_out = platform::system_error_text(platform::timed_out_error());
  testing::ScopedStepDeadline deadline_{kDeadline};
  ShellServices services_;
};

TEST_F(StuckFolderTest, ListAndScanAnswerInTimeAndOnlyTheFolderThatHangsChanges) {
  const nlohmann::json listed = value_of("list_folders");
  const nlohmann::json scanned = value_of("scan_folders");
  ASSERT_EQ(listed.size(), 4u);
  ASSERT_EQ(scanned.size(), 4u);
  ASSERT_EQ(listed[2]["path"], dir / "hung");

  HungFolder hung(dir / "hung");
  nlohmann::json expected_list = listed;
  expected_list[2]["exists"] = false;
  nlohmann::json expected_scan = scanned;
  expected_scan[2]["packages"] = nlohmann::json::array();
  expected_scan[2]["error"] = timed_out;

  const auto [list, list_took] = call("list_folders");
  EXPECT_LT(list_took, kDeadline + 1s);
  EXPECT_EQ(nlohmann::json::parse(list.json), expected_list);
  const auto [scan, scan_took] = call("scan_folders");
  EXPECT_LT(scan_took, kDeadline + 1s);
  EXPECT_EQ(nlohmann::json::parse(scan.json), expected_scan);

  // The step left behind holds the folder up: later calls answer at once and
  // leave nothing more behind.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto [again, took] = call(i % 2 ? "scan_folders" : "list_folders");
    EXPECT_LT(took, kDeadline);
    EXPECT_EQ(nlohmann::json::parse(again.json), i % 2 ? expected_scan : expected_list);
  }
  EXPECT_EQ(platform::stuck_steps(), 1u);
  EXPECT_EQ(hung.steps_held(), 1u);

  hung.answer();
  ASSERT_TRUE(testing::wait_for_no_stuck_step());
  EXPECT_EQ(value_of("list_folders"), listed);
  EXPECT_EQ(value_of("scan_folders"), scanned);
}

TEST_F(StuckFolderTest, AManifestThatDoesNotComeIsNullAndItsPackageStillListed) {
  const nlohmann::json scanned = value_of("scan_folders");
  // "Two" sorts last in its folder, so every other package there is read
  // before it.
  HungFolder hung(join_path(join_path(dir / "hung", "Two"), "manifest.json"));
  nlohmann::json expected = scanned;
  ASSERT_EQ(expected[2]["packages"][2]["folder"], "Two");
  expected[2]["packages"][2]["manifest"] = nullptr;

  const auto [scan, took] = call("scan_folders");
  EXPECT_LT(took, 2 * kDeadline + 1s);
  EXPECT_EQ(nlohmann::json::parse(scan.json), expected);
  EXPECT_EQ(platform::stuck_steps(), 1u);
}

TEST_F(StuckFolderTest, DiagnoseFindsNothingWhereTheFileSystemDoesNotAnswer) {
  dir.write("roaming/Microsoft Flight Simulator 2024/UserCfg.opt", "InstalledPackagesPath \"x\"\n");
  dir.write("roaming/Microsoft Flight Simulator/UserCfg.opt", "");
  const nlohmann::json before = value_of("diagnose");
  // Spelt as detection joins it, with the platform's separator.
  const std::string hung_folder = join_path(dir / "roaming", "Microsoft Flight Simulator 2024");
  // Every row inside the folder that hangs finds nothing; the others are
  // unchanged. The folder's UserCfg.opt and Community folder were found.
  nlohmann::json expected = before;
  std::size_t found_inside = 0;
  for (auto& row : expected) {
    if (!row["path"].get<std::string>().starts_with(hung_folder)) continue;
    if (row["found"] == true) ++found_inside;
    row["found"] = false;
    row["community"] = nullptr;
  }
  ASSERT_EQ(found_inside, 2u);
  ASSERT_EQ(before[3]["found"], true);  // APPDATA's 2020 UserCfg.opt, outside it

  HungFolder hung(hung_folder);
  const auto [answer, took] = call("diagnose");
  // The file, its Community folder and its Community2024 folder: each path
  // is a step of its own, and none lies below another.
  EXPECT_LT(took, 3 * kDeadline + 1s);
  EXPECT_EQ(nlohmann::json::parse(answer.json), expected);
}

TEST_F(StuckFolderTest, AnUnansweredFolderListFailsAnEditAndWritesNothing) {
  const auto before = bytes_of(folders_txt());
  HungFolder hung(folders_txt());
  pick(dir / "new");
  dir.make_dir("new");

  const auto [removed, remove_took] = call("remove_folder", {{"path", dir / "a"}});
  EXPECT_FALSE(removed.ok);
  EXPECT_EQ(removed.json, nlohmann::json(timed_out).dump());
  EXPECT_LT(remove_took, kDeadline + 1s);

  const auto [added, add_took] = call("add_folder");
  EXPECT_FALSE(added.ok);
  EXPECT_EQ(added.json, nlohmann::json("écriture de " + folders_txt() + " : " + timed_out).dump());
  EXPECT_LT(add_took, kDeadline + 1s);

  hung.answer();
  ASSERT_TRUE(testing::wait_for_no_stuck_step());
  EXPECT_EQ(bytes_of(folders_txt()), before);
  EXPECT_FALSE(exists(folders_txt() + ".lock"));
}

}  // namespace
}  // namespace korvane
