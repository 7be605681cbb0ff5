// TempDir: mkdtemp on creation, recursive removal on destruction.
#include "harness/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qo::test {

// Resolves names inside a uniquely named directory made under /tmp, which becomes /tmp itself when
// mkdtemp fails.
TempDir::TempDir() {
  char pattern[] = "/tmp/qo-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // /tmp here means the creation failed, and removing it would delete other programs' files. The
  // error code keeps a failed removal from throwing out of the destructor.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string full = Join(name);
  // A name such as a/b.txt needs folder a to exist before the stream can create the file.
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(Join(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(Join(name)); }

}  // namespace qo::test
