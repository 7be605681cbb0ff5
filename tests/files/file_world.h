// The file areas' test world: the session harness with two file areas below the
// board's directory (GAMES and UTILS, entries 1 and 2, open to level 10), the
// process's current directory brought back afterwards, and helpers to write
// description lines and read what the caller saw.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/settings.h"
#include "files/description_lines.h"
#include "files/directories.h"
#include "harness/session_harness.h"
#include "support/numbers.h"
#include "support/text.h"

namespace qo::files::testing {

inline std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = support::UpperChar(c);
  return out;
}

// An entry line as the system writes it: name field, size, date, text.
inline std::string Entry(const std::string& name, int size, const std::string& date, const std::string& text,
                         bool sysop_only = false) {
  return (sysop_only ? "*" + NameField(name, false) : NameField(name, false) + " ") +
         support::NumberText(size, 8) + "  " + date + "  " + text;
}

struct FileWorld {
  FileWorld() : cwd(std::filesystem::current_path()) {
    SetProgramStartDirectory(h.dir().path());
    h.settings().sysop = "SAM SYSOP";
    games = h.dir().path() + "/files/games";
    utils = h.dir().path() + "/files/utils";
    std::filesystem::create_directories(games);
    std::filesystem::create_directories(utils);
    AddArea(games, "Games to play", "GAMES");
    AddArea(utils, "", "");
    std::filesystem::current_path(h.dir().path());
  }
  ~FileWorld() {
    std::filesystem::current_path(cwd);
    SetProgramStartDirectory("");
  }
  void AddArea(const std::string& path, const std::string& description, const std::string& name, int16_t level = 10) {
    h.settings().directories.Add({name, Upper(path), description, config::SingleLevel(level)});
  }
  // Writes lines (CR LF after each) as the description file of `dir`.
  void Describe(const std::string& dir, const std::vector<std::string>& lines, const std::string& name = "") {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    const std::string file = name.empty() ? Upper(std::filesystem::path(dir).filename().string()) + ".BBS" : name;
    WriteFile(dir + "/" + file, text);
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static std::string ReadFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }
  static std::string Cwd() { return std::filesystem::current_path().string(); }
  bool Saw(const std::string& text) { return h.Received().find(text) != std::string::npos; }
  size_t Count(const std::string& text) {
    size_t n = 0;
    const std::string& got = h.Received();
    for (size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++n;
    return n;
  }

  std::filesystem::path cwd;
  test::SessionHarness h;
  std::string games;
  std::string utils;
};

inline const std::string kGreen = "\x1b[0;32;40m";
inline const std::string kBoldGreen = "\x1b[1;32;40m";
inline const std::string kCyan = "\x1b[0;36;40m";
inline const std::string kBoldCyan = "\x1b[1;36;40m";
inline const std::string kBoldRed = "\x1b[1;31;40m";
inline const std::string kRed = "\x1b[0;31;40m";
inline const std::string kWhite = "\x1b[0;37;40m";
inline const std::string kMagenta = "\x1b[0;35;40m";

}  // namespace qo::files::testing
