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
  // Escapes, a null manifest, invalid UTF-8, an empty text and characters
  // past U+007F, each joined from a piece of its own or encoded in place, in
  // UTF-8 and in ASCII.
  const FolderScanResult result = {"Community",
                                   {{"a", "{\"t\":\"\\\"\n\"}"},
                                    {"b", std::nullopt},
                                    {"c\xFF", "\x01\xC3"},
                                    {"d", ""},
                                    {"\xC3\xA9", "{\"t\":\"\xF0\x9F\x9B\xA9\"}"}},
                                   std::nullopt};
  const std::string expected = encode(std::vector<FolderScanResult>{result});
  StringSink expected_ascii;
  append_ascii_json(expected_ascii, expected);
  for (const bool encoded_first : {false, true}) {
    for (const bool ascii : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "encoded first " << encoded_first << ", ascii " << ascii);
      StringSink out;
      out.set_ascii_only(ascii);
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
      EXPECT_EQ(out.view(), ascii ? expected_ascii.view() : expected);
    }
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
