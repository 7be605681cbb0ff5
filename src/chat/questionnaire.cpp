// The questionnaire of main menu Q: the questions file read afresh for each round,
// the answers shown for confirmation, and the confirmed set appended once to the
// answers file, with the new caller's level raised.
#include <string>
#include <vector>

#include "call/clock_reading.h"
#include "call/session_state.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "platform/file_ops.h"
#include "support/log.h"
#include "support/path_names.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::chat {
namespace {

// Runs rounds of asking, showing and confirming until the caller accepts or quits, the line drops,
// or the questions file cannot be read. Questionnaire drives each round: ReadQuestions loads the
// file and QuestionLines cuts it up, AskQuestions collects the answers, ShowAnswers plays them
// back and WriteAnswers stores them after a Y. Questions and answers are paired by position alone.
// The caller's security is touched only once the append has succeeded.
constexpr size_t kMostAnswers = 25;
constexpr int kAnswerLength = 78;

std::string QuestFileName(const char* extension) {
  std::string name = "quest";
  name += config::NodeChar(config::CurrentSettings());
  name += extension;
  return support::DataPathName(name);
}

// The questions as the file holds them now; false when it cannot be read.
bool ReadQuestions(std::vector<std::string>* questions) {
  std::string text;
  // On a failed read the vector passed in keeps its old content.
  if (platform::ReadWholeFile(QuestFileName(".in"), &text) != 0) return false;
  *questions = QuestionLines(text);
  return true;
}

// Stops at the first question reached offline, so the result can be shorter than the questions;
// Questionnaire tests the line again before it uses the answers.
std::vector<std::string> AskQuestions(const std::vector<std::string>& questions) {
  std::vector<std::string> answers;
  terminal::ClearScreen();
  for (const std::string& question : questions) {
    if (!terminal::Online()) break;
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine(question);
    terminal::SetColour("RESET", "WHITE", "BLACK");
    answers.push_back(terminal::InputField(kAnswerLength, terminal::Echo::kCaller, true));
  }
  return answers;
}

void ShowAnswers(const std::vector<std::string>& questions, const std::vector<std::string>& answers) {
  terminal::ClearScreen();
  // The questions come from a later reading than the answers, so their counts can differ and both
  // bound the loop: 5 answers against 3 questions show 3 pairs.
  for (size_t i = 0; i < answers.size() && i < questions.size(); ++i) {
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine(questions[i]);
    terminal::SetColour("RESET", "WHITE", "BLACK");
    terminal::CallerOutputLine(answers[i]);
  }
}

// The whole entry goes out in a single append: 25 dashes, a line with name, date and time, then
// the answers without their questions.
bool WriteAnswers(const std::vector<std::string>& answers) {
  const call::Session& s = call::CurrentSession();
  const call::ClockTexts& clock = call::CurrentClockTexts();
  std::string block = std::string(25, '-') + "\r\n";
  block += s.caller.name + " " + clock.date_text + " " + clock.time_text + "\r\n";
  for (const std::string& answer : answers) block += answer + "\r\n";
  return platform::AppendToFile(QuestFileName(".out"), block) == 0;
}

}  // namespace

// "Name?\r\nCity?\r\n\r\nAge?" gives "Name?" and "City?": the third line is empty once its CR is
// dropped, so "Age?" is not reached.
std::vector<std::string> QuestionLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && lines.size() < kMostAnswers) {
    size_t end = text.find('\n', at);
    // A last line without a line feed still counts; the step past its end then stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

void Questionnaire() {
  call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  if (!terminal::ShowModeFile("QUESTION.T01", terminal::kShowStopKeys)) terminal::ClearScreen();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Do you wish to answer Questionaire? ");
  if (terminal::GetChoice("YN", true) != 'Y') return;
  std::vector<std::string> questions;
  if (!ReadQuestions(&questions)) return;
  while (terminal::Online()) {
    const std::vector<std::string> answers = AskQuestions(questions);
    if (!terminal::Online()) return;
    // The file is read again for the confirmation, as it stands now.
    std::vector<std::string> shown;
    if (!ReadQuestions(&shown)) shown.clear();
    ShowAnswers(shown, answers);
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutputLine();
    const char choice = terminal::AskChoice("Is This Correct? (Y)es,(N)o,(Q)uit:", "", "YNQ");
    // The line may have dropped during the prompt, so even a Y writes nothing then.
    if (choice == 'Q' || !terminal::Online()) return;
    if (choice == 'Y') {
      if (!WriteAnswers(answers)) {
        terminal::SetColour("RESET", "GREEN", "BLACK");
        terminal::CallerOutputLine();
        terminal::CallerOutput("Error Writing Information");
        terminal::CallerOutput('\a');
        terminal::CallerOutputLine();
        terminal::PressEnter(true);
        return;
      }
      // Only a caller exactly at the new user level is raised: with level 5 and a bump of 10 the
      // first questionnaire gives 15, and a second one leaves it there.
      if (s.caller.security == settings.new_user_security) {
        s.caller.security = static_cast<int16_t>(s.caller.security + settings.bump_questionnaire);
      }
      support::LogLine("  Left Questionnaire");
      return;
    }
    // N: the questions again from the first, as the file holds them now.
    if (!ReadQuestions(&questions)) return;
  }
}

}  // namespace qo::chat
