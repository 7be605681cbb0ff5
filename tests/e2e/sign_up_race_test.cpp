// Four node processes on one data directory, four callers signing up one new name
// at the same moment, round after round: each round stores the name once, every
// other caller is told it is a duplicate entry, and the databases check clean. Then
// a record that has lost its name key by hand is what the check reports.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call/caller_record.h"
#include "callers/caller_store.h"
#include "harness/node_process.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"
#include "store/keyed_store.h"

namespace qo::test {
namespace {

constexpr int kNodes = 4;
constexpr int kRounds = 20;

// Holds each caller at the save question until all of the round are there (or 60 s
// passed, when one of them went astray), then lets them answer together.
class Gate {
 public:
  explicit Gate(int count) : left_(count) {}
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--left_ <= 0) {
      open_.notify_all();
      return;
    }
    open_.wait_for(lock, std::chrono::seconds(60), [&] { return left_ <= 0; });
  }
  // A caller that will not arrive (its sign-up failed early) lets the others go.
  void Leave() {
    std::lock_guard lock(mutex_);
    if (--left_ <= 0) open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int left_;
};

std::string RoundName(int round) {
  static const char* const kFirst[kRounds] = {"ANNE", "BILL", "CORA", "DALE", "EDNA", "FRED", "GWEN",
                                              "HUGH", "IRIS", "JACK", "KATE", "LUKE", "MAGS", "NEIL",
                                              "OLGA", "PAUL", "RUTH", "SEAN", "TESS", "WADE"};
  return std::string(kFirst[round]) + " RACER";
}

TEST(SignUpRace, FourNodesSigningUpOneNameAtOnceStoreItOnce) {
  TempDir shared;
  std::filesystem::create_directory(shared.Join("UPLOADS"));
  shared.Write("NEWUSER.G01", "New callers: be kind\r\n");
  shared.Write("BULLETIN.G00", "Bulletins: none yet\r\n");
  std::vector<int> ports;
  std::vector<std::unique_ptr<NodeProcess>> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    const std::string home = shared.Join("NODE" + std::to_string(n));
    std::filesystem::create_directory(home);
    ports.push_back(FreeLoopbackPort());
    WriteConfig(home, {"NODE=" + std::to_string(n), "DATAPATH=" + shared.path(), "NETTYPE=NOVELL", "DIRECT=Y",
                       "BAUD=38400", "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(ports.back()),
                       "UPLOAD=" + shared.Join("UPLOADS"), "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y",
                       "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP"});
    nodes.push_back(std::make_unique<NodeProcess>(home));
  }

  for (int round = 0; round < kRounds; ++round) {
    const std::string name = RoundName(round);
    SCOPED_TRACE(name);
    Gate gate(kNodes);
    std::vector<std::string> outcome(kNodes);  // "stored", "duplicate" or what went wrong
    std::vector<std::thread> callers;
    for (int n = 0; n < kNodes; ++n) {
      callers.emplace_back([&, n] {
        Caller c;
        bool arrived = false;
        auto arrive = [&] {
          arrived = true;
          gate.ArriveAndWait();
        };
        if (c.Call(ports[static_cast<size_t>(n)])) SignUp(c, name, "PW" + std::to_string(n), "New callers: be kind", arrive);
        if (!arrived) {
          gate.Leave();
          outcome[static_cast<size_t>(n)] = "never reached the save question:\n" + c.seen();
          return;
        }
        const int got = c.AwaitAny({"Bulletin number or ENTER to continue: ",
                                    "** Error Inducting Caller \" " + name + "\" - Duplicate Entry ***"});
        if (got == 0) {
          outcome[static_cast<size_t>(n)] = "stored";
          c.Send("\r");
          (void)c.Await("Press ENTER to continue");  // the mail check; the caller then hangs up
        } else if (got == 1) {
          outcome[static_cast<size_t>(n)] = c.Await("Thank you for calling ...") && c.AwaitClosed()
                                                ? "duplicate"
                                                : "told duplicate, the call went on:\n" + c.seen();
        } else {
          outcome[static_cast<size_t>(n)] = "neither stored nor told:\n" + c.seen();
        }
      });
    }
    for (std::thread& t : callers) t.join();
    int stored = 0, duplicates = 0;
    for (int n = 0; n < kNodes; ++n) {
      const std::string& o = outcome[static_cast<size_t>(n)];
      if (o == "stored") ++stored;
      else if (o == "duplicate") ++duplicates;
      else ADD_FAILURE() << "node " << n + 1 << ": " << o;
    }
    ASSERT_EQ(stored, 1);
    ASSERT_EQ(duplicates, kNodes - 1);
  }

  for (auto& node : nodes) node->Signal(SIGTERM);
  for (int n = 0; n < kNodes; ++n) EXPECT_EQ(nodes[static_cast<size_t>(n)]->WaitExit(), 0) << "node " << n + 1;

  {
    NodeProcess check(shared.Join("NODE1"), {"--check-db"});
    EXPECT_EQ(check.WaitExit(), 0) << check.Stderr();
  }
  const std::string set = call::CallerFileSetPath(shared.path());
  {
    const store::CheckReport report = store::CheckFileSet(set, callers::CallerKeyFromBytes);
    EXPECT_TRUE(report.Clean()) << report.problems.front();
    EXPECT_EQ(report.records_in_use, kRounds);
  }

  // Damage by hand: one record loses its name key.
  ASSERT_GT(store::InitManager(0, 1 << 20, 0), 0);
  store::FileSet* files = store::OpenFileSet(set, true);
  ASSERT_NE(files, nullptr) << store::IsamError();
  int32_t reference = 0;
  const std::string key = callers::StoredNameKey(RoundName(7));
  ASSERT_TRUE(store::FindKey(files, 1, &reference, key));
  ASSERT_TRUE(store::LockFileSet(files));
  ASSERT_TRUE(store::DeleteKey(files, 1, reference, key));
  ASSERT_TRUE(store::UnlockFileSet(files));
  ASSERT_TRUE(store::CloseFileSet(files));
  store::ExitManager();

  NodeProcess check(shared.Join("NODE1"), {"--check-db"});
  EXPECT_EQ(check.WaitExit(), 1) << check.Stderr();
  const std::string report = check.Stdout();
  EXPECT_NE(report.find("key 1 holds fewer entries than records in use (19 entries, 20 records)"), std::string::npos)
      << report;
  EXPECT_NE(report.find("has no item (its key is \"" + key + "\")"), std::string::npos) << report;
}

}  // namespace
}  // namespace qo::test
