// What the host gives a progress display: the records of a file, estimated quickly, and numbers
// as a modder reads them.
#include "host/progress.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

TEST(Progress, GroupedNumbers) {
  EXPECT_EQ(vorn::host::GroupedNumber(0), "0");
  EXPECT_EQ(vorn::host::GroupedNumber(999), "999");
  EXPECT_EQ(vorn::host::GroupedNumber(2418), "2,418");
  EXPECT_EQ(vorn::host::GroupedNumber(1234567), "1,234,567");
}

TEST(Progress, EstimatesTheRecordsOfAFile) {
  vorn::test::ScratchDir dir;
  vorn::test::WriteFile(
      dir.Path("a.dat"),
      "/ header\r\n\"not yet\"\r\n{\r\n\"a\" \"1\"\r\n\r\n/ c\r\n\"b\" \"2\"\r\n}\r\n");
  EXPECT_EQ(vorn::host::EstimateRecords(dir.Path("a.dat")), 2);
  EXPECT_EQ(vorn::host::EstimateRecords(dir.Path("missing.dat")), 0);
}

}  // namespace
