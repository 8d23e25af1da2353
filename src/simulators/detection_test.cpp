/*
 * Follows the way from the text of a UserCfg.opt to the Community folders that are listed and
 * reported. The text functions run on tables of literal input, in both path styles. The other
 * tests point LOCALAPPDATA and APPDATA into a temporary folder, write configuration files and
 * folders there, build the candidates from bases() and hand them to the detection functions. Those
 * functions look at the disk when called, so the files must be in place first. Whole records are
 * compared, so the order of the rows and the spelling of the paths count as well.
 */
#include "simulators/detection.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "simulators/same_folder.h"
#include "testing/test_support.h"

namespace korvane {

// Readable failure messages for the records compared below.
void PrintTo(const DetectedFolder& folder, std::ostream* out) {
  *out << "{" << folder.label << ", " << folder.path << "}";
}
// GoogleTest finds both overloads by argument-dependent lookup, so they stay in korvane beside the
// record types; inside the unnamed namespace below they would not be found. A missing community
// prints as "(none)", which tells it from an empty string.
void PrintTo(const SimulatorReportItem& item, std::ostream* out) {
  *out << "{" << item.label << ", " << item.path << ", " << item.kind << ", "
       << (item.found ? "found" : "not found") << ", " << item.community.value_or("(none)") << "}";
}

namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

// Naming both styles outright lets every build check Windows and POSIX joins, whatever its native
// style is.
constexpr auto W = PathStyle::windows;
constexpr auto P = PathStyle::posix;

// Relative to LOCALAPPDATA, with no slash at either end, so tests append "/UserCfg.opt" or
// "/Packages/Community". The forward slashes must stay as in the candidate tables, because
// candidate paths are compared as text.
constexpr std::string_view kStore2024 = "Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache";
constexpr std::string_view kStore2020 =
    "Packages/Microsoft.FlightSimulator_8wekyb3d8bbwe/LocalCache";

// Joins a string_view constant with a literal or a string, as in kStore2024 + "/UserCfg.opt". The
// result owns its bytes, so it may outlive both operands.
std::string operator+(std::string_view a, std::string_view b) { return std::string(a).append(b); }

// A line can do three things to the search. A line without the key, or with an empty value, is
// passed over; a well-formed line gives its value; a key line in another form stops the search
// with nothing. In InstalledPackagesPathNextBoot the character after the key is "N", a word
// character, so the line is passed over. In "InstalledPackagesPath=" it is "=", so the line counts
// as the key line and fails the test for a quote.
TEST(ReadInstalledPackagesPath, FirstKeyLineDecides) {
  struct Case {
    std::string_view name;
    std::string_view text;
    // nullopt stands for no answer. An empty string is not a possible result, since empty values
    // are passed over.
    std::optional<std::string> expected;
  };
  // Lines end at a line feed alone, so "A 1\r" and the key after it form one line that begins with
  // "A". A byte-order mark is not white space and stays in front of the key, which hides a key on
  // the first line but not one further down. Backslashes have no special meaning: one before the
  // closing quote belongs to the value, and backslash plus "n" stays two characters.
  const Case cases[] = {
      {"plain", "InstalledPackagesPath \"D:\\MSFS\"", "D:\\MSFS"},
      {"among other lines", "Version 1\nInstalledPackagesPath \"D:\\MSFS\"\nOther \"x\"\n",
       "D:\\MSFS"},
      {"no separator before the quote", "InstalledPackagesPath\"D:\\MSFS\"", "D:\\MSFS"},
      {"tab before the quote", "InstalledPackagesPath\t\"D:\\MSFS\"", "D:\\MSFS"},
      {"blanks, tabs and CRLF around", "A 1\r\n \t InstalledPackagesPath \"D:\\MSFS\" \t\r\nB\r\n",
       "D:\\MSFS"},
      {"Unicode white space around",
       "\u3000\u00A0InstalledPackagesPath\u2002\"D:\\MSFS\"\u2029\u0085", "D:\\MSFS"},
      {"last line without a line feed", "A 1\nInstalledPackagesPath \"E:\\X\"", "E:\\X"},
      {"value ending in a backslash", "InstalledPackagesPath \"D:\\MSFS\\\"", "D:\\MSFS\\"},
      {"value kept byte for byte", "InstalledPackagesPath \"  D:\\Jeux\\Modèles \\n \"",
       "  D:\\Jeux\\Modèles \\n "},
      {"text after the closing quote", "InstalledPackagesPath \"D:\\MSFS\" remark \"F:\\No\"",
       "D:\\MSFS"},
      {"first key line wins",
       "InstalledPackagesPath \"D:\\First\"\nInstalledPackagesPath \"D:\\Second\"", "D:\\First"},
      {"empty value passed over",
       "InstalledPackagesPath \"\"\nInstalledPackagesPath \"E:\\Addons\"", "E:\\Addons"},
      {"only an empty value", "InstalledPackagesPath \"\"\n", std::nullopt},
      // Another form of the key line ends the search.
      {"equals sign", "InstalledPackagesPath = \"D:\\MSFS\"", std::nullopt},
      {"equals sign, no blanks", "InstalledPackagesPath=\"D:\\MSFS\"", std::nullopt},
      {"no quotes", "InstalledPackagesPath D:\\MSFS", std::nullopt},
      {"only an opening quote", "InstalledPackagesPath \"D:\\MSFS", std::nullopt},
      {"key alone", "InstalledPackagesPath", std::nullopt},
      {"key alone with blanks", "  InstalledPackagesPath \t\r\n", std::nullopt},
      {"no quotes, then a good line",
       "InstalledPackagesPath D:\\MSFS\nInstalledPackagesPath \"E:\\Addons\"", std::nullopt},
      {"key alone, then a good line", "InstalledPackagesPath\nInstalledPackagesPath \"E:\\A\"",
       std::nullopt},
      // Lines that are not the key line.
      {"lower-case key", "installedpackagespath \"D:\\MSFS\"", std::nullopt},
      {"lower-case key, then the key",
       "installedPackagesPath \"D:\\A\"\nInstalledPackagesPath \"D:\\B\"", "D:\\B"},
      {"key not at the start", "# InstalledPackagesPath \"D:\\MSFS\"", std::nullopt},
      {"byte-order mark before the key", "\xEF\xBB\xBFInstalledPackagesPath \"D:\\MSFS\"",
       std::nullopt},
      {"byte-order mark, key further down",
       "\xEF\xBB\xBFInstalledPackagesPath \"D:\\A\"\r\nInstalledPackagesPath \"D:\\B\"\r\n",
       "D:\\B"},
      {"a lone CR does not end a line", "A 1\rInstalledPackagesPath \"D:\\MSFS\"", std::nullopt},
      {"longer key before the real one",
       "InstalledPackagesPathNextBoot \"E:\\New\"\nInstalledPackagesPath \"D:\\MSFS\"", "D:\\MSFS"},
      {"longer key after the real one",
       "InstalledPackagesPath \"D:\\MSFS\"\nInstalledPackagesPathNextBoot \"E:\\New\"", "D:\\MSFS"},
      {"longer keys only",
       "InstalledPackagesPathNextBoot \"E:\\New\"\nInstalledPackagesPath_2 \"E:\\B\"\n"
       "InstalledPackagesPath2 \"E:\\C\"",
       std::nullopt},
      {"empty text", "", std::nullopt},
      {"blank lines only", "\n\r\n \n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_installed_packages_path(c.text), c.expected);
  }
}

// Calls the function with a style of its own per row, so no file is read and the paths need not
// exist on the machine running the test.
TEST(CommunityFolderForConfig, ValueOrPackagesFolderBesideTheFile) {
  const std::string value = "InstalledPackagesPath \"D:\\MSFS\"\n";
  const std::string value_with_separator = "InstalledPackagesPath \"D:\\MSFS\\\"\n";
  // The equals sign ends the search with nothing, so this text leads to the Packages folder beside
  // the file, just as an empty text does.
  const std::string no_value = "InstalledPackagesPath = \"D:\\MSFS\"\n";
  struct Case {
    PathStyle style;
    std::string config_path, text, expected;
  };
  const Case cases[] = {
      {W, R"(C:\u\UserCfg.opt)", value, R"(D:\MSFS\Community)"},
      {W, R"(C:\u\UserCfg.opt)", value_with_separator, R"(D:\MSFS\Community)"},
      {W, R"(C:\u\UserCfg.opt)", "InstalledPackagesPath \"D:/MSFS/\"", "D:/MSFS/Community"},
      {W, R"(C:\Users\u\AppData\Local\)" + kStore2024 + "/UserCfg.opt", no_value,
       R"(C:\Users\u\AppData\Local\)" + kStore2024 + R"(\Packages\Community)"},
      {W, R"(C:\Users\u\AppData\Roaming\Microsoft Flight Simulator\UserCfg.opt)", "",
       R"(C:\Users\u\AppData\Roaming\Microsoft Flight Simulator\Packages\Community)"},
      {W, R"(C:\UserCfg.opt)", "", R"(C:\Packages\Community)"},
      {W, R"(\\server\share\UserCfg.opt)", "", R"(\\server\share\Packages\Community)"},
      {W, R"(\\?\C:\a\b/UserCfg.opt)", "", R"(\\?\C:\a\Packages\Community)"},
      {W, "UserCfg.opt", "", R"(Packages\Community)"},
      {W, "C:UserCfg.opt", "", R"(C:Packages\Community)"},
      {P, "/home/u/msfs/UserCfg.opt", value, R"(D:\MSFS/Community)"},
      {P, "/home/u/msfs/UserCfg.opt", value_with_separator, R"(D:\MSFS\Community)"},
      {P, "/home/u/msfs/UserCfg.opt", "InstalledPackagesPath \"/mnt/msfs/\"",
       "/mnt/msfs/Community"},
      {P, "/home/u/msfs/UserCfg.opt", no_value, "/home/u/msfs/Packages/Community"},
      {P, "/UserCfg.opt", "", "/Packages/Community"},
      {P, "UserCfg.opt", "", "Packages/Community"},
      {P, R"(msfs\UserCfg.opt)", "", "Packages/Community"},
  };
  for (const auto& c : cases) {
    // Several rows share a configuration path, so the trace carries the text too.
    SCOPED_TRACE(c.config_path + " | " + c.text);
    EXPECT_EQ(community_folder_for_config(c.config_path, c.text, c.style), c.expected);
  }
}

// Candidates are built from text alone here, so "base" need not exist. A base that is absent drops
// its rows, and the remaining rows keep their table order. With no Proton prefix given, the tables
// are the whole result.
TEST(SimulatorCandidates, RowsFollowTheBaseFoldersPresent) {
  const std::string local = join_path("base", "Local");
  const std::string roaming = join_path("base", "Roaming");
  // Joins with the same function as the code under test, so the separator after the base is right
  // on each platform while the relative text keeps its forward slashes.
  const auto at = [](const std::string& base, std::string_view relative) {
    return join_path(base, relative);
  };
  // The prefix is left unset, and the comparison covers it: a row outside Proton must not carry
  // one.
  const std::vector<SimulatorCandidate> local_configs = {
      {"MSFS 2024", at(local, kStore2024 + "/UserCfg.opt")},
      {"MSFS 2020", at(local, kStore2020 + "/UserCfg.opt")},
  };
  const std::vector<SimulatorCandidate> roaming_configs = {
      {"MSFS 2024", at(roaming, "Microsoft Flight Simulator 2024/UserCfg.opt")},
      {"MSFS 2020", at(roaming, "Microsoft Flight Simulator/UserCfg.opt")},
  };
  // Each 2024 Community row is followed by its Community2024 row.
  const std::vector<SimulatorCandidate> local_defaults = {
      {"MSFS 2024", at(local, kStore2024 + "/Packages/Community")},
      {"MSFS 2024", at(local, kStore2024 + "/Packages/Community2024")},
      {"MSFS 2020", at(local, kStore2020 + "/Packages/Community")},
  };
  const std::vector<SimulatorCandidate> roaming_defaults = {
      {"MSFS 2024", at(roaming, "Microsoft Flight Simulator 2024/Packages/Community")},
      {"MSFS 2024", at(roaming, "Microsoft Flight Simulator 2024/Packages/Community2024")},
      {"MSFS 2020", at(roaming, "Microsoft Flight Simulator/Packages/Community")},
  };
  // Takes the first list by value, so the shared expectations stay unchanged for the later checks.
  // Local rows go before roaming ones, as in both tables.
  const auto both = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  // Without any base both tables give nothing, not rows with bare relative paths.
  EXPECT_TRUE(config_file_candidates({}).empty());
  EXPECT_TRUE(default_community_candidates({}).empty());
  EXPECT_EQ(config_file_candidates({std::nullopt, roaming}), roaming_configs);
  EXPECT_EQ(default_community_candidates({std::nullopt, roaming}), roaming_defaults);
  EXPECT_EQ(config_file_candidates({local, std::nullopt}), local_configs);
  EXPECT_EQ(default_community_candidates({local, std::nullopt}), local_defaults);
  EXPECT_EQ(config_file_candidates({local, roaming}), both(local_configs, roaming_configs));
  EXPECT_EQ(default_community_candidates({local, roaming}), both(local_defaults, roaming_defaults));

  // An empty base is still a base; the relative text is then used alone.
  EXPECT_EQ(config_file_candidates({"", std::nullopt})[0].path, kStore2024 + "/UserCfg.opt");
}

// A temporary folder standing in for LOCALAPPDATA (local) and APPDATA
// (roaming), with helpers to place the simulators' files.
class SimulatorFolders : public ::testing::Test {
 protected:
  std::string local() const { return dir_ / "local"; }
  std::string roaming() const { return dir_ / "roaming"; }

  std::string store_2024() const { return join_path(local(), kStore2024); }
  std::string store_2020() const { return join_path(local(), kStore2020); }
  std::string roaming_2024() const {
    return join_path(roaming(), "Microsoft Flight Simulator 2024");
  }
  std::string roaming_2020() const { return join_path(roaming(), "Microsoft Flight Simulator"); }

  // The CR at the end is trimmed by the reader. The folder is written between the quotes as it
  // stands, so it must not hold a double quote, which would end the value early.
  static std::string key_line(std::string_view folder) {
    return "InstalledPackagesPath \"" + folder + "\"\r\n";
  }
  // Writes a file or makes a folder at an absolute path inside the fixture.
  void write(const std::string& path, std::string_view bytes) const {
    dir_.write(relative(path), bytes);
  }
  // Like write(), this accepts paths below dir_ alone. Folders in a second TempDir are made with
  // platform::create_directories instead.
  void make_dir(const std::string& path) const { dir_.make_dir(relative(path)); }
  // A path that does not exist raises no error here; what fails the test is a removal the system
  // refuses.
  static void remove(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(to_fs(path), error);
    EXPECT_FALSE(error) << error.message();
  }
  // A path made from a char string is read in the native narrow encoding, which on Windows need
  // not be UTF-8. The char8_t copy makes the bytes count as UTF-8 everywhere.
  static std::filesystem::path to_fs(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
  }
  std::string path(std::string_view relative) const { return dir_ / relative; }

  // Reads the environment anew on each call, so variables a test body sets for itself take effect.
  SimulatorBaseFolders bases() const { return simulator_base_folders(); }

 private:
  // Cuts the fixture's folder and one separator off the front: with /tmp/x as the folder,
  // /tmp/x/local/a becomes local/a. The path must lie below the folder. For the folder itself the
  // start would be one past the end, and substr would throw std::out_of_range.
  std::string relative(const std::string& path) const {
    EXPECT_TRUE(path.starts_with(dir_.path())) << path;
    return path.substr(dir_.path().size() + 1);
  }

  // Must stay the first member. The two environment members call local() and roaming() in their
  // initialisers, which read dir_, and members are built in the order of declaration. They are
  // also destroyed before it, in reverse order.
  TempDir dir_;
  ScopedEnvironment local_env_{"LOCALAPPDATA", local()};
  ScopedEnvironment roaming_env_{"APPDATA", roaming()};
  // simulator_base_folders() looks for Proton prefixes as well. One found on the machine would add
  // rows after the table rows and upset the tests that count candidates.
  testing::HomeWithoutSteam no_steam_;
};

TEST_F(SimulatorFolders, NoBaseFolderMeansNothingToLookAt) {
  // These scopes lie on top of the fixture's own values and end with the test body, before the
  // fixture's members are destroyed.
  ScopedEnvironment no_local("LOCALAPPDATA", std::nullopt);
  ScopedEnvironment no_roaming("APPDATA", std::nullopt);
  const auto found = bases();
  EXPECT_EQ(found.local, std::nullopt);
  EXPECT_EQ(found.roaming, std::nullopt);
  // No base means no candidates, and the report holds one item per candidate, so it must be empty
  // too.
  EXPECT_TRUE(
      diagnose_simulators(config_file_candidates(found), default_community_candidates(found))
          .empty());
}

// The blanks around APPDATA must survive, since a folder name may hold them and trimming would
// name another folder.
TEST_F(SimulatorFolders, BaseFoldersAreTakenAsTheyAre) {
  ScopedEnvironment no_local("LOCALAPPDATA", std::nullopt);
  ScopedEnvironment spaced("APPDATA", " " + roaming() + " ");
  const auto found = bases();
  EXPECT_EQ(found.local, std::nullopt);
  EXPECT_EQ(found.roaming, " " + roaming() + " ");
}

TEST_F(SimulatorFolders, EachConfigurationFileIsReadAndReported) {
  // 2024 Store: readable, both its Community folders exist; the report names
  // the first.
  const std::string addons = path("Addons");
  // Both folders lie in the packages folder the 2024 Store file names, so that single file gives
  // two detected folders.
  make_dir(join_path(addons, "Community"));
  make_dir(join_path(addons, "Community2024"));
  // Expected texts as the candidates build them: base, one separator, the
  // relative text with its forward slashes.
  const std::string config_2024 = join_path(local(), kStore2024 + "/UserCfg.opt");
  // The key stands on the second line, so the byte-order mark on the first does not hide it.
  write(config_2024, "\xEF\xBB\xBFVersion 1\r\n" + key_line(addons) + "Other 2\r\n");
  // 2020 Store: no file at all. Roaming 2024: a folder where the file should be.
  make_dir(join_path(roaming_2024(), "UserCfg.opt"));
  // Roaming 2020: valid text, but its Community folder does not exist.
  const std::string config_2020 = join_path(roaming(), "Microsoft Flight Simulator/UserCfg.opt");
  const std::string missing = path("Missing");
  // "found" in the report speaks of the configuration file, not of the folder it leads to. This
  // row is therefore found and names Missing/Community, while community_folders_from_config leaves
  // that folder out.
  write(config_2020, key_line(missing));
  // Default folders of their own: 2020 roaming, and 2024 roaming's
  // Community2024 without its Community.
  make_dir(join_path(roaming_2020(), "Packages/Community"));
  make_dir(join_path(roaming_2024(), "Packages/Community2024"));

  const auto configs = config_file_candidates(bases());
  const auto defaults = default_community_candidates(bases());
  // Two local and two roaming rows make four, three and three make six. ASSERT stops the test here
  // because fixed indexes into both lists follow.
  ASSERT_EQ(configs.size(), 4u);
  ASSERT_EQ(defaults.size(), 6u);

  EXPECT_EQ(community_folders_from_config(configs),
            (std::vector<DetectedFolder>{{"MSFS 2024", join_path(addons, "Community")},
                                         {"MSFS 2024", join_path(addons, "Community2024")}}));
  // Index 4 is the roaming Community2024 row and index 5 the roaming 2020 row. Index 3, the
  // Community folder before them, was not made, and its absence must not hide its neighbour.
  EXPECT_EQ(existing_default_community_folders(defaults),
            (std::vector<DetectedFolder>{{"MSFS 2024", defaults[4].path},
                                         {"MSFS 2020", defaults[5].path}}));

  // Default rows as written: base, one separator, the relative text.
  const std::vector<SimulatorReportItem> expected = {
      {"MSFS 2024", config_2024, "UserCfg.opt", true, join_path(addons, "Community")},
      {"MSFS 2020", configs[1].path, "UserCfg.opt", false, std::nullopt},
      {"MSFS 2024", configs[2].path, "UserCfg.opt", false, std::nullopt},
      {"MSFS 2020", config_2020, "UserCfg.opt", true, join_path(missing, "Community")},
      {"MSFS 2024", join_path(local(), kStore2024 + "/Packages/Community"), "Community", false,
       std::nullopt},
      {"MSFS 2024", join_path(local(), kStore2024 + "/Packages/Community2024"), "Community", false,
       std::nullopt},
      {"MSFS 2020", join_path(local(), kStore2020 + "/Packages/Community"), "Community", false,
       std::nullopt},
      {"MSFS 2024", join_path(roaming(), "Microsoft Flight Simulator 2024/Packages/Community"),
       "Community", false, std::nullopt},
      {"MSFS 2024", join_path(roaming(), "Microsoft Flight Simulator 2024/Packages/Community2024"),
       "Community", true, std::nullopt},
      {"MSFS 2020", join_path(roaming(), "Microsoft Flight Simulator/Packages/Community"),
       "Community", true, std::nullopt},
  };
  // The report keeps all ten rows, missing ones included, with configuration files first. A file's
  // item names its Community folder but not its Community2024, and the default rows leave the
  // community unset.
  EXPECT_EQ(diagnose_simulators(configs, defaults), expected);
}

// One bad byte rejects the whole file, even though its key line is well formed and the folder
// exists. In UTF-8 the byte E9 opens a three-byte sequence, and the quote after it cannot continue
// one.
TEST_F(SimulatorFolders, AFileThatIsNotUtf8IsPassedOver) {
  const std::string addons = path("Addons");
  make_dir(join_path(addons, "Community"));
  const std::string config = join_path(local(), kStore2020 + "/UserCfg.opt");
  // A single-byte code page: e-acute as one byte.
  write(config, "Pilote \"Andr\xE9\"\r\n" + key_line(addons));

  const auto configs = config_file_candidates(bases());
  EXPECT_TRUE(community_folders_from_config(configs).empty());
  const auto report = diagnose_simulators(configs, {});
  ASSERT_EQ(report.size(), 4u);
  // Row 1 is the 2020 Store file. It exists on disk but is reported as not found, because it did
  // not read as valid text.
  EXPECT_EQ(report[1],
            (SimulatorReportItem{"MSFS 2020", config, "UserCfg.opt", false, std::nullopt}));
}

// The path is compared as text: a doubled separator would still name an existing folder, so
// finding the folder proves nothing about the join.
TEST_F(SimulatorFolders, AValueEndingInASeparatorGivesNoDoubledSeparator) {
  const std::string addons = path("Addons");
  make_dir(join_path(addons, "Community"));
  write(join_path(store_2024(), "UserCfg.opt"), key_line(join_path(addons, "")));

  const auto detected = community_folders_from_config(config_file_candidates(bases()));
  ASSERT_EQ(detected.size(), 1u);
  EXPECT_EQ(detected[0].path, join_path(addons, "Community"));
}

TEST_F(SimulatorFolders, OneFolderForTwoSimulatorsKeepsTheEarlierRow) {
  struct Case {
    std::string name;
    std::string first_config, second_config;
    // The label of the earlier candidate row, whichever simulator that is. The Store rows for 2024
    // and 2020 come first and second, the roaming 2024 row third, so in the second case the 2020
    // label wins.
    std::string expected_label;
  };
  const Case cases[] = {
      {"both Store installs", store_2024(), store_2020(), "MSFS 2024"},
      {"2020 Store, 2024 roaming", store_2020(), roaming_2024(), "MSFS 2020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, outside dir_, which is why the fixture's make_dir cannot be used
    // for it.
    TempDir shared;
    const std::string packages = shared / "Packages";
    const std::string community = join_path(packages, "Community");
    ASSERT_OK(platform::create_directories(community));
    write(join_path(c.first_config, "UserCfg.opt"), key_line(packages));
    // The same folder written another way, with a "." name.
    write(join_path(c.second_config, "UserCfg.opt"), key_line(join_path(packages, ".")));

    // Both files lead to one folder identity, so one entry remains, with the first file's spelling
    // and without the "." of the second. No Community2024 exists here, so a 2024 file adds nothing
    // more.
    EXPECT_EQ(community_folders_from_config(config_file_candidates(bases())),
              (std::vector<DetectedFolder>{{c.expected_label, community}}));
    // The fixture's folder outlives the case. A file left behind would still be a candidate in the
    // next one.
    remove(join_path(c.first_config, "UserCfg.opt"));
    remove(join_path(c.second_config, "UserCfg.opt"));
  }
}

TEST_F(SimulatorFolders, FallbackFoldersAreTheDefaultFoldersOfTheSameRow) {
  // No usable key line: the Packages folder beside the file is used.
  const std::string config = join_path(store_2024(), "UserCfg.opt");
  // Without quotes the key line gives no value, so D:\MSFS is not used and the Packages folder
  // beside the file takes its place.
  write(config, "InstalledPackagesPath D:\\MSFS\r\n");
  make_dir(join_path(store_2024(), "Packages/Community"));
  make_dir(join_path(store_2024(), "Packages/Community2024"));

  const auto from_config = community_folders_from_config(config_file_candidates(bases()));
  const auto from_defaults =
      existing_default_community_folders(default_community_candidates(bases()));
  const std::string packages = join_path(store_2024(), "Packages");
  EXPECT_EQ(from_config,
            (std::vector<DetectedFolder>{{"MSFS 2024", join_path(packages, "Community")},
                                         {"MSFS 2024", join_path(packages, "Community2024")}}));
  // These paths name the same folders as those from the configuration file but may be spelled
  // differently. On Windows the default row keeps "/Packages/Community" from its table, while the
  // other path is joined with backslashes.
  EXPECT_EQ(from_defaults,
            (std::vector<DetectedFolder>{
                {"MSFS 2024", join_path(local(), kStore2024 + "/Packages/Community")},
                {"MSFS 2024", join_path(local(), kStore2024 + "/Packages/Community2024")}}));
  // The checks above let the test go on after a failure, so the sizes are asserted before elements
  // are indexed.
  ASSERT_EQ(from_config.size(), 2u);
  ASSERT_EQ(from_defaults.size(), 2u);
  // Compares the folders themselves, as equal text cannot be expected on every platform.
  EXPECT_TRUE(same_folder(from_config[0].path, from_defaults[0].path));
  EXPECT_TRUE(same_folder(from_config[1].path, from_defaults[1].path));
}

// MSFS 2024 reads Community2024 beside Community; MSFS 2020 reads Community
// alone. One packages folder named by several files is looked at again for
// each, and every folder is kept once, by the first file that leads to it.
TEST_F(SimulatorFolders, Community2024IsReadForMsfs2024Only) {
  struct Case {
    std::string name;
    std::vector<std::string> configs;       // folders whose UserCfg.opt names the packages folder
    std::vector<std::string_view> folders;  // made in the packages folder
    // Folder names stand alone here because the packages folder differs from case to case; the
    // full paths are put together in the loop.
    std::vector<std::pair<std::string_view, std::string_view>> expected;  // label, folder
  };
  // With the 2020 Store and 2024 roaming files on one folder, the 2020 row comes first and takes
  // Community. The 2024 row then leads to Community, already seen, and to Community2024, which is
  // new and gets the 2024 label. Duplicates are thus dropped per folder, not per file.
  const Case cases[] = {
      {"2024 with both folders",
       {store_2024()},
       {"Community", "Community2024"},
       {{"MSFS 2024", "Community"}, {"MSFS 2024", "Community2024"}}},
      {"2024 with Community2024 only",
       {roaming_2024()},
       {"Community2024"},
       {{"MSFS 2024", "Community2024"}}},
      {"2024 with Community only", {roaming_2024()}, {"Community"}, {{"MSFS 2024", "Community"}}},
      {"2020 holding a Community2024",
       {store_2020()},
       {"Community", "Community2024"},
       {{"MSFS 2020", "Community"}}},
      {"2020 holding only a Community2024", {roaming_2020()}, {"Community2024"}, {}},
      {"both Store installs on one folder",
       {store_2024(), store_2020()},
       {"Community", "Community2024"},
       {{"MSFS 2024", "Community"}, {"MSFS 2024", "Community2024"}}},
      {"2020 Store and 2024 roaming on one folder",
       {store_2020(), roaming_2024()},
       {"Community", "Community2024"},
       {{"MSFS 2020", "Community"}, {"MSFS 2024", "Community2024"}}},
      {"2020 Store and 2024 roaming, Community2024 only",
       {store_2020(), roaming_2024()},
       {"Community2024"},
       {{"MSFS 2024", "Community2024"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir shared;
    const std::string packages = shared / "Packages";
    for (const auto name : c.folders)
      ASSERT_OK(platform::create_directories(join_path(packages, name)));
    for (const auto& config : c.configs)
      write(join_path(config, "UserCfg.opt"), key_line(packages));

    std::vector<DetectedFolder> expected;
    for (const auto& [label, name] : c.expected)
      expected.push_back({std::string(label), join_path(packages, name)});
    // An empty expectation is a real case: a 2020 file beside nothing but a Community2024 folder
    // must give no entry at all.
    EXPECT_EQ(community_folders_from_config(config_file_candidates(bases())), expected);
    for (const auto& config : c.configs) remove(join_path(config, "UserCfg.opt"));
  }
}

// Both names resolve to one identity. Community is looked at first, so it keeps the entry and the
// link is dropped.
TEST_F(SimulatorFolders, ACommunity2024LinkedToCommunityIsListedOnce) {
  const std::string packages = path("Packages");
  make_dir(join_path(packages, "Community"));
  // Creating a symbolic link can need a special right, on Windows for instance, so a refusal skips
  // the test and does not fail it.
  if (!testing::make_symbolic_link(join_path(packages, "Community"),
                                   join_path(packages, "Community2024")))
    GTEST_SKIP() << "cannot create a symbolic link here";
  write(join_path(roaming_2024(), "UserCfg.opt"), key_line(packages));

  EXPECT_EQ(community_folders_from_config(config_file_candidates(bases())),
            (std::vector<DetectedFolder>{{"MSFS 2024", join_path(packages, "Community")}}));
}

// The resolved identity serves to spot duplicates and never replaces the path: the entry shows the
// folder as the configuration file leads to it.
TEST_F(SimulatorFolders, ACommunityFolderReachedThroughALinkKeepsTheLinkPath) {
  const std::string real = path("Elsewhere");
  make_dir(join_path(real, "Community"));
  const std::string link = path("Linked");
  if (!testing::make_symbolic_link(real, link))
    GTEST_SKIP() << "cannot create a symbolic link here";
  // The 2024 row comes first and goes through the link. The 2020 row names the real folder, which
  // has the same identity, so it is dropped although its path is the direct one.
  write(join_path(store_2024(), "UserCfg.opt"), key_line(link));
  write(join_path(store_2020(), "UserCfg.opt"), key_line(real));

  EXPECT_EQ(community_folders_from_config(config_file_candidates(bases())),
            (std::vector<DetectedFolder>{{"MSFS 2024", join_path(link, "Community")}}));
}

// Index 3 is the roaming 2024 Community path, where a plain file stands, so it does not count. The
// two 2020 folders are both listed although they share a label.
TEST_F(SimulatorFolders, OnlyExistingDefaultFoldersCountAndNoneAreMerged) {
  make_dir(join_path(store_2020(), "Packages/Community"));
  write(join_path(roaming_2024(), "Packages/Community"), "a file, not a folder");
  make_dir(join_path(roaming_2020(), "Packages/Community"));
  const auto defaults = default_community_candidates(bases());
  EXPECT_EQ(existing_default_community_folders(defaults),
            (std::vector<DetectedFolder>{{"MSFS 2020", defaults[2].path},
                                         {"MSFS 2020", defaults[5].path}}));
}

}  // namespace
}  // namespace korvane
