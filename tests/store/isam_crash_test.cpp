// Writers killed with SIGKILL at random moments: afterwards the file set opens
// consistent, or says it needs a rebuild (10010) and the rebuild brings back every
// record whose add was complete; a killed rebuild is taken up again the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "harness/temp_dir.h"
#include "isam_fixture.h"
#include "platform/positioned_file.h"

namespace qo::store::test {
namespace {

const std::array kKeys{KeyDefinition{8, false}, KeyDefinition{4, true}};
constexpr int32_t kRecord = 40;

std::string IdText(int64_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(id));
  return text;
}

std::string KeyText(std::span<const uint8_t> record, int key) { return TextOf(record, key); }

void Say(int fd, char what, int64_t id) {
  const std::string line = std::string(1, what) + std::to_string(id) + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(9);
}

// The writer: adds records (each in one lock session with both keys) and now and
// then deletes one it added; "a"/"d" before an operation, "A"/"D" once it is done.
[[noreturn]] void Writer(const std::string& base, int64_t first_id, int out) {
  FileSet* set = OpenFileSet(base, false);
  if (!set) _exit(10);
  std::vector<int64_t> mine;
  for (int64_t id = first_id;; ++id) {
    if (id % 4 == 0 && !mine.empty()) {
      const int64_t victim = mine.front();
      mine.erase(mine.begin());
      const std::string text = IdText(victim);
      Say(out, 'd', victim);
      int32_t ref = 0;
      if (!LockFileSet(set) || !FindKey(set, 1, &ref, text) || !DeleteKey(set, 1, ref, text) ||
          !DeleteKey(set, 2, ref, text.substr(7)) || !DeleteRecord(set, ref) || !UnlockFileSet(set))
        _exit(11);
      Say(out, 'D', victim);
      continue;
    }
    const std::string text = IdText(id);
    Say(out, 'a', id);
    if (!LockFileSet(set)) _exit(12);
    const int32_t ref = AddRecord(set, TextRecord(kRecord, {text, text.substr(7)}));
    if (ref == 0 || !AddKey(set, 1, ref, text) || !AddKey(set, 2, ref, text.substr(7)) ||
        !UnlockFileSet(set))
      _exit(13);
    Say(out, 'A', id);
    mine.push_back(id);
  }
}

std::string Drain(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  return all;
}

bool Present(FileSet* set, int64_t id) {
  int32_t ref = 0;
  return FindKey(set, 1, &ref, IdText(id));
}

// Opens the set, rebuilding it first when it says so; counts the rebuilds.
FileSet* OpenOrRebuild(const std::string& base, int* rebuilds) {
  FileSet* set = OpenFileSet(base, false);
  if (set) return set;
  EXPECT_EQ(IsamError(), kIsamIndexUnusable);
  if (IsamError() != kIsamIndexUnusable) return nullptr;
  ++*rebuilds;
  EXPECT_TRUE(RebuildFileSet(base, kRecord, kKeys, KeyText, nullptr)) << IsamError();
  set = OpenFileSet(base, false);
  EXPECT_NE(set, nullptr) << IsamError();
  return set;
}

TEST(IsamCrash, AWriterKilledAnywhereLosesNoCompletedRecord) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  std::mt19937 rng(7);
  std::set<int64_t> live;
  int rebuilds = 0;
  for (int round = 0; round < 300; ++round) {
    if (round % 25 == 0) {  // a fresh set now and then keeps each round at a few ms
      ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
      live.clear();
    }
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int64_t first_id = static_cast<int64_t>(round) * 100000 + 1;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(pipe_fds[0]);
      Writer(base, first_id, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    // Let it finish a random number of operations, then kill it a random moment later.
    const int wanted = std::uniform_int_distribution<int>(1, 25)(rng);
    std::string said;
    char c;
    for (int done = 0; done < wanted && read(pipe_fds[0], &c, 1) == 1;) {
      said += c;
      if (c == 'A' || c == 'D') ++done;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, 1500)(rng)));  // the crash point
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, code " << WEXITSTATUS(status);
    said += Drain(pipe_fds[0]);
    close(pipe_fds[0]);

    std::set<int64_t> doubtful;  // begun but not confirmed
    for (size_t at = 0; at < said.size();) {
      const size_t end = said.find('\n', at);
      if (end == std::string::npos) break;
      const char what = said[at];
      const int64_t id = std::stoll(said.substr(at + 1, end - at - 1));
      at = end + 1;
      if (what == 'a' || what == 'd') doubtful.insert(id);
      if (what == 'A') live.insert(id), doubtful.erase(id);
      if (what == 'D') live.erase(id), doubtful.erase(id);
    }
    FileSet* set = OpenOrRebuild(base, &rebuilds);
    ASSERT_NE(set, nullptr) << "round " << round;
    const CheckReport report = CheckFileSet(base, KeyText);
    ASSERT_TRUE(report.Clean()) << "round " << round << "\n" << Problems(report);
    ASSERT_TRUE(LockFileSet(set));  // one session for all the look-ups
    for (int64_t id : live) {
      if (doubtful.count(id)) continue;
      ASSERT_TRUE(Present(set, id)) << "round " << round << " lost " << id;
    }
    for (int64_t id : doubtful) {
      if (Present(set, id)) live.insert(id);
      else live.erase(id);
    }
    ASSERT_EQ(UsedRecords(set), static_cast<int32_t>(live.size())) << "round " << round;
    ASSERT_TRUE(UnlockFileSet(set));
    ASSERT_TRUE(CloseFileSet(set));
  }
  RecordProperty("rebuilds", rebuilds);
  EXPECT_GT(rebuilds, 0);  // some kills did land inside a write session
}

// A kill can tear a write where it crosses a page of the host's cache: the first
// part reaches the file, the rest never does. Torn that way here (the first half of
// one write lands, then it fails) at each write of an add that reuses the slot of a
// deleted record, the set rebuilt afterwards holds only records written whole:
// never the deleted one back, nor a mix of the two.
TEST(IsamCrash, AnAddTornInAFreedSlotBringsBackNoRecordNeverWrittenWhole) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  platform::PosixPositionedFiles posix;
  platform::FaultyPositionedFiles faulty(posix);
  platform::InstallPositionedFiles(&faulty);
  auto record_of = [](int64_t id) {
    const std::string text = IdText(id);
    return TextRecord(kRecord, {text, text.substr(7)});
  };
  auto add = [&](FileSet* set, int64_t id) {
    const std::string text = IdText(id);
    const int32_t ref = AddRecord(set, record_of(id));
    return ref != 0 && AddKey(set, 1, ref, text) && AddKey(set, 2, ref, text.substr(7));
  };
  bool every_write_torn = false;
  for (int nth = 1; !every_write_torn && nth < 10; ++nth) {
    ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
    FileSet* set = OpenFileSet(base, false);
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(LockFileSet(set));
    for (int64_t id = 1; id <= 3; ++id) ASSERT_TRUE(add(set, id));
    int32_t ref = 0;
    const std::string gone = IdText(2);
    ASSERT_TRUE(FindKey(set, 1, &ref, gone) && DeleteKey(set, 1, ref, gone) &&
                DeleteKey(set, 2, ref, gone.substr(7)) && DeleteRecord(set, ref));
    ASSERT_TRUE(UnlockFileSet(set));

    faulty.FailNthWrite(nth, EIO, /*short_write=*/true);
    bool committed = LockFileSet(set) && add(set, 4);
    committed = UnlockFileSet(set) && committed;
    every_write_torn = faulty.Writes() < nth;  // the add needed fewer writes than nth
    faulty.Heal();
    EXPECT_TRUE(CloseFileSet(set) || !committed);

    int rebuilds = 0;
    set = OpenOrRebuild(base, &rebuilds);
    ASSERT_NE(set, nullptr) << "write " << nth;
    std::set<int64_t> found;
    std::vector<uint8_t> record(kRecord);
    for (int32_t slot = 1; slot < FileLength(set); ++slot) {
      ASSERT_TRUE(GetRecord(set, slot, record)) << "write " << nth;
      if (Le32(record, 0) != 0) continue;  // free
      int64_t whole = 0;
      for (int64_t id : {1, 3, 4})
        if (record == record_of(id)) whole = id;
      ASSERT_NE(whole, 0) << "write " << nth << ": slot " << slot << " holds \"" << TextOf(record, 1) << "\" / \""
                          << TextOf(record, 2) << "\"";
      found.insert(whole);
    }
    EXPECT_TRUE(found.count(1) && found.count(3)) << "write " << nth;
    EXPECT_TRUE(!committed || found.count(4)) << "write " << nth;
    EXPECT_TRUE(CloseFileSet(set));
    const CheckReport report = CheckFileSet(base, KeyText);
    EXPECT_TRUE(report.Clean()) << "write " << nth << "\n" << Problems(report);
  }
  EXPECT_TRUE(every_write_torn);
  platform::InstallPositionedFiles(nullptr);
}

TEST(IsamCrash, AKilledRebuildIsTakenUpAgainFromTheSavedData) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("MAILFIL");
  ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(LockFileSet(set));
  std::set<int64_t> live;
  for (int64_t id = 1; id <= 3000; ++id) {
    const std::string text = IdText(id);
    const int32_t ref = AddRecord(set, TextRecord(kRecord, {text, text.substr(7)}));
    ASSERT_TRUE(AddKey(set, 1, ref, text));
    ASSERT_TRUE(AddKey(set, 2, ref, text.substr(7)));
    live.insert(id);
  }
  // Freed slots are left out by a rebuild. Their keys go too, so the set is sound
  // whenever a kill lands before the rebuild has begun.
  for (int64_t id = 5; id <= 3000; id += 7) {
    const std::string text = IdText(id);
    int32_t ref = 0;
    ASSERT_TRUE(FindKey(set, 1, &ref, text));
    ASSERT_TRUE(DeleteKey(set, 1, ref, text));
    ASSERT_TRUE(DeleteKey(set, 2, ref, text.substr(7)));
    ASSERT_TRUE(DeleteRecord(set, ref));
    live.erase(id);
  }
  ASSERT_TRUE(UnlockFileSet(set));
  ASSERT_TRUE(CloseFileSet(set));

  std::mt19937 rng(11);
  int rebuilds = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RebuildFileSet(base, kRecord, kKeys, KeyText, nullptr) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, 6000)(rng)));  // the crash point
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(!WIFEXITED(status) || WEXITSTATUS(status) == 0);
    set = OpenOrRebuild(base, &rebuilds);
    ASSERT_NE(set, nullptr) << "round " << round;
    ASSERT_EQ(UsedRecords(set), static_cast<int32_t>(live.size())) << "round " << round;
    for (int64_t id : live) ASSERT_TRUE(Present(set, id)) << "round " << round << " lost " << id;
    ASSERT_TRUE(CloseFileSet(set));
    const CheckReport report = CheckFileSet(base, KeyText);
    ASSERT_TRUE(report.Clean()) << "round " << round << "\n" << Problems(report);
  }
  RecordProperty("rebuilds", rebuilds);
}

// A full disk, made real with a file-size limit: the failing call reports 10140 with
// the write function and the host's errno, and the set is left either sound or
// marked for a rebuild that keeps every record added before the failure.
TEST(IsamCrash, AWriteThatFailsHalfWayIsReportedAndRepaired) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40000, 40000};  // room for a few hundred records and pages
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(20);
    FileSet* set = OpenFileSet(base, false);
    if (!set) _exit(21);
    for (int64_t id = 1;; ++id) {
      const std::string text = IdText(id);
      bool ok = LockFileSet(set);
      const int32_t ref = ok ? AddRecord(set, TextRecord(kRecord, {text, text.substr(7)})) : 0;
      ok = ref != 0 && AddKey(set, 1, ref, text) && AddKey(set, 2, ref, text.substr(7));
      ok = UnlockFileSet(set) && ok;
      if (!ok) {
        const bool reported = IsamError() == kIsamHostError && IsamDOSFunc() == kDosWrite &&
                              IsamDOSError() == EFBIG;
        _exit(reported ? 0 : 22);
      }
      Say(pipe_fds[1], 'A', id);
    }
  }
  close(pipe_fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string said = Drain(pipe_fds[0]);
  close(pipe_fds[0]);
  const auto added = static_cast<int>(std::count(said.begin(), said.end(), 'A'));
  ASSERT_GT(added, 50);
  int rebuilds = 0;
  FileSet* set = OpenOrRebuild(base, &rebuilds);
  ASSERT_NE(set, nullptr);
  for (int64_t id = 1; id <= added; ++id) ASSERT_TRUE(Present(set, id)) << id;
  EXPECT_GE(UsedRecords(set), added);
  EXPECT_TRUE(CloseFileSet(set));
  const CheckReport report = CheckFileSet(base, KeyText);
  EXPECT_TRUE(report.Clean()) << Problems(report);
}

}  // namespace
}  // namespace qo::store::test
