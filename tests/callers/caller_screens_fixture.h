// Caller-screen tests: the store fixture plus the caller form answered field by
// field, in screen order, by a scripted caller.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "callers/caller_rebuild.h"
#include "store_fixture.h"

namespace qo::callers::testing {

class ScreensTest : public StoreTest {
 protected:
  // The form's prompts in screen order; the SysOp's number fields follow.
  static std::vector<std::string> FormPrompts(bool add_mode, bool sysop) {
    std::vector<std::string> prompts;
    if (add_mode) prompts.push_back("First & Last Name:   ");
    for (const char* p : {"Business (opt.):     ", "Address:             ", "City  (not State):   ",
                          "State  [UK County]:  ", "Zip [UK Postal] Code:", "Country (opt.):      ",
                          "Show STREET address info (Y/N)", "Password:            ", "Home Phone:          ",
                          "Show this number? (Y/N)", "Work Phone:          ", "Show this number? (Y/N)",
                          "Data Phone:          ", "Show this number? (Y/N)"})
      prompts.push_back(p);
    if (sysop)
      for (const char* p : {"Security Level:      ", "Allowed Min Per Day: ", "Used Minutes Today:  ",
                            "Nbr of Downloads:    ", "Nbr of Uploads:      ", "Nbr of Logons:       ",
                            "Last Msg Read:       "})
        prompts.push_back(p);
    return prompts;
  }

  // Answers one pass of the form: `answers` by prompt (an entry "Show this
  // number? (Y/N)#2" names the second of those), ENTER for the rest; then `save`,
  // after `before_save` has run (another node at work meanwhile) when given.
  void AnswerForm(bool add_mode, bool sysop, const std::map<std::string, std::string>& answers,
                  const std::string& save, const std::function<void()>& before_save = {}) {
    std::map<std::string, int> seen;
    for (const std::string& prompt : FormPrompts(add_mode, sysop)) {
      const int n = ++seen[prompt];
      auto it = answers.find(n > 1 ? prompt + "#" + std::to_string(n) : prompt);
      const bool question = prompt.find("(Y/N)") != std::string::npos;
      std::string reply = it != answers.end() ? it->second : "";
      if (!question) reply += "\r";
      if (question && reply.empty()) reply = "\r";
      Answer(prompt, reply);
    }
    if (before_save) {
      h_.Expect("Save Record? (Y/N/").Then(before_save).Send(save);
    } else {
      Answer("Save Record? (Y/N/", save);
    }
  }

  // A complete new caller's answers.
  static std::map<std::string, std::string> CompleteAnswers(const std::string& name) {
    return {{"First & Last Name:   ", name},  {"Address:             ", "1 Oak Lane"},
            {"City  (not State):   ", "Salem"}, {"State  [UK County]:  ", "Oregon"},
            {"Zip [UK Postal] Code:", "97301"}, {"Password:            ", "secret"},
            {"Home Phone:          ", "555-1234"}};
  }

  void ExpectDatabaseClean() {
    bool clean = false;
    const std::string report = CheckCallerDatabase(DataPath(), &clean);
    EXPECT_TRUE(clean) << report;
  }

  call::CallerRecord Stored(const std::string& name) {
    call::CallerRecord r;
    r.name = name;
    EXPECT_TRUE(FindCallerByName(r)) << name;
    return r;
  }

  void MakeSysop() {
    h_.session().sysop_rights = true;
    h_.session().caller.name = "THE SYSOP";
  }
};

}  // namespace qo::callers::testing
