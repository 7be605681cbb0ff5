// The questionnaire: questions to the first empty line and at most 25, answers
// upper-cased, N asking everything again with only the last set written once, Q
// writing nothing, the level raised only at NEWUSERSECURITY, and the files that are
// missing or cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chat/chat.h"
#include "call/clock_reading.h"
#include "session/session_fixture.h"

namespace qo::chat {
namespace {

// Runs the questionnaire against a scripted caller and checks what the caller is sent, what lands
// in quest1.out, the caller's level and the log. The fixture's tests put quest1.in in the
// temporary folder, script the replies in the order the prompts will come, and only then call
// Questionnaire(), which uses the replies up. SetUp puts the new-caller level at 10 and the rise
// at 5, so a caller at 10 who finishes ends at 15.
class QuestionnaireTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    h_.session().caller.name = "JOHN SMITH";
    h_.settings().new_user_security = 10;
    h_.settings().bump_questionnaire = 5;
  }
  // Says Y to the offer, then answers each of `answers` in turn.
  void AnswerAll(int count, const std::string& prefix) {
    // Only the answers are scripted here; the Y to the offer has to be queued first. The line end
    // in the prompt keeps Q1 from matching the start of Q10.
    for (int i = 1; i <= count; ++i) h_.Expect("Q" + std::to_string(i) + "\r\n").Send(prefix + std::to_string(i) + "\r");
  }
  // A missing file reads as empty text, so "nothing was written" can be tested by comparing with
  // "".
  std::string Answers() {
    return std::filesystem::exists(h_.dir().Join("quest1.out")) ? h_.dir().Read("quest1.out") : std::string();
  }
};

TEST(QuestionLinesTest, EndAtTheFirstEmptyLineOrAfterTwentyFive) {
  // CR LF and bare LF both end a question, and the last one needs no line end. Three? lies behind
  // the empty line and is dropped.
  EXPECT_EQ(QuestionLines("One?\r\nTwo?\r\n\r\nThree?\r\n"), (std::vector<std::string>{"One?", "Two?"}));
  EXPECT_EQ(QuestionLines("One?\nTwo?"), (std::vector<std::string>{"One?", "Two?"}));
  std::string thirty;
  // Thirty lines without a gap, so the limit alone ends the list and Q26 to Q30 are left out.
  for (int i = 1; i <= 30; ++i) thirty += "Q" + std::to_string(i) + "\r\n";
  const std::vector<std::string> lines = QuestionLines(thirty);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines.back(), "Q25");
}

TEST_F(QuestionnaireTest, ThirdLineEmptyAsksTwoAndWritesTheBlock) {
  h_.dir().Write("quest1.in", "Q1\r\nQ2\r\n\r\nQ3\r\n");
  h_.Expect("Do you wish to answer Questionaire? ").Send("Y");
  AnswerAll(2, "answer ");
  h_.Expect("Is This Correct? (Y)es,(N)o,(Q)uit: ").Send("Y");
  Questionnaire();
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(Count(h_.Received(), "Q3"), 0u);
  // The block holds the answers without their questions; "answer 1" was typed in small letters.
  EXPECT_EQ(Answers(), std::string(25, '-') + "\r\nJOHN SMITH " + call::CurrentClockTexts().date_text + " " +
                           call::CurrentClockTexts().time_text + "\r\nANSWER 1\r\nANSWER 2\r\n");
  EXPECT_NE(h_.LogText().find("  Left Questionnaire"), std::string::npos);
}

TEST_F(QuestionnaireTest, ThirtyLinesAskTwentyFiveAndNAsksAgainWritingOnlyTheLastSet) {
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "Q" + std::to_string(i) + "\r\n";
  h_.dir().Write("quest1.in", thirty);
  h_.Expect("Questionaire? ").Send("Y");
  AnswerAll(25, "first ");
  h_.Expect("Is This Correct?").Send("N");
  // The N starts again from Q1, so the second round needs a full script of its own.
  AnswerAll(25, "second ");
  h_.Expect("Is This Correct?").Send("Y");
  Questionnaire();
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(Count(h_.Received(), "Q26"), 0u);
  const std::string out = Answers();
  // One dashed line means one block: the refused set left not even a heading.
  EXPECT_EQ(Count(out, std::string(25, '-')), 1u);
  EXPECT_EQ(Count(out, "FIRST"), 0u);
  EXPECT_EQ(Count(out, "SECOND "), 25u);
  EXPECT_NE(out.find("SECOND 25\r\n"), std::string::npos);
}

TEST_F(QuestionnaireTest, LevelRisesOnlyAtTheNewCallerLevel) {
  h_.dir().Write("quest1.in", "Q1\r\n");
  // 20 is not the new-caller level and stays; 10 is, and becomes 10 + 5 = 15.
  for (const auto& [before, after] : {std::pair{20, 20}, std::pair{10, 15}}) {
    h_.session().caller.security = static_cast<int16_t>(before);
    h_.Expect("Questionaire? ").Send("Y");
    AnswerAll(1, "a");
    h_.Expect("Is This Correct?").Send("Y");
    Questionnaire();
    EXPECT_EQ(h_.session().caller.security, after) << "from " << before;
  }
}

TEST_F(QuestionnaireTest, QuitNoMissingQuestionsAndUnwritableAnswers) {
  // This level would rise to 15, so finding 10 at the end shows that neither the Q, the N nor the
  // failed write raised it.
  h_.session().caller.security = 10;
  h_.dir().Write("quest1.in", "Q1\r\n");
  h_.Expect("Questionaire? ").Send("Y");
  AnswerAll(1, "a");
  h_.Expect("Is This Correct?").Send("Q");
  Questionnaire();
  h_.Expect("Questionaire? ").Send("N");
  Questionnaire();
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(Answers(), "");

  // The answers file cannot be created: the caller is told, the level stays.
  std::filesystem::create_directory(h_.dir().Join("quest1.out"));
  h_.Expect("Questionaire? ").Send("Y");
  AnswerAll(1, "a");
  h_.Expect("Is This Correct?").Send("Y");
  h_.Expect("Press ENTER").Send("\r");
  // Empties what was received so far, so the search below sees this run alone.
  TakeSent();
  Questionnaire();
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_NE(Plain(TakeSent()).find("\r\nError Writing Information\a\r\n"), std::string::npos);
  EXPECT_EQ(h_.session().caller.security, 10);
  EXPECT_EQ(h_.LogText().find("Left Questionnaire"), std::string::npos);

  // No questions file: the Y ends it without a word.
  std::filesystem::remove(h_.dir().Join("quest1.in"));
  // The offer is still made; the missing file shows only after the Y.
  h_.Expect("Questionaire? ").Send("Y");
  Questionnaire();
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(Plain(TakeSent()).find("Q1"), std::string::npos);
}

}  // namespace
}  // namespace qo::chat
