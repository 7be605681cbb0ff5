// Flag file names, lines, and the searches for other nodes' flags.
#include "node/flag_files.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace qo::node {
namespace {

// Builds and finds the marker files by which nodes sharing a data directory show one another that
// they are running, reindexing or compressing, or that an event has run. CreateFlagFile writes a
// node's marker and DeleteFlagFile takes it away; the searches go by file name alone through
// FlagNamesMatching and do not read the text inside. No state is kept in memory, so each search
// reads the directory anew.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names in the data directory that match word + one character + ".FLG", in any case.
std::vector<std::string> FlagNamesMatching(std::string_view datapath, std::string_view word) {
  std::vector<std::string> found;
  std::error_code ec;
  const std::string dir = datapath.empty() ? std::string(".") : std::string(datapath);
  // A directory that cannot be read sets `ec` instead of throwing and ends the loop, so callers
  // then see the same empty list as when no flag exists.
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Five is the node character plus ".FLG": NODE1.FLG has 4 + 5 = 9 characters. This test has to
    // come first, because it keeps name[i] and the substr below within range.
    if (name.size() != word.size() + 5) continue;
    bool match = true;
    // Just the file's name is raised to capitals, so `word` must already be in capitals.
    for (size_t i = 0; i < word.size() && match; ++i) match = Upper(name[i]) == word[i];
    const std::string_view ext = std::string_view(name).substr(word.size() + 1);
    match = match && ext.size() == 4 && ext[0] == '.' && Upper(ext[1]) == 'F' && Upper(ext[2]) == 'L' &&
            Upper(ext[3]) == 'G';
    if (match) found.push_back(name);
  }
  return found;
}

// The answer starts with NODE whatever `word` is: REINDEX2.FLG gives NODE2. With several matches
// the last one in directory order wins, and that order is unspecified. A letter in `own_node` must
// be a capital, since the stem is raised before the two are compared.
std::optional<std::string> OtherNode(std::string_view datapath, std::string_view word, char own_node) {
  std::optional<std::string> last;
  const std::string own = std::string(word) + own_node;
  for (const std::string& name : FlagNamesMatching(datapath, word)) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = Upper(c);
    if (stem == own) continue;
    last = "NODE" + std::string(1, stem[word.size()]);
  }
  return last;
}

}  // namespace

std::string NodeFlagName(char node) { return std::string("NODE") + node + ".FLG"; }
std::string ReindexFlagName(char node) { return std::string("REINDEX") + node + ".FLG"; }
std::string CompressFlagName(char node) { return std::string("COMPRES") + node + ".FLG"; }
std::string EventFlagName(char node) { return std::string("EVENT") + node + ".FLG"; }

std::string NodeFlagLine(char node) {
  return std::string("NODE") + node + " should be running.  If it is not, kill this file!";
}
std::string ReindexFlagLine(char node) {
  return std::string("NODE") + node + " should be reindexing.  If it is not, kill this file!";
}
std::string CompressFlagLine(char node) {
  return std::string("NODE") + node + " should be compressing.  If it is not, kill this file!";
}
std::string EventFlagLine(char node, std::string_view date_text) {
  return std::string(date_text) + " -- EVENT" + node + " has already run.  If it hasn't, kill this file!";
}

// An empty data path gives the bare name, relative to the current directory, which agrees with the
// "." that the search uses.
std::string FlagPath(std::string_view datapath, std::string_view name) {
  std::string path(datapath);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  return path + std::string(name);
}

void CreateFlagFile(std::string_view datapath, std::string_view name, std::string_view line) {
  // Binary mode keeps the explicit CR LF from being translated; an older flag of the same name is
  // overwritten.
  std::ofstream out(FlagPath(datapath, name), std::ios::binary | std::ios::trunc);
  out << line << "\r\n";
}

void DeleteFlagFile(std::string_view datapath, std::string_view name) {
  std::error_code ec;
  // Removing a flag that is not there is no error, so this can be called without checking first.
  std::filesystem::remove(FlagPath(datapath, name), ec);
}

bool FlagFileExists(std::string_view datapath, std::string_view name) {
  std::error_code ec;
  return std::filesystem::exists(FlagPath(datapath, name), ec);
}

std::optional<std::string> OtherNodeRunning(std::string_view datapath, char own_node) {
  return OtherNode(datapath, "NODE", own_node);
}
std::optional<std::string> OtherNodeReindexing(std::string_view datapath, char own_node) {
  return OtherNode(datapath, "REINDEX", own_node);
}
std::optional<std::string> OtherNodeCompressing(std::string_view datapath, char own_node) {
  return OtherNode(datapath, "COMPRES", own_node);
}

std::string OtherNodesRunningList(std::string_view datapath, char own_node) {
  std::string list;
  for (const std::string& name : FlagNamesMatching(datapath, "NODE")) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = Upper(c);
    if (stem == std::string("NODE") + own_node) continue;
    // Makes columns of 20: NODE2 is followed by 15 blanks.
    stem.resize(20, ' ');
    list += stem;
  }
  return list;
}

}  // namespace qo::node
