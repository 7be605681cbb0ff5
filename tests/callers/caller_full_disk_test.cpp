// A full disk under the caller file set's other writes: the save of the caller's
// record at the end of a call, the SysOp's edit and add in the caller system. Each
// write that fails is told and logged with the host's words, the records stored
// before are all there whole, and the set is clean again at its next use.
#include <cerrno>

#include "caller_screens_fixture.h"
#include "callers/caller_browse.h"
#include "callers/caller_system.h"
#include "platform/positioned_file.h"
#include "store/keyed_store.h"

namespace qo::callers::testing {
namespace {

class FullDisk : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    platform::InstallPositionedFiles(&faulty_);
    OpenStore();  // the files opened through the faulty instance
    AddCaller("JOHN SMITH");
    AddCaller("MARY JONES");
  }
  void TearDown() override {
    CloseDatabases();
    platform::InstallPositionedFiles(nullptr);
    ScreensTest::TearDown();
  }

  // Both callers of SetUp are stored, each whole and under all six keys, and the set
  // checks clean; MARY JONES as stored now.
  call::CallerRecord ExpectCallersWhole() {
    EXPECT_EQ(Stored("JOHN SMITH").password, "PW1");
    const call::CallerRecord mary = Stored("MARY JONES");
    EXPECT_EQ(mary.password, "PW2");
    EXPECT_EQ(mary.city, "SALEM");
    for (int key = 1; key <= call::kCallerKeyCount; ++key) {
      int32_t found = 0;
      (void)UsrClearKey(key);
      EXPECT_TRUE(UsrFindKey(key, &found, call::CallerKeyText(mary, key))) << key;
    }
    ExpectDatabaseClean();
    return mary;
  }

  std::string TakeLog() {
    std::string text = Log().substr(log_seen_);
    log_seen_ += text.size();
    return text;
  }

  platform::PosixPositionedFiles posix_;
  platform::FaultyPositionedFiles faulty_{posix_};
  size_t log_seen_ = 0;
};

// The end-of-call save with the disk full from each of its writes in turn: it
// answers false and the log says why; once there is room the stored record is the
// one from before the call or the saved one, whole.
TEST_F(FullDisk, TheEndOfCallSaveThatFailsLeavesTheStoredRecordWhole) {
  bool saved = false;
  for (int nth = 1; nth <= 60 && !saved; ++nth) {
    SCOPED_TRACE("disk full from write " + std::to_string(nth));
    call::CallerRecord current = Stored("MARY JONES");
    current.logons = 9;
    current.downloads = 4;
    // Each write fails whole: a full disk refuses new blocks, and a record written
    // over in place has its blocks already.
    faulty_.FailNthWrite(nth, ENOSPC, false, true);
    saved = SaveCurrentCaller(current, 17, true);
    const bool full = faulty_.Writes() >= nth;
    faulty_.Heal();
    if (full) {
      EXPECT_FALSE(saved);
      EXPECT_NE(TakeLog().find("!!! disk full (errno 28) !!!"), std::string::npos);
    }
    const call::CallerRecord mary = ExpectCallersWhole();
    EXPECT_TRUE(mary.logons == 0 || (mary.logons == 9 && mary.downloads == 4 && mary.used_minutes == 17))
        << mary.logons;
    if (!saved && mary.logons == 9) {  // written whole before the disk filled, and kept by the rebuild: as it was
      call::CallerRecord before = mary;
      before.logons = 0;
      ASSERT_TRUE(SaveCurrentCaller(before, 0, true));
    }
  }
  EXPECT_TRUE(saved);  // at last with no write left to fail
  const call::CallerRecord mary = Stored("MARY JONES");
  EXPECT_EQ(mary.logons, 9);
  EXPECT_EQ(mary.used_minutes, 17);
}

// A disk with no room left: the save needs none beyond what the files set aside
// before, so it goes through; new callers go in while that room lasts, then the
// next is refused before a byte is written, told that the disk is full, and the set
// needs no rebuild.
TEST_F(FullDisk, OnADiskWithNoRoomTheSaveGoesThroughAndANewCallerIsRefusedWhole) {
  faulty_.FillDisk(true);
  call::CallerRecord current = Stored("MARY JONES");
  current.logons = 5;
  EXPECT_TRUE(SaveCurrentCaller(current, 3, true));
  EXPECT_EQ(Stored("MARY JONES").logons, 5);

  // New callers take the room set aside before, until a slot past it is needed.
  int added = 0;
  for (; added < 500; ++added) {
    call::CallerRecord r = call::NewCallerRecord(10, 60);
    r.name = "FILLER " + std::to_string(added);
    ASSERT_TRUE(UsrLock());
    const int32_t reference = UsrAddRec(r);
    const bool keyed = reference > 0 && AddCallerKeys(r, reference) == 0;
    EXPECT_TRUE(UsrFlushAndUnlock());
    if (reference == 0) break;
    ASSERT_TRUE(keyed);
  }
  ASSERT_LT(added, 500);
  EXPECT_EQ(store::LastHostErrno(), ENOSPC);
  ExpectDatabaseClean();

  MakeSysop();
  const std::string data_before = dir().Read("USRSFIL.DAT"), index_before = dir().Read("USRSFIL.IX");
  AnswerForm(true, true, CompleteAnswers("Ann Lee"), "Y");
  Answer("Press ENTER", "\r");
  EXPECT_FALSE(callers::AddCaller());
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("The file cannot be written (UF23): disk full (errno 28) - operation aborted!"),
            std::string::npos)
      << Sent();
  EXPECT_NE(Log().find("The file cannot be written (UF23): disk full (errno 28)"), std::string::npos);
  EXPECT_EQ(dir().Read("USRSFIL.DAT"), data_before);
  EXPECT_EQ(dir().Read("USRSFIL.IX"), index_before);
  EXPECT_EQ(Log().find("opened again"), std::string::npos);  // nothing to rebuild
  faulty_.Heal();
  ExpectDatabaseClean();
  h_.TakeReceived();
  AnswerForm(true, true, CompleteAnswers("Ann Lee"), "Y");
  EXPECT_TRUE(callers::AddCaller());
  EXPECT_EQ(Stored("ANN LEE").city, "SALEM");
}

// The SysOp edits a caller from the browse while the disk is full at each write of
// the change in turn: told every time, the caller stays whole (as it was, or as
// edited when the record was written whole before), and with room the edit goes
// through.
TEST_F(FullDisk, TheSysopsEditThatFailsIsToldAndLosesNothing) {
  MakeSysop();
  auto edit = [&](bool told) {
    Answer("Enter last name for Search: ", "jones\r");
    Answer("(U)ndelete:", "E");
    AnswerForm(false, true, {{"State  [UK County]:  ", "iowa"}, {"Nbr of Logons:       ", "12"}}, "Y");
    if (told) Answer("Press ENTER", "\r");
    Answer("(U)ndelete:", "S");
    BrowseCallers(BrowseMode::kByName, "EDIT CALLER INFO BY LAST NAME");
    EXPECT_TRUE(AllAnswered());
  };
  // How many writes the edit makes, counted on an edit that changes nothing.
  faulty_.FailNthWrite(1000, ENOSPC);
  Answer("Enter last name for Search: ", "jones\r");
  Answer("(U)ndelete:", "E");
  AnswerForm(false, true, {}, "Y");
  Answer("(U)ndelete:", "S");
  BrowseCallers(BrowseMode::kByName, "EDIT CALLER INFO BY LAST NAME");
  const int writes = faulty_.Writes();
  faulty_.Heal();
  ASSERT_GT(writes, 3);

  for (int nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE("disk full from write " + std::to_string(nth));
    h_.TakeReceived();
    // Room again after the failed write (the browse goes on, and the set is
    // rebuilt at its next use when the write left it half-way).
    faulty_.FailNthWrite(nth, ENOSPC, false, false);
    edit(true);
    faulty_.Heal();
    EXPECT_NE(h_.TakeReceived().find("The file cannot be written (UF22): disk full (errno 28) - operation aborted!"),
              std::string::npos);
    EXPECT_NE(TakeLog().find("The file cannot be written (UF22): disk full (errno 28)"), std::string::npos);
    call::CallerRecord mary = ExpectCallersWhole();
    EXPECT_TRUE((mary.state == "OREGON" && mary.logons == 0) || (mary.state == "IOWA" && mary.logons == 12))
        << mary.state << " " << mary.logons;
    if (mary.state == "IOWA") {  // written whole before the disk filled, and kept by the rebuild: as it was
      mary.state = "OREGON";
      mary.logons = 0;
      ASSERT_TRUE(SaveCurrentCaller(mary, mary.used_minutes, true));
    }
  }
  edit(false);
  EXPECT_EQ(Stored("MARY JONES").state, "IOWA");
  ExpectDatabaseClean();
}

}  // namespace
}  // namespace qo::callers::testing
