#include "core/wire_records.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(WireRecordsTest, FolderEntriesKeepMemberOrderAndWriteFalse) {
  EXPECT_EQ(encode(std::vector<FolderEntry>{}), "[]");
  const std::vector<FolderEntry> entries = {
      {"MSFS 2024", "D:\\MSFS/Community", false, true},
      {"Addons", "C:\\Users\\Zoë\\Addons\\", true, false},
  };
  EXPECT_EQ(
      encode(entries),
      R"j([{"label":"MSFS 2024","path":"D:\\MSFS/Community","custom":false,"exists":true},)j"
      R"j({"label":"Addons","path":"C:\\Users\\Zoë\\Addons\\","custom":true,"exists":false}])j");
}

TEST(WireRecordsTest, ScanResultsNestPackagesAndWriteNulls) {
  EXPECT_EQ(encode(std::vector<FolderScanResult>{}), "[]");
  const std::vector<FolderScanResult> results = {
      {"MSFS 2020",
       {{"a-livery", "{\"title\":\"A\"}\n"}, {"b", std::nullopt}, {"c", ""}},
       std::nullopt},
      {"Old", {}, "No such file or directory (os error 2)"},
      {"Empty", {}, std::nullopt},
  };
  EXPECT_EQ(
      encode(results),
      R"j([{"label":"MSFS 2020","packages":[{"folder":"a-livery","manifest":"{\"title\":\"A\"}\n"},)j"
      R"j({"folder":"b","manifest":null},{"folder":"c","manifest":""}],"error":null},)j"
      R"j({"label":"Old","packages":[],"error":"No such file or directory (os error 2)"},)j"
      R"j({"label":"Empty","packages":[],"error":null}])j");
}

TEST(WireRecordsTest, PackagesEncodedBeforehandJoinAsTheSameBytes) {
  // Escapes, a null manifest, invalid UTF-8 and an empty text, each joined
  // from a piece of its own or encoded in place.
  const FolderScanResult result = {
      "Community",
      {{"a", "{\"t\":\"\\\"\n\"}"}, {"b", std::nullopt}, {"c\xFF", "\x01\xC3"}, {"d", ""}},
      std::nullopt};
  const std::string expected = encode(std::vector<FolderScanResult>{result});
  for (const bool encoded_first : {false, true}) {
    SCOPED_TRACE(encoded_first);
    StringSink out;
    out += "[";
    std::size_t next = 0;
    EncodedPackage piece;  // one piece, encoded again for each package
    append_scan_result(
        out, result.label,
        [&]() -> std::optional<PackageRecord> {
          if (next == result.packages.size()) return std::nullopt;
          const PackageEntry& package = result.packages[next];
          const PackageView view{package.folder, package.manifest};
          if ((next++ % 2 == 0) != encoded_first) return view;
          piece.assign(view);
          return &piece;
        },
        result.error);
    out += ']';
    EXPECT_EQ(out.view(), expected);
  }
}

TEST(WireRecordsTest, SimulatorEntriesPutFoundBeforeCommunity) {
  const std::vector<SimulatorEntry> entries = {
      {"MSFS 2024", "C:\\L\\Packages/x/UserCfg.opt", "UserCfg.opt", true, "D:\\MSFS\\Community"},
      {"MSFS 2020", "C:\\R\\Microsoft Flight Simulator/UserCfg.opt", "UserCfg.opt", false,
       std::nullopt},
  };
  EXPECT_EQ(
      encode(entries),
      R"j([{"label":"MSFS 2024","path":"C:\\L\\Packages/x/UserCfg.opt","kind":"UserCfg.opt",)j"
      R"j("found":true,"community":"D:\\MSFS\\Community"},)j"
      R"j({"label":"MSFS 2020","path":"C:\\R\\Microsoft Flight Simulator/UserCfg.opt",)j"
      R"j("kind":"UserCfg.opt","found":false,"community":null}])j");
}

}  // namespace
}  // namespace korvane
