// Flag file names, lines, and the searches for other nodes' flags.
#include "call/flag_files.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/file_ops.h"
#include "platform/path_resolve.h"
#include "platform/positioned_file.h"
#include "support/path_names.h"
#include "support/text.h"

namespace qo::call {
namespace {

// Stems ("NODE2") of the files in the data directory matching word + "?.FLG".
std::vector<std::string> FlagStems(std::string_view datapath, std::string_view word) {
  std::vector<platform::FoundFile> found;
  std::vector<std::string> stems;
  // The "?" stands for the node character, so the word "REINDEX" searches for "REINDEX?.FLG" in
  // the data directory.
  const std::string pattern = support::PathName(datapath, std::string(word) + "?.FLG");
  // A search that fails gives an empty list, which the callers take as no flag of this kind being
  // there.
  if (platform::FindFiles(pattern, platform::kAttrDirectory, &found) != 0) return stems;
  for (const platform::FoundFile& f : found)
    stems.push_back(support::UpperText(f.name.substr(0, f.name.find('.'))));
  return stems;
}

// The word may be "REINDEX" or "COMPRES", but the answer is built as "NODE" plus the character
// after the word: the stem "REINDEX3" gives "NODE3", ready for a message to the caller. With
// several matches the last one in search order wins.
std::optional<std::string> OtherNode(std::string_view datapath, std::string_view word, char own_node) {
  std::optional<std::string> last;
  const std::string own = std::string(word) + own_node;
  for (const std::string& stem : FlagStems(datapath, word)) {
    // Upper-case stems make the comparison with the own name work however the file name is stored.
    // The length check protects the index in the next line: a stem no longer than the word has no
    // node character.
    if (stem == own || stem.size() <= word.size()) continue;
    last = "NODE" + std::string(1, stem[word.size()]);
  }
  return last;
}

// This process's open of its NODEn.FLG, with the lock on it.
std::unique_ptr<platform::PositionedFile>& HeldNodeFlag() {
  // An empty pointer means that this process does not hold its flag, and DeleteNodeFlag decides by
  // that. The open file has to stay here after HoldNodeFlag returns, since closing it would give
  // up the lock.
  static std::unique_ptr<platform::PositionedFile> held;
  return held;
}

// Gives the real path for opening the flag, or an empty string when the path cannot be resolved to
// a usable one.
std::string NodeFlagHostPath(std::string_view datapath, char node) {
  const platform::ResolvedPath where = platform::ResolvePath(FlagPath(datapath, NodeFlagName(node)));
  // A name that does not exist yet counts as usable, so a missing flag shows up as ENOENT from the
  // open.
  const bool usable = where.result == platform::Resolution::kFound ||
                      where.result == platform::Resolution::kNewName;
  return usable ? where.host_path : std::string();
}

}  // namespace

std::string NodeFlagName(char node) { return std::string("NODE") + node + ".FLG"; }
std::string ReindexFlagName(char node) { return std::string("REINDEX") + node + ".FLG"; }
// Seven letters and the node character fill the eight places of a DOS file name, hence "COMPRES";
// "REINDEX" has seven already.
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

std::string FlagPath(std::string_view datapath, std::string_view name) {
  return support::PathName(datapath, name);
}

void CreateFlagFile(std::string_view datapath, std::string_view name, std::string_view line) {
  (void)platform::CreateFileWithLine(FlagPath(datapath, name), line);
}

// Takes the flag in the order open, lock, rewrite. An existing file is opened without being
// truncated, because it may belong to a running node until the lock says otherwise.
bool HoldNodeFlag(std::string_view datapath, char node) {
  std::string path = NodeFlagHostPath(datapath, node);
  std::unique_ptr<platform::PositionedFile> file;
  platform::PositionedFiles& files = platform::CurrentPositionedFiles();
  // An empty path is treated like a missing file, so both go through the creation below.
  int err = path.empty() ? ENOENT : files.Open(path, platform::OpenMode::kReadWrite, &file);
  if (err == ENOENT) {  // made as every flag file is, then opened to be held
    CreateFlagFile(datapath, NodeFlagName(node), NodeFlagLine(node));
    // The path is resolved again because the first attempt may have given nothing while the file
    // was missing.
    path = NodeFlagHostPath(datapath, node);
    err = path.empty() ? ENOENT : files.Open(path, platform::OpenMode::kReadWrite, &file);
  }
  if (err != 0) return true;  // the flag's own errors are ignored, as ever
  // EAGAIN alone means that another process has the lock. Other lock errors go on as if the lock
  // were held, and the node starts. On refusal the local file object closes its open and
  // HeldNodeFlag stays empty.
  if (file->Lock(true) == EAGAIN) return false;
  HeldNodeFlag() = std::move(file);
  // The line is written once the lock has been tried, so a start refused on an existing flag
  // leaves that file's text alone.
  CreateFlagFile(datapath, NodeFlagName(node), NodeFlagLine(node));
  return true;
}

void DeleteNodeFlag(std::string_view datapath, char node) {
  // A process that holds the flag deletes it directly. One that does not, such as a start that
  // HoldNodeFlag refused, first tries the lock, and EAGAIN leaves the file in place. A path that
  // cannot be used or opened does not stop the deletion.
  if (!HeldNodeFlag()) {
    const std::string path = NodeFlagHostPath(datapath, node);
    std::unique_ptr<platform::PositionedFile> file;
    if (!path.empty() &&
        platform::CurrentPositionedFiles().Open(path, platform::OpenMode::kReadWrite, &file) == 0 &&
        file->Lock(true) == EAGAIN)
      return;  // another running node's
  }
  // The file goes before the lock does. Releasing first would let a starting node lock the file
  // and then lose it to this deletion.
  DeleteFlagFile(datapath, NodeFlagName(node));
  HeldNodeFlag().reset();
}

void DeleteFlagFile(std::string_view datapath, std::string_view name) {
  (void)platform::DeleteFile(FlagPath(datapath, name));
}

bool FlagFileExists(std::string_view datapath, std::string_view name) {
  return platform::FileExists(FlagPath(datapath, name));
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
  // The stem is taken by value because it is padded in place.
  for (std::string stem : FlagStems(datapath, "NODE")) {
    if (stem == std::string("NODE") + own_node) continue;
    // "NODE2" gets 15 blanks, so two other nodes give a text of 40 characters that can be cut into
    // equal columns. With no other node the text stays empty.
    stem.resize(20, ' ');
    list += stem;
  }
  return list;
}

}  // namespace qo::call
