// Two node processes storing messages into one data directory at the same moment:
// every number is given out once, both keys hold every message and the store's
// checker finds nothing wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "harness/node_process.h"
#include "harness/temp_dir.h"
#include "messages/message_maintenance.h"
#include "messages/message_record.h"
#include "store/keyed_store.h"

namespace qo::test {
namespace {

// `count` messages in the listing's text form, each created a second after the last.
std::string MessageBlocks(int count, int month, const std::string& from) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    auto tag = [&](const std::string& name, const std::string& value) {
      std::string line = "   " + name;
      // Pads the name to column 25 so the bracket opens in the same place on each line: "
      // TO-NAME" is 10 characters and gains 15 spaces. A name over 22 characters would be cut
      // short.
      line.resize(25, ' ');
      text += line + "[" + value + "]\r\n";
    };
    text += "BEGIN-MESSAGE-" + std::to_string(i + 1) + "\r\n";
    tag("TO-NAME", "ALL");
    tag("FROM-NAME", from);
    tag("SUBJECT", "NUMBER " + std::to_string(i));
    tag("CONFERLVL", "1");
    tag("DATEYEAR", "2026");
    tag("DATEMONTH", std::to_string(month));
    tag("DATEDAY", "1");
    // The index is the time of day in seconds, so 199 becomes 0:03:19. Past 86399 the hour would
    // reach 24.
    tag("DATEHOUR", std::to_string(i / 3600));
    tag("DATEMIN", std::to_string(i / 60 % 60));
    tag("DATESEC", std::to_string(i % 60));
    text += "   BEGIN-TEXT\r\n      message " + std::to_string(i) + " of " + from + "\r\n   END-TEXT\r\nEND-MESSAGE\r\n";
  }
  return text;
}

TEST(MessageNodes, TwoNodesStoringAtOnceGetConsecutiveNumbers) {
  TempDir dir;
  std::filesystem::create_directory(dir.Join("UPLOADS"));
  WriteConfig(dir.path(), {"NODE=1", "DIRECT=Y", "UPLOAD=UPLOADS", "MSGRECS=1000", "NETTYPE=NOVELL"});
  // Different months keep the two batches from sharing a creation time, and the sender tells which
  // batch a message came from.
  dir.Write("A.TXT", MessageBlocks(200, 1, "NODE ONE"));
  dir.Write("B.TXT", MessageBlocks(200, 6, "NODE TWO"));
  {
    // Both processes are constructed before either is waited for, so the imports can overlap;
    // waiting in between would run them one after the other.
    NodeProcess first(dir.path(), {"--import-messages", dir.Join("A.TXT")});
    NodeProcess second(dir.path(), {"--import-messages", dir.Join("B.TXT")});
    ASSERT_EQ(first.WaitExit(60'000), 0) << first.Stderr();
    ASSERT_EQ(second.WaitExit(60'000), 0) << second.Stderr();
  }
  const std::string path = messages::MessageFileSetPath(dir.path());
  const store::CheckReport report = messages::CheckMessageFileSet(dir.path());
  EXPECT_TRUE(report.Clean()) << (report.problems.empty() ? "unusable" : report.problems.front());
  EXPECT_EQ(report.records_in_use, 400);

  ASSERT_GT(store::InitManager(0, 1 << 24, 0), 0);
  store::FileSet* set = store::OpenFileSet(path, false);
  ASSERT_NE(set, nullptr);
  std::set<int32_t> numbers;
  std::set<std::string> senders_in_order;
  int32_t reference = 0;
  std::string key;
  // Key 1 is the message number key; the walk starts from its beginning.
  ASSERT_TRUE(store::ClearKey(set, 1));
  while (store::NextKey(set, 1, &reference, &key)) {
    messages::MessageBytes bytes{};
    ASSERT_TRUE(store::GetRecord(set, reference, bytes));
    messages::MessageRecord r;
    ASSERT_EQ(messages::DecodeMessageRecord(bytes, r), messages::MessageDecode::kOk);
    // The key is rebuilt from the number in the record it refers to, so an entry leading to
    // another message's record fails here.
    EXPECT_EQ(key, messages::NumberKeyText(r.number));
    numbers.insert(r.number);
  }
  store::ExitManager();
  // The set drops repeats, so one number given out twice would leave 399. With 400 distinct
  // numbers, a lowest of 1 and a highest of 400 leave no room for a gap. Stopping here on a wrong
  // size also keeps begin and rbegin off an empty set.
  ASSERT_EQ(numbers.size(), 400u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 400);
  const std::string log = dir.Exists("QUILOAK1.LOG") ? dir.Read("QUILOAK1.LOG") : std::string();
  EXPECT_EQ(log.find("Duplicate NumKey"), std::string::npos) << log;
}

}  // namespace
}  // namespace qo::test
