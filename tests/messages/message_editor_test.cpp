// Writing a message as a caller does: the addressing dialogue, the entry loop's wrap
// and its last line, the restricted writer, the filter, the SysOp's import of a file
// of binary data, and the line operations and quote line on their own.
#include <fstream>

#include "message_fixture.h"
#include "messages/message_editor.h"

namespace qo::messages::testing {
namespace {

// Plays a caller's side of the message editor from a script and checks both the stored record and
// the text sent. Answers are queued in prompt order before EnterNewMessage runs, so a prompt left
// out of the script is also a statement about the dialogue. The call returns the new message's
// number, or 0 when nothing was saved, and Stored reads that record back. The MessageLinesTest
// cases need no dialogue and work directly on a LineBuffer or a MessageRecord.
class MessageEditorTest : public MessageTest {
 protected:
  // The addressing dialogue of a new message to `to` (empty: ALL), not private.
  void Address(const std::string& to, const std::string& subject) {
    Answer("Send message to (default ALL): ", to + "\r");
    Answer("Subject (default FYI): ", subject + "\r");
    // A message to ALL is not asked about privacy, so the question is scripted only for a named
    // recipient.
    if (!to.empty()) Answer("Must it be Private? ", "N");
    Answer("Is this correct? (Y/N/Q):", "Y");
    Answer("Enter number or ENTER for ", "\r");
  }
};

TEST_F(MessageEditorTest, ABlankFirstLineAbandonsTheMessage) {
  Address("", "");
  Answer("1> ", "\r");
  EXPECT_EQ(EnterNewMessage(), 0);
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(MsgUsedRecs(), 0);
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "To: ALL\r\n"));
  EXPECT_TRUE(Has(sent, "Subject: FOR YOUR INFORMATION\r\n"));
  EXPECT_FALSE(Has(sent, "(A)bort"));
}

TEST_F(MessageEditorTest, TheSeventyFifthCharacterMovesTheWordDown) {
  std::string words;
  // With 70 characters in place, the second p of "wrapped" is the 75th and triggers the wrap.
  for (int i = 0; i < 14; ++i) words += "abcd ";  // 70 characters
  CurrentMessageServices().find_caller = [](const std::string& name) {
    // The name is typed in lower case, so this match succeeds only if the editor raises it to
    // capitals before the lookup.
    return name == "MARY JONES" ? CallerLookup::kFound : CallerLookup::kNotFound;
  };
  Address("mary jones", "lunch");
  Answer("1> ", words + "wrapped\r");
  Answer("3> ", "\r");
  Answer("(L)ist, or (S)ave: ", "S");
  const int32_t n = EnterNewMessage();
  ASSERT_EQ(n, 1);
  const MessageRecord r = Stored(n);
  EXPECT_EQ(r.to, "MARY JONES");
  EXPECT_EQ(r.from, "JOHN SMITH");
  EXPECT_EQ(r.subject, "LUNCH");
  EXPECT_EQ(r.conference, 1);
  EXPECT_EQ(r.received, "NO");
  EXPECT_EQ(r.line_count, 2);
  // The first line keeps the space before the moved word.
  EXPECT_EQ(r.lines[0], words);
  EXPECT_EQ(r.lines[1], "wrapped");
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "* User Found *"));
  EXPECT_TRUE(Has(sent, "\b \b\b \b\b \b\b \b\b \b\r\n2> wrapp"));  // erased, then shown again below
  EXPECT_TRUE(Has(sent, "Saving Message"));
  EXPECT_TRUE(call::CurrentConsoleState().sysop_mail_waiting);  // somebody else saved a message
  ExpectClean();
}

TEST_F(MessageEditorTest, TheLastLineDoesNotWrapAndEndsTheLoop) {
  Address("", "");
  // One-digit numbers are followed by a space and two-digit ones are not, which keeps the prompt
  // three characters wide.
  for (int i = 1; i <= 24; ++i) Answer(std::to_string(i) + (i > 9 ? ">" : "> "), "line " + std::to_string(i) + "\r");
  // No Enter is scripted: the 75th character alone must end the entry and bring up the menu.
  Answer("25>", std::string(75, 'z'));
  Answer("(L)ist, or (S)ave: ", "S");
  ASSERT_EQ(EnterNewMessage(), 1);
  const MessageRecord r = Stored(1);
  EXPECT_EQ(r.line_count, 25);
  EXPECT_EQ(r.lines[24], std::string(75, 'z'));
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "          You have 3 lines to go\r\n23>"));
  EXPECT_TRUE(Has(sent, "          You have 2 lines to go\r\n24>"));
  EXPECT_TRUE(Has(sent, "          This is your last line\r\n25>"));
}

TEST_F(MessageEditorTest, ARestrictedWriterWritesPrivatelyToTheSysop) {
  h_.settings().new_pvt_msg = true;
  h_.settings().enter_msg = config::SingleLevel(50);  // the caller has 10
  // Address is not used, because a restricted writer is asked neither for a recipient nor about
  // privacy.
  Answer("Subject (default FYI): ", "help\r");
  Answer("Is this correct? (Y/N/Q):", "Y");
  Answer("Enter number or ENTER for ", "\r");
  Answer("1> ", "please raise my level\r");
  Answer("2> ", "\r");
  Answer("(L)ist, or (S)ave: ", "S");
  ASSERT_EQ(EnterNewMessage(), 1);
  const MessageRecord r = Stored(1);
  EXPECT_EQ(r.to, "THE SYSOP");
  EXPECT_TRUE(r.is_private);
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "NEW USER's Private Message\r\nTo: THE SYSOP\r\n"));
  EXPECT_FALSE(Has(sent, "Must it be Private?"));
}

TEST_F(MessageEditorTest, TheCommentAtLogoffGoesToTheSysop) {
  Answer("Subject (default FYI): ", "\r");
  // A bare Enter counts as yes here.
  Answer("Is this correct? (Y/N/Q):", "\r");
  Answer("Enter number or ENTER for ", "\r");
  Answer("1> ", "thanks for the board\r");
  Answer("2> ", "\r");
  Answer("(L)ist, or (S)ave: ", "S");
  ASSERT_EQ(EnterNewMessage(true), 1);
  EXPECT_TRUE(Has(Sent(), "COMMENT to SysOp\r\nTo: THE SYSOP"));
  EXPECT_TRUE(Stored(1).is_private);
}

TEST_F(MessageEditorTest, TheFilterKeepsOnlyPrintableCharacters) {
  Address("", "");
  Answer("1> ", "\x1b[31mred\t!\r");
  Answer("2> ", ".\r");
  Answer("3> ", "\r");
  // Filtering returns to the same menu, so saving needs a second answer.
  Answer("(L)ist, or (S)ave: ", "F");
  Answer("(L)ist, or (S)ave: ", "S");
  ASSERT_EQ(EnterNewMessage(), 1);
  const MessageRecord r = Stored(1);
  EXPECT_EQ(r.lines[0].find('\x1b'), std::string::npos) << r.lines[0];  // no escape kept
  // Dropping the tab joins "red" to the exclamation mark. The check covers only the end of the
  // line, leaving open how much of the colour sequence stays in front.
  EXPECT_TRUE(r.lines[0].ends_with("red!")) << r.lines[0];
  EXPECT_EQ(r.lines[1], " ");
}

TEST_F(MessageEditorTest, TheSysopImportsAFileOfBinaryDataSafely) {
  MakeSysop();
  std::string bytes;
  // As 7919 is odd, every run of 256 steps yields each byte value once, control characters
  // included. The 10000 bytes are 39 full rounds and 16 more, enough line feeds to overrun the 25
  // lines.
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>((i * 7919) % 256);  // 39 line feeds
  h_.dir().Write("NOISE.BIN", bytes);
  Address("", "");
  Answer("Enter filename to import: ", h_.dir().path() + "/NOISE.BIN\r");
  // The SysOp's menu ends with the import choice, so the script waits for that text. No line
  // prompt is answered, as the file supplies the lines.
  Answer("Import File : ", "S");
  ASSERT_EQ(EnterNewMessage(), 1);
  const MessageRecord r = Stored(1);
  EXPECT_EQ(r.line_count, 25);  // the lines beyond are dropped
  EXPECT_LE(r.line_count, 25);
  for (const std::string& line : r.lines) EXPECT_LE(line.size(), 79u);
  ExpectClean();
}

TEST_F(MessageEditorTest, AMissingImportFileIsReported) {
  MakeSysop();
  Address("", "");
  Answer("Enter filename to import: ", "NOSUCH.TXT\r");
  Answer("1> ", "typed instead\r");
  Answer("2> ", "\r");
  Answer("Import File : ", "S");
  ASSERT_EQ(EnterNewMessage(), 1);
  EXPECT_TRUE(Has(Sent(), "* File NOT FOUND! *"));
}

TEST(MessageLinesTest, DeletingLinesTwoToThreeOfFive) {
  LineBuffer b;
  for (int i = 0; i < 5; ++i) b.lines[static_cast<size_t>(i)] = "old " + std::to_string(i + 1);
  // next is the one-based number of the first free line, so five filled lines give 6.
  b.next = 6;
  DeleteLines(b, 2, 3);
  EXPECT_EQ(b.next, 4);
  EXPECT_EQ(b.lines[0], "old 1");
  EXPECT_EQ(b.lines[1], "old 4");
  EXPECT_EQ(b.lines[2], "old 5");
  EXPECT_EQ(b.lines[3], "");
  InsertLine(b, 2, "new 2");
  EXPECT_EQ(b.lines[1], "new 2");
  EXPECT_EQ(b.lines[2], "old 4");
  EXPECT_EQ(b.next, 5);
}

TEST(MessageLinesTest, ReplacingTextInALine) {
  LineBuffer b;
  b.lines[0] = "the quick fox";
  b.next = 2;
  bool too_long = false;
  EXPECT_TRUE(ReplaceInLine(b, 1, "quick", "slow", &too_long));
  EXPECT_EQ(b.lines[0], "the slow fox");
  // An empty search text is refused, whereas an empty replacement, used further down, deletes the
  // match.
  EXPECT_FALSE(ReplaceInLine(b, 1, "", "x", &too_long));
  EXPECT_FALSE(ReplaceInLine(b, 1, "QUICK", "x", &too_long));
  // The nine characters before "fox" and 70 new ones make 79, which is refused. The line stays as
  // it was, as the next replacement shows.
  EXPECT_FALSE(ReplaceInLine(b, 1, "fox", std::string(70, 'f'), &too_long));
  EXPECT_TRUE(too_long);
  EXPECT_TRUE(ReplaceInLine(b, 1, " fox", "", &too_long));
  EXPECT_EQ(b.lines[0], "the slow");
  // The literal is split because "\x01b" would be read as one longer hex escape. The filter drops
  // 0x7f but keeps the carriage return.
  EXPECT_EQ(FilterLine("a\x01" "b\x7f\r"), "ab\r");
}

TEST(MessageLinesTest, TheQuoteLineOfAnAnswer) {
  MessageRecord r;
  r.number = 7;
  r.lines[0] = "Hi";
  r.lines[1] = "Short one";
  r.lines[2] = "  see you at the oak tomorrow  ";
  // The two short lines are passed over; the third is trimmed and loses its last word.
  EXPECT_EQ(QuoteLine(r), "Ref:7 >>see you at the oak...");
  r.lines[2] = "";
  // With the third line empty, nothing is long enough to quote and only the number remains.
  EXPECT_EQ(QuoteLine(r), "Ref:7...");
  r.lines[0] = "A first line long enough to be the one quoted, and longer than sixty characters";
  // The quoted part is 57 characters; " than" would bring it to 62, so the cut falls before that
  // word.
  EXPECT_EQ(QuoteLine(r), "Ref:7 >>A first line long enough to be the one quoted, and longer...");
}

}  // namespace
}  // namespace qo::messages::testing
