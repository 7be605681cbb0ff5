// Security-list gates and the defaults of the settings record.
#include <gtest/gtest.h>

#include "config/settings.h"

namespace qo::config {
namespace {

// Runs one table of lists, caller levels and flags through both PassesLevels and
// PassesLevelsStrict, then spot-checks what DefaultSettings builds for a given directory. List
// fills a list's slots from the front and raises count with each level, so the slots past count
// keep the values of a fresh SecurityList. That matters because, without match, the first slot is
// the threshold even when count is 0. The strict gate takes no SysOp flag, so each case carries
// two expected results.
SecurityList List(std::initializer_list<int16_t> levels) {
  SecurityList list;
  for (int16_t level : levels) list.levels[static_cast<size_t>(list.count++)] = level;
  return list;
}

TEST(PassesLevels, FirstLevelIsTheThresholdUnlessMatchLevel) {
  struct Case {
    SecurityList list;
    int level;
    bool sysop;
    bool match;
    bool passes;
    bool passes_strict;
  };
  // The -1 must come first to close the list. With match on, a caller at 50 still fails although
  // 50 is the second entry.
  const SecurityList negative = List({-1, 50});
  SecurityList empty_keeps_first;  // count 0, first level 20 kept from before
  empty_keeps_first.levels[0] = 20;
  const Case cases[] = {
      {List({10, 20, 30}), 10, false, false, true, true},
      {List({10, 20, 30}), 9, false, false, false, false},
      {List({10, 20, 30}), 9, true, false, true, false},     // SysOp step only in PassesLevels
      {List({10, 20, 30}), 20, false, true, true, true},
      {List({10, 20, 30}), 25, false, true, false, false},   // exact levels only
      {List({10, 20, 30}), 25, true, true, true, false},
      {negative, 32767, true, false, false, false},          // nobody, SysOp included
      {negative, 50, false, true, false, false},
      {SecurityList{}, 0, false, false, true, true},         // empty list: first level 0
      {SecurityList{}, 0, false, true, false, false},        // count 0 lets nobody pass
      {SecurityList{}, 0, true, true, true, false},
      {empty_keeps_first, 19, false, false, false, false},
      {empty_keeps_first, 20, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " sysop " << c.sysop << " match "
                                    << c.match << " first " << c.list.levels[0]);
    EXPECT_EQ(PassesLevels(c.list, c.level, c.sysop, c.match), c.passes);
    EXPECT_EQ(PassesLevelsStrict(c.list, c.level, c.match), c.passes_strict);
  }
}

TEST(DefaultSettings, HoldTheBuiltInValues) {
  const Settings s = DefaultSettings("/srv/bbs");
  EXPECT_EQ(s.data_path, "/srv/bbs");
  EXPECT_EQ(s.start_dir, "/srv/bbs");
  EXPECT_EQ(s.baud, 1200);
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.menu.buzz_back, SingleLevel(32767));
  EXPECT_EQ(s.menu.help, SingleLevel(0));
  EXPECT_EQ(s.conferences.count, 0);
  // The count is 0, yet slot 9 already holds an id and a name: the slots are prefilled, the id
  // being the index plus one.
  EXPECT_EQ(s.conferences[9].id, 10);
  EXPECT_EQ(s.conferences[9].name, "GENERAL");
  EXPECT_EQ(s.modem_results[kMdm16800].code, "43");
  EXPECT_EQ(s.com_base[1], 760);
  EXPECT_EQ(s.com_device[3], "/dev/ttyS3");
  EXPECT_EQ(TrapDoorMenuText(s), "(+)-Trap DOOR(s)    ");
  EXPECT_EQ(NodeChar(s), '1');
}

}  // namespace
}  // namespace qo::config
