// The caller display in its views, and delete by record number.
#include "callers/caller_show.h"

#include "store_fixture.h"

namespace qo::callers::testing {
namespace {

// Prints one sample record through ShowCallerTo for different viewers and searches the text sent,
// then runs the delete by record number against a real file set. The display tests pass the
// viewer's SysOp right, name and debug switch in directly and open no store; the delete and damage
// tests open one first, because they read records back by reference. Sent() keeps growing during a
// test, so a check on a later display searches from a length taken before it.
call::CallerRecord Shown() {
  call::CallerRecord r = call::NewCallerRecord(20, 90);
  r.name = "JOHN SMITH";
  r.business = "OAK-TREE WORKS";
  r.address = "12 ELM STREET";
  r.zip = "97301";
  r.city = "SALEM";
  r.state = "OREGON";
  r.country = "USA";
  r.home_phone = "555-HOME";
  // Home and data numbers are hidden and the work number is not, so one display covers both
  // outcomes.
  r.home_phone_hidden = true;
  r.work_phone = "555-WORK";
  r.work_phone_hidden = false;
  r.data_phone = "555-DATA";
  r.data_phone_hidden = true;
  r.password = "SWORDFISH";
  r.uploads = 3;
  // Zero counts are left out of the public view but printed in the full view, as the tests below
  // expect for this field.
  r.downloads = 0;
  r.logons = 9;
  r.user_flag = 4242;
  r.bad_logons = 1;
  r.last_msg_read = 0;
  r.last_on = {1992, 7, 4, 9, 30, 5};
  return r;
}

using ShowView = StoreTest;

TEST_F(ShowView, PublicViewHidesWhatTheCallerHid) {
  // The viewer is neither SysOp nor the record's owner, which selects the public view. Debug is on
  // here, yet no record number may appear.
  ShowCallerTo(Shown(), 3, {false, "MARY JONES", true});
  const std::string& out = Sent();
  EXPECT_TRUE(out.starts_with("\r\n")) << out;
  EXPECT_NE(out.find("Caller Name        : John Smith\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Business           : OAK-TREE WORKS\r\n"), std::string::npos);
  EXPECT_NE(out.find("City, State        : Salem, Oregon\r\n"), std::string::npos);
  EXPECT_NE(out.find("WorkPhone          : 555-WORK\r\n"), std::string::npos);
  EXPECT_NE(out.find("Nbr of Uploads     : 3\r\n"), std::string::npos);
  EXPECT_NE(out.find("Nbr of Logons      : 9\r\n"), std::string::npos);
  EXPECT_NE(out.find("Date Last On       : 07/04/1992\r\n"), std::string::npos);
  for (const char* absent : {"HomePhone", "DataPhone", "555-HOME", "555-DATA", "ELM", "97301", "SWORDFISH",
                             "Downloads", "Last Msg Read", "Security", "User Flag", "Record Number"})
    EXPECT_EQ(out.find(absent), std::string::npos) << absent;
}

TEST_F(ShowView, PublicViewWithAddressShownAddsTheZipButNeverTheStreet) {
  call::CallerRecord r = Shown();
  r.address_hidden = false;
  // A field of 30 blanks counts as empty, so its line must vanish just as for an empty text.
  r.business = std::string(30, ' ');
  r.last_msg_read = 12;
  ShowCallerTo(r, 3, {false, "MARY JONES", false});
  const std::string& out = Sent();
  // An address that is not hidden changes both the label and the value: the zip follows the state
  // after a period.
  EXPECT_NE(out.find("City, State, Zip   : Salem, Oregon. 97301\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Last Msg Read      : 12\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Business"), std::string::npos);
  EXPECT_EQ(out.find("ELM"), std::string::npos);

  // Nothing but ", " to show: the line is left out.
  r.city = r.state = "   ";
  r.address_hidden = true;
  const size_t before = Sent().size();
  ShowCallerTo(r, 3, {false, "MARY JONES", false});
  EXPECT_EQ(Sent().find("City, State", before), std::string::npos);
}

TEST_F(ShowView, FullViewOfOwnRecordNeverShowsThePassword) {
  // The viewer's name equals the record's name, and that alone gives the full view without SysOp
  // rights.
  ShowCallerTo(Shown(), 3, {false, "JOHN SMITH", true});
  const std::string& out = Sent();
  EXPECT_NE(out.find("First & Last Name  : John Smith\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Business           : Oak-Tree Works\r\n"), std::string::npos);
  EXPECT_NE(out.find("Address            : 12 Elm Street\r\n"), std::string::npos);
  EXPECT_NE(out.find("Home Phone         : 555-HOME\r\n"), std::string::npos);
  EXPECT_NE(out.find("Nbr of Downloads   : 0\r\n"), std::string::npos);
  EXPECT_EQ(out.find("SWORDFISH"), std::string::npos);
  EXPECT_EQ(out.find("Security Level"), std::string::npos);  // SysOp lines only
  EXPECT_EQ(out.find("Record Number"), std::string::npos);
}

TEST_F(ShowView, SysOpFullView) {
  call::CallerRecord r = Shown();
  // Set so that the deleted line has something to report.
  r.deleted = true;
  ShowCallerTo(r, 3, {true, "SYSOP", true});
  const std::string& out = Sent();
  for (const char* line : {"Record Number      : 3\r\n", "Security Level     : 20\r\n", "Allowed Min Per Day: 90\r\n",
                           "User Flag          : 4242\r\n", "Bad Attempts       : 1\r\n",
                           "Deleted Record     : True\r\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_EQ(out.find("SWORDFISH"), std::string::npos);

  const size_t before = Sent().size();
  ShowCallerTo(r, 3, {true, "SYSOP", false});  // DEBUG off: no record number
  EXPECT_EQ(Sent().find("Record Number", before), std::string::npos);
}

TEST_F(ShowView, DeleteByRecordNumberOutsideTheFileReturnsSilently) {
  OpenStore();
  AddCaller("ANN ABLE");
  AddCaller("BOB BAKER");
  const int32_t length = UsrFileLen();
  // Two callers give a length of 3, so the valid references are 1 and 2, and 3 is the first one
  // outside the file.
  ASSERT_EQ(length, 3);
  // The last one fills the field (11 characters), which ends the input without CR.
  for (const std::string typed : {"0\r", "-1\r", "-99\r", "3\r", "4\r", "99999\r", "abc\r", "1x\r", "\r",
                                  "12345678901"}) {
    // Taken anew on each pass, so the searches see only what this entry caused. The eleven-digit
    // entry, 12345678901, is also larger than a 32-bit reference can hold.
    const size_t before = Sent().size();
    Answer("Enter Record Number: ", typed);
    EXPECT_FALSE(DeleteCallerByRecordNumber()) << typed;
    const std::string after = Sent().substr(before);
    EXPECT_EQ(after.find("Delete this record?"), std::string::npos) << typed;
    EXPECT_EQ(after.find("busy"), std::string::npos) << typed;
    EXPECT_EQ(after.find("Caller Name"), std::string::npos) << typed;
  }
  EXPECT_TRUE(AllAnswered());
  // Reads both records back, since a wrongly parsed entry such as "1x" could have marked record 1.
  for (int32_t reference : {1, 2}) {
    call::CallerRecord r;
    ASSERT_TRUE(UsrGetRec(reference, r));
    EXPECT_FALSE(r.deleted);
  }
}

TEST_F(ShowView, DeleteByRecordNumberMarksTheRecordOnYes) {
  OpenStore();
  AddCaller("ANN ABLE");
  const int32_t bob = AddCaller("BOB BAKER");
  // With SysOp rights the record appears in the full view before the question, which the "First &
  // Last Name" check below relies on.
  call::CurrentSession().sysop_rights = true;

  Answer("Enter Record Number: ", "2\r");
  Answer("Delete this record? ", "N");
  EXPECT_FALSE(DeleteCallerByRecordNumber());
  call::CallerRecord r;
  ASSERT_TRUE(UsrGetRec(bob, r));
  EXPECT_FALSE(r.deleted);

  Answer("Enter Record Number: ", "2\r");
  Answer("Delete this record? ", "Y");
  EXPECT_TRUE(DeleteCallerByRecordNumber());
  EXPECT_NE(Sent().find("First & Last Name  : Bob Baker"), std::string::npos);
  EXPECT_NE(Sent().find("Deleting Record Number 2\r\n\r\n"), std::string::npos);
  ASSERT_TRUE(UsrGetRec(bob, r));
  EXPECT_TRUE(r.deleted);
  call::CallerRecord by_name;
  by_name.name = "BOB BAKER";
  EXPECT_TRUE(FindCallerByName(by_name));  // still found by its keys until compress
}

// A record damaged on disk (length bytes past their fields, any bytes in the
// texts and numbers) reads back with its texts cut to their fields and shows in
// both views without harm.
TEST_F(ShowView, GarbageRecordReadBackFromDiskIsShownCut) {
  OpenStore();
  const int32_t reference = AddCaller("ANN ABLE");
  // The set is closed while its bytes are edited and reopened afterwards, so the damaged bytes
  // come from disk.
  CloseDatabases();
  std::string data = dir().Read("USRSFIL.DAT");
  const size_t name_at = data.find("ANN ABLE");
  ASSERT_NE(name_at, std::string::npos);
  const size_t record_at = name_at - 36;  // status (4), business (31), name length byte
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  uint32_t noise = 12345;
  // Starts at 4 to leave the status alone; only the bytes after it are damaged.
  for (size_t i = 4; i < call::kCallerRecordSize; ++i) {
    noise = noise * 1103515245u + 12345u;
    data[record_at + i] = static_cast<char>(noise >> 16);
  }
  // Offsets of the length bytes within the record: 4 is the business text's, and 4 + 31 = 35 is
  // the name's. The value 0xff claims 255 characters, more than these fields hold, so reading must
  // cut each text to its capacity.
  for (size_t length_at : {4u, 35u, 61u, 87u, 99u, 125u, 144u, 163u, 190u, 217u, 244u})
    data[record_at + length_at] = '\xff';
  dir().Write("USRSFIL.DAT", data);
  OpenStore();
  call::CallerRecord r;
  ASSERT_TRUE(UsrGetRec(reference, r));
  EXPECT_EQ(r.name.size(), call::kNameCapacity);
  EXPECT_EQ(r.password.size(), call::kPasswordCapacity);
  // The results do not matter; building each key from damaged fields only has to return.
  for (int key = 1; key <= call::kCallerKeyCount; ++key) (void)call::CallerKeyText(r, key);
  ShowCallerTo(r, reference, {true, "SYSOP", true});
  ShowCallerTo(r, reference, {false, "MARY JONES", false});
  // One line from each of the two displays shows that both got as far as the date, itself made of
  // noise.
  EXPECT_EQ(Count(Sent(), "Date Last On       : "), 2u) << Sent();
}

}  // namespace
}  // namespace qo::callers::testing
