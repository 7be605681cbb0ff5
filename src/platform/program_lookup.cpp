// Finding the program of a command line the way the command interpreter found it:
// the current directory first, the name in any case and with ".sh" added, then PATH.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/shell_words.h"

namespace qo::platform {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry of `dir` named `name` without regard to case; empty when there is none
// or more than one.
std::string MatchIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  int matches = 0;
  while (dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, name) && IsRegularFile(dir + "/" + e->d_name)) {
      found = e->d_name;
      ++matches;
    }
  }
  closedir(d);
  return matches == 1 ? found : std::string();
}

bool EndsWithSh(const std::string& path) {
  return path.size() >= 3 && SameIgnoringCase(std::string_view(path).substr(path.size() - 3), ".sh");
}

// In a PATH directory, as the shell does, only programs count (and scripts by name).
bool Usable(const std::string& path, bool need_program) {
  return !need_program || access(path.c_str(), X_OK) == 0 || EndsWithSh(path);
}

std::string FindIn(const std::string& dir, const std::string& name, bool need_program) {
  const std::string base = dir.empty() ? "." : dir;
  for (const std::string& candidate : {name, name + ".sh"}) {
    std::string path = base + "/" + candidate;
    if (IsRegularFile(path) && Usable(path, need_program)) return path;
  }
  for (const std::string& candidate : {name, name + ".sh"}) {
    const std::string match = MatchIgnoringCase(base, candidate);
    if (!match.empty() && Usable(base + "/" + match, need_program)) return base + "/" + match;
  }
  return {};
}

bool IsBareName(std::string_view word) {
  if (word.empty() || word == "." || word == "..") return false;
  for (char c : word) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.' || c == '+' || c == ',' || c == '@' || c == '%';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string ResolveProgram(std::string_view command, const std::string& directory) {
  const std::string_view word = FirstWord(command);
  if (!IsBareName(word)) return std::string(command);
  const std::string name(word);
  std::string found = FindIn(directory, name, false);
  if (found.empty()) {
    const char* path = getenv("PATH");
    std::string_view rest = path ? path : "";
    while (found.empty() && !rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string dir(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (!dir.empty()) found = FindIn(dir, name, true);
    }
  }
  if (found.empty()) return std::string(command);
  std::string program = QuoteWord(found);
  if (access(found.c_str(), X_OK) != 0 && EndsWithSh(found)) program = "/bin/sh " + program;
  const size_t at = static_cast<size_t>(word.data() - command.data());
  return std::string(command.substr(0, at)) + program + std::string(command.substr(at + word.size()));
}

bool ProgramMissing(std::string_view command, const std::string& directory) {
  const std::string_view word = FirstWord(command);
  if (!IsBareName(word)) return false;  // a path or shell syntax: the interpreter judges
  // The interpreter's own commands and keywords, which no directory holds.
  static constexpr std::string_view kInterpreterWords[] = {
      ".",      "alias",  "bg",     "break",    "case",   "cd",    "command", "continue", "do",    "echo", "eval",
      "exec",   "exit",   "export", "false",    "fg",     "for",   "getopts", "hash",     "if",    "jobs", "kill",
      "printf", "pwd",    "read",   "readonly", "return", "set",   "shift",   "test",     "times", "trap", "true",
      "type",   "ulimit", "umask",  "unalias",  "unset",  "until", "wait",    "while"};
  for (std::string_view known : kInterpreterWords)
    if (word == known) return false;
  return ResolveProgram(command, directory) == command;
}

}  // namespace qo::platform
