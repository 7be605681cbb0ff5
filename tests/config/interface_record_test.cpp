// The interface file's record and commands: the byte layout both ways, the
// splitting at commas (an empty part ends it), the function number and arguments,
// and the numbers that are bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/interface_record.h"

namespace qo::config {
namespace {

TEST(InterfaceRecord, LayoutBothWays) {
  const auto bytes = EncodeInterfaceRecord({12, "FROM EVENT", "5 100,7 60"});
  ASSERT_EQ(bytes.size(), 155u);
  EXPECT_EQ(bytes[0], 12);
  EXPECT_EQ(bytes[1], 10);
  EXPECT_EQ(bytes[2], 'F');
  EXPECT_EQ(bytes[27], 10);
  EXPECT_EQ(bytes[28], '5');
  EXPECT_EQ(bytes[37], '0');
  EXPECT_EQ(bytes[38], 0);
  InterfaceRecord back;
  EXPECT_EQ(DecodeInterfaceRecord(bytes, &back), InterfaceDecode::kOk);
  EXPECT_EQ(back.text, "FROM EVENT");
  EXPECT_EQ(back.commands, "5 100,7 60");

  auto corrupt = bytes;
  corrupt[27] = 200;  // longer than the field
  EXPECT_EQ(DecodeInterfaceRecord(corrupt, &back), InterfaceDecode::kLengthTooLarge);
  EXPECT_EQ(back.commands.size(), 127u);
  EXPECT_EQ(DecodeInterfaceRecord(std::span(bytes).first(154), &back), InterfaceDecode::kShort);
}

TEST(InterfaceRecord, CommandSplitting) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitInterfaceCommands("5 100,7 60"), (V{"5 100", "7 60"}));
  EXPECT_EQ(SplitInterfaceCommands("1"), (V{"1"}));
  EXPECT_EQ(SplitInterfaceCommands(""), (V{""}));
  EXPECT_EQ(SplitInterfaceCommands("5 100,"), (V{"5 100", ""}));
  // An empty part between two commas ends the splitting: the rest is one command.
  EXPECT_EQ(SplitInterfaceCommands("5 100,,7 60,6 3"), (V{"5 100", ",7 60,6 3"}));
  EXPECT_EQ(SplitInterfaceCommands(",7 60"), (V{",7 60"}));
}

TEST(InterfaceRecord, FunctionNumberArgumentsAndNumbers) {
  InterfaceCommand c = ParseInterfaceCommand("  8 JOHN SMITH PW Y 20 555-0101  ");
  EXPECT_EQ(c.function, 8);
  EXPECT_EQ(c.args, (std::vector<std::string>{"JOHN", "SMITH", "PW", "Y", "20", "555-0101"}));
  EXPECT_EQ(c.rest, "JOHN SMITH PW Y 20 555-0101");
  for (const char* text : {"256 1", "abc", ",7 60", "-1 5", ""}) EXPECT_EQ(ParseInterfaceCommand(text).function, 0) << text;
  EXPECT_EQ(ParseInterfaceCommand("255").function, 255);
  EXPECT_EQ(ParseInterfaceCommand("0255").function, 255);
  EXPECT_TRUE(ParseInterfaceCommand("13").args.empty());

  EXPECT_EQ(InterfaceNumber("60"), 60);
  EXPECT_EQ(InterfaceNumber("32767"), 32767);
  for (const char* bad : {"abc", "32768", "123456", "", "6 0"}) EXPECT_EQ(InterfaceNumber(bad), -1) << bad;
}

TEST(InterfaceRecord, AppendingCommandsKeepsTheLimit) {
  EXPECT_EQ(AppendInterfaceCommands("", "1"), "1");
  EXPECT_EQ(AppendInterfaceCommands("1", "12 3"), "1,12 3");
  EXPECT_EQ(AppendInterfaceCommands(std::string(126, 'x'), "1"), std::nullopt);
}

}  // namespace
}  // namespace qo::config
