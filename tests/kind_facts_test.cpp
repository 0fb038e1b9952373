// Every kind's facts fit its layout: a fact that names a column the layout lacks, or a position
// past its end, would make the proofs and messages name the wrong column or none.
#include "formats/kind_facts_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/classes.h"

namespace {

using vorn::BodyShape;
using vorn::KindInfo;

std::string KindName(const testing::TestParamInfo<const KindInfo*>& info) {
  return std::string(info.param->name) + "_" + std::string(info.param->package);
}

class KindFacts : public testing::TestWithParam<const KindInfo*> {};

bool InLayout(const KindInfo& k, std::string_view name) {
  for (const vorn::LayoutColumn& c : k.columns)
    if (vorn::SameText(c.name, name)) return true;
  return false;
}

TEST_P(KindFacts, NameColumnsAndPositionsOfTheLayout) {
  const KindInfo& k = *GetParam();
  const vorn::KindFacts& f = vorn::FactsOf(k);
  const int size = static_cast<int>(k.columns.size());
  for (auto names : {f.numbered, f.required, f.words, f.identity})
    for (std::string_view n : names) EXPECT_TRUE(InLayout(k, n)) << n;
  if (!f.group_column.empty()) {
    EXPECT_TRUE(InLayout(k, f.group_column)) << f.group_column;
  }
  EXPECT_LT(f.numbered_position, size);
  EXPECT_LT(f.identity_position, size);
  if (f.first_by_position >= 0) {
    EXPECT_LE(f.first_by_position, f.last_by_position);
    EXPECT_LT(f.last_by_position, size);
  }
  for (int p : f.named_positions) {
    EXPECT_GE(p, f.first_by_position);
    EXPECT_LE(p, f.last_by_position);
  }
  if (f.first_pair >= 0) {
    EXPECT_LT(f.first_pair + 2 * f.pairs - 1, size);
  }
  EXPECT_NE(f.explain, nullptr);
}

// The numbers the shape's rules count with are there, and the end rule is the shape's.
TEST_P(KindFacts, StateTheLimitsOfTheirShape) {
  const vorn::KindFacts& f = vorn::FactsOf(*GetParam());
  switch (f.shape) {
    case BodyShape::kLines:
      EXPECT_EQ(f.end, vorn::core::BodyEnd::kFirstClose);
      EXPECT_GT(f.tokens_needed, 0);
      break;
    case BodyShape::kBlocks:
      EXPECT_GT(f.body_records, 0);
      break;
    case BodyShape::kGroups:
      EXPECT_GT(f.group_size, 0);
      EXPECT_GT(f.body_groups, 0);
      EXPECT_FALSE(f.group_column.empty());
      EXPECT_FALSE(f.group_name.empty());
      break;
    case BodyShape::kNumberedGroups:
      EXPECT_GT(f.last_group, 0);
      EXPECT_LT(f.last_group, 1 << f.group_bits);
      EXPECT_GT(f.group_digits, 0);
      EXPECT_FALSE(f.group_column.empty());
      break;
  }
  if (f.delimiter != 0) {
    EXPECT_FALSE(f.delimiter_name.empty());
  }
}

std::vector<const KindInfo*> AllKinds() {
  std::vector<const KindInfo*> out;
  for (const KindInfo& k : vorn::kKinds) out.push_back(&k);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindFacts, testing::ValuesIn(AllKinds()), KindName);

}  // namespace
