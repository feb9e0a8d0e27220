// Both packages generate TTemplatedLexer and TTemplatedParser; each in its own namespace, one
// binary may link both and every call reaches its own package's tables.
#include <gtest/gtest.h>

#include "QVDelphi5Producer.h"

int QVDfmRuleCount();
int QVDfmTokenCount();

namespace {

TEST(QVTwoPackages, EachGeneratedClassKeepsItsOwnTables) {
  EXPECT_EQ(687, TTemplatedParser::yyruleCount());
  EXPECT_EQ(171, TTemplatedParser::yytokenCount());
  EXPECT_EQ(26, QVDfmTokenCount());
  EXPECT_NE(687, QVDfmRuleCount());
}

}  // namespace
