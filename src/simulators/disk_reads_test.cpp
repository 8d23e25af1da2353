#include "simulators/disk_reads.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace korvane {
namespace {

TEST(DiskReadsTest, AFewMissesCloseTogetherSayADiskIsRead) {
  struct Case {
    const char* name;
    std::vector<std::size_t> missed_jobs;
    bool disk;
  } cases[] = {
      {"cold: every job misses", {0, 1, 2, 3, 4, 5, 6, 7}, true},
      {"one miss too few", {0, 1, 2, 3, 4, 5, 6}, false},
      {"every fifth job, as the first scan of a new tree", {0, 5, 10, 15, 20, 25, 30, 35}, true},
      {"eight within the span, out of order", {300, 100, 200, 120, 280, 150, 101, 355}, true},
      {"warm: files pushed out here and there",
       {40, 900, 2100, 2500, 3900, 5000, 6100, 7700, 9000, 12000, 15000, 19000},
       false},
      {"a cold folder after a warm one",
       {40, 5000, 9000, 10000, 10001, 10002, 10003, 10004, 10005, 10006, 10007},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskReads reads;
    bool disk = false;
    for (const std::size_t job : c.missed_jobs) disk = reads.note_miss(job);
    EXPECT_EQ(disk, c.disk);
    EXPECT_EQ(reads.seen(), c.disk);
  }
}

}  // namespace
}  // namespace korvane
