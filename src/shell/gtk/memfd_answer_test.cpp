#include "shell/gtk/memfd_answer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/gtk/answer_scripts.h"
#include "simulators/scanner.h"
#include "testing/node_runner_posix.h"
#include "testing/test_support.h"

namespace korvane::shell::gtk {
namespace {

// The text a sealed descriptor holds, read as the web process reads it.
std::string read_sealed(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "<no stat>";
  const auto size = static_cast<std::size_t>(status.st_size);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) return "<no map>";
  std::string text(static_cast<const char*>(bytes), size);
  munmap(bytes, size);
  return text;
}

TEST(MemfdAnswerSinkTest, ASmallReplyStaysOnTheHeap) {
  MemfdAnswerSink out(4096);
  out += std::string(4000, 's');
  EXPECT_FALSE(out.in_memfd());
  EXPECT_EQ(out.seal().fd, -1);  // the small way: the text stays
  EXPECT_EQ(out.view(), std::string(4000, 's'));
}

// Written through many growths past the threshold, the text is whole in one
// sealed memfd of its exact size, NUL-terminated, that no one can change;
// also when advice split the mapping, which then cannot be remapped whole.
TEST(MemfdAnswerSinkTest, ALargeReplyIsSealedInAMemfdOfItsSize) {
  MemfdAnswerSink out(4096);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string piece = "{\"n\":" + std::to_string(i) + ",\"t\":\"caf\xC3\xA9\"},";
    out += piece;
    expected += piece;
    if (i == 10) out.reserve(1 << 16);  // a writer that knows it is large
    if (i == 5000) {
      // Advice on the room past the end splits the mapping in two parts.
      const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
      const auto end =
          (reinterpret_cast<std::uintptr_t>(out.data() + out.size()) + page - 1) & ~(page - 1);
      const auto room_end = reinterpret_cast<std::uintptr_t>(out.room_end()) & ~(page - 1);
      if (room_end > end) {
        ASSERT_EQ(madvise(reinterpret_cast<void*>(end), room_end - end, MADV_NOHUGEPAGE), 0);
      }
    }
  }
  ASSERT_TRUE(out.in_memfd());
  EXPECT_EQ(out.view(), expected);
  const AnswerPart last = out.seal();
  const int fd = last.fd;
  ASSERT_GE(fd, 0);
  EXPECT_EQ(last.index, 0u);  // nothing asked for parts
  EXPECT_EQ(out.parts_sent(), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(out.in_memfd());
  EXPECT_EQ(read_sealed(fd), expected + '\0');
  EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  EXPECT_NE(ftruncate(fd, 1), 0);
  close(fd);
}

// A scan's reply, written as the bridge writes it: its head, the answer, its
// end. The tree has folders long and short, an empty one and a missing one.
void write_reply(AnswerSink& out, const std::vector<FolderEntry>& folders) {
  out.set_ascii_only(true);
  out += "{\"id\":7,\"ok\":true,\"value\":";
  out.enter("{\"value\":", "}");
  scan_all_folders_json(out, folders, ManifestReaders{1, 2});
  out.leave();
  out += '}';
}

std::vector<FolderEntry> scan_tree(const korvane::testing::TempDir& dir) {
  for (int i = 0; i < 120; ++i) {
    dir.write("long/p" + std::to_string(i) + "/manifest.json",
              "{\"title\":\"Caf\xC3\xA9 \xF0\x9F\x9B\xA9 " + std::to_string(i) + "\",\"x\":\"" +
                  std::string(static_cast<std::size_t>(i * 7 % 300), 'x') + "\"}");
  }
  dir.make_dir("empty");
  dir.write("short/only/manifest.json", "not json \"at all\"");
  dir.make_dir("short/nothing");
  return {{"Long", dir / "long"},
          {"Empty", dir / "empty"},
          {"Missing", dir / "missing"},
          {"Short", dir / "short"},
          {"Empty too", dir / "empty"}};
}

// Each part is a JSON text of its own, sealed, numbered in order, and
// opens again what the one before it closed: the reply's object, the
// answer's array, a folder and its list of packages.
TEST(MemfdAnswerSinkTest, ALongReplyGoesInSealedPartsThatEachParse) {
  korvane::testing::TempDir dir;
  std::vector<AnswerPart> parts;
  MemfdAnswerSink out(
      64, [&](AnswerPart part) { parts.push_back(part); }, 2048);
  write_reply(out, scan_tree(dir));
  EXPECT_GT(out.parts_sent(), 5u);
  EXPECT_EQ(out.parts_sent(), parts.size());
  parts.push_back(out.seal());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    ASSERT_GE(parts[i].fd, 0);
    EXPECT_EQ(parts[i].index, i);
    EXPECT_EQ(parts[i].depth, i == 0 ? 0u : 4u);
    EXPECT_EQ(fcntl(parts[i].fd, F_GET_SEALS),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    std::string text = read_sealed(parts[i].fd);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
    if (i > 0) EXPECT_TRUE(text.starts_with(R"({"value":[{"packages":[)")) << text.substr(0, 40);
    if (i + 1 < parts.size()) EXPECT_GE(text.size(), 2048u);
    close(parts[i].fd);
  }
}

// The page's reader and joiner, run over the parts of the same reply cut
// at every size from every place on, give what the parse of the whole text
// gives, members in the same order; also in a page that has changed its
// built-ins since they were made.
TEST(MemfdAnswerSinkTest, ThePagesJoinOfThePartsIsTheParseOfTheWholeText) {
  korvane::testing::TempDir dir;
  const std::vector<FolderEntry> folders = scan_tree(dir);
  StringSink whole;
  write_reply(whole, folders);
  nlohmann::json cases = nlohmann::json::array();
  for (std::size_t part_bytes : {1, 300, 5000, 1 << 20}) {
    nlohmann::json parts = nlohmann::json::array();
    MemfdAnswerSink out(
        64,
        [&](AnswerPart part) {
          std::string text = read_sealed(part.fd);
          close(part.fd);
          text.pop_back();
          parts.push_back({{"depth", part.depth}, {"text", text}});
        },
        part_bytes);
    write_reply(out, folders);
    const AnswerPart last = out.seal();
    ASSERT_GE(last.fd, 0);
    std::string text = read_sealed(last.fd);
    close(last.fd);
    text.pop_back();
    parts.push_back({{"depth", last.depth}, {"text", text}});
    cases.push_back(parts);
  }
  const std::string cases_text = cases.dump();
  static constexpr const char* kHarness = R"(
const fs = require('fs');
const [reader, joiner, casesFile, wholeFile] = process.argv.slice(2).map((f) => fs.readFileSync(f, 'latin1'));
const read = eval(reader), join = eval(joiner);
const expected = JSON.stringify(JSON.parse(wholeFile));
const {keys, defineProperty} = Object, {isArray} = Array;
// What a page may do once its own scripts run; undone before the harness prints.
const spoil = () => {
  defineProperty(Object.prototype, 'get', {value: () => 1, configurable: true});
  defineProperty(Array.prototype, '1', {set() { throw new Error('setter'); }, configurable: true});
  defineProperty(Object.prototype, 'error', {set() { throw new Error('setter'); }, configurable: true});
  Object.keys = () => []; Object.defineProperty = () => {}; Array.isArray = () => false;
};
const unspoil = () => {
  delete Object.prototype.get; delete Array.prototype[1]; delete Object.prototype.error;
  Object.keys = keys; Object.defineProperty = defineProperty; Array.isArray = isArray;
};
let seen = '';
for (const spoiled of [false, true]) {
  if (spoiled) spoil();
  for (const parts of JSON.parse(casesFile)) {
    let value = null, count = 0;
    for (const part of parts) {
      const got = read(new Uint8Array(Buffer.from(part.text, 'latin1')));
      value = value === null ? got : (join(value, got, part.depth), value);
      count++;
    }
    seen += (seen === '' ? '' : ',') +
        '{"parts":' + count + ',"same":' + (JSON.stringify(value) === expected) + '}';
  }
}
unspoil();
console.log('[' + seen + ']');
)";
  const std::string whole_text = whole.take();
  const auto seen = korvane::testing::run_with_node(
      kHarness, {kPartReaderScript, kPartJoinerScript, cases_text.c_str(), whole_text.c_str()});
  ASSERT_TRUE(seen.is_array()) << seen.dump();
  ASSERT_EQ(seen.size(), 8u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(seen[i]["same"], true);
  }
  EXPECT_GT(seen[0]["parts"].get<int>(), 100);  // cut at every chance
  EXPECT_EQ(seen[3]["parts"].get<int>(), 1);    // one part: no cut at all
}

}  // namespace
}  // namespace korvane::shell::gtk
