// Reads without the lock: a process whose cache is current reads with no lock call
// at all, sees another open's change at its next read, falls back to the lock where
// the coordination file cannot be mapped, and, reading in a loop while another
// process writes, never sees a record that is not in the file set.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "harness/temp_dir.h"
#include "isam_fixture.h"
#include "platform/positioned_file.h"

namespace qo::store::test {
namespace {

const std::array kKeys{KeyDefinition{8, false}, KeyDefinition{4, true}};
constexpr int32_t kRecord = 40;

std::string KeyText(std::span<const uint8_t> record, int key) { return TextOf(record, key); }

// Forwards to another instance and counts the lock calls of every file it opens;
// `mappable` off stands for a network file system, whose files are not mapped.
class CountingFiles final : public platform::PositionedFiles {
 public:
  explicit CountingFiles(platform::PositionedFiles& inner) : inner_(inner) {}
  int locks = 0;
  int mapped_reads = 0;  // reads served by the read mapping
  bool mappable = true;
  // Called before every read of a file whose path ends in `watched`.
  std::string watched;
  std::function<void()> before_read;

  int Open(const std::string& path, platform::OpenMode mode, std::unique_ptr<platform::PositionedFile>* file) override {
    std::unique_ptr<platform::PositionedFile> inner;
    if (const int err = inner_.Open(path, mode, &inner)) return err;
    *file = std::make_unique<File>(*this, std::move(inner), path);
    return 0;
  }
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  int Remove(const std::string& path) override { return inner_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }

 private:
  class File final : public platform::PositionedFile {
   public:
    File(CountingFiles& owner, std::unique_ptr<platform::PositionedFile> inner, std::string path)
        : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
    int ReadAt(int64_t o, void* d, size_t n, size_t* got) override {
      const std::string& w = owner_.watched;
      if (owner_.before_read && !w.empty() && path_.size() >= w.size() &&
          path_.compare(path_.size() - w.size(), w.size(), w) == 0)
        owner_.before_read();
      return inner_->ReadAt(o, d, n, got);
    }
    int WriteAt(int64_t o, const void* d, size_t n) override { return inner_->WriteAt(o, d, n); }
    int Size(int64_t* size) override { return inner_->Size(size); }
    int Truncate(int64_t size) override { return inner_->Truncate(size); }
    int Sync() override { return inner_->Sync(); }
    int Lock(bool exclusive) override {
      ++owner_.locks;
      return inner_->Lock(exclusive);
    }
    void Unlock() override { inner_->Unlock(); }
    void* MapShared(size_t bytes) override { return owner_.mappable ? inner_->MapShared(bytes) : nullptr; }
    bool ReadMapped(int64_t o, void* d, size_t n, int64_t valid) override {
      if (!owner_.mappable || !inner_->ReadMapped(o, d, n, valid)) return false;
      ++owner_.mapped_reads;
      return true;
    }

   private:
    CountingFiles& owner_;
    std::unique_ptr<platform::PositionedFile> inner_;
    std::string path_;
  };
  platform::PositionedFiles& inner_;
};

// The change counter every open of the memory set's coordination file shares.
void* memory_area(platform::MemoryPositionedFiles& memory) {
  std::unique_ptr<platform::PositionedFile> dia;
  if (memory.Open("/m/USRSFIL.DIA", platform::OpenMode::kReadWrite, &dia) != 0) return nullptr;
  return dia->MapShared(8);  // the node's area outlives this open
}

std::string Name(int i) {
  std::string text = "R" + std::to_string(10000 + i);
  return text;
}

bool Add(FileSet* set, const std::string& name) {
  const int32_t ref = AddRecord(set, TextRecord(kRecord, {name, name.substr(0, 4)}));
  return ref != 0 && AddKey(set, 1, ref, name) && AddKey(set, 2, ref, name.substr(0, 4));
}

// One walk over key 1 reading every record: true when every key leads to a record
// in use that carries that key, in order; *names gets what was seen.
bool SoundWalk(FileSet* set, std::vector<std::string>* names, std::string* fault) {
  names->clear();
  if (!ClearKey(set, 1)) return false;
  std::vector<uint8_t> record(kRecord);
  int32_t ref = 0;
  std::string text;
  while (NextKey(set, 1, &ref, &text)) {
    if (!GetRecord(set, ref, record)) return false;
    if (Le32(record, 0) != 0 || TextOf(record, 1) != text || (!names->empty() && names->back() >= text)) {
      *fault = "key " + text + " led to slot " + std::to_string(ref) + " holding \"" + TextOf(record, 1) + "\"";
      return false;
    }
    names->push_back(text);
  }
  return IsamError() == kIsamEndOfKeys;
}

TEST(IsamUnlockedRead, ACurrentCacheReadsWithoutALockAndAChangeIsSeenAtOnce) {
  for (const bool mappable : {true, false}) {
    SCOPED_TRACE(mappable ? "mapped" : "network file system");
    platform::MemoryPositionedFiles memory;
    CountingFiles counting(memory);
    counting.mappable = mappable;
    platform::InstallPositionedFiles(&counting);
    ASSERT_TRUE(CreateFileSet("/m/USRSFIL", kRecord, kKeys));
    FileSet* writer = OpenFileSet("/m/USRSFIL", false);
    FileSet* reader = OpenFileSet("/m/USRSFIL", false);  // another node, in effect
    ASSERT_TRUE(writer && reader);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(Add(writer, Name(i)));
    int32_t ref = 0;
    ASSERT_TRUE(FindKey(reader, 1, &ref, Name(7)));  // the first look takes the lock

    counting.locks = 0;
    std::vector<std::string> names;
    std::string fault;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(FindKey(reader, 1, &ref, Name(i * 3)));
    ASSERT_TRUE(SoundWalk(reader, &names, &fault)) << fault;
    EXPECT_EQ(names.size(), 200u);
    EXPECT_EQ(UsedRecords(reader), 200);
    if (mappable) {
      EXPECT_EQ(counting.locks, 0);
    } else {
      EXPECT_GE(counting.locks, 50 + 200 * 2);  // every call locks, as before
    }

    ASSERT_TRUE(Add(writer, "NEWONE"));
    ASSERT_TRUE(FindKey(reader, 1, &ref, "NEWONE"));  // the counter moved: looked at afresh
    EXPECT_EQ(UsedRecords(reader), 201);
    ASSERT_TRUE(LockFileSet(writer));  // a writer holding the lock keeps readers out
    EXPECT_FALSE(FindKey(reader, 1, &ref, "NEWONE"));
    EXPECT_EQ(ErrorClass(), 2);
    ASSERT_TRUE(UnlockFileSet(writer));
    EXPECT_TRUE(FindKey(reader, 1, &ref, "NEWONE"));

    // A writer that starts while a record is read (here: its bytes torn and the
    // counter odd at that moment) makes the reader read again under the lock, by
    // when the writer is done.
    if (mappable) {
      auto* counter = static_cast<uint64_t*>(memory_area(memory));
      const std::string good = memory.Bytes("/m/USRSFIL.DAT");
      int reads = 0;
      counting.watched = "USRSFIL.DAT";
      counting.before_read = [&] {
        if (++reads == 1) {
          std::string torn = good;
          std::fill(torn.begin() + kRecord, torn.end(), 'X');
          memory.SetBytes("/m/USRSFIL.DAT", torn);
          ++*counter;  // a writer holds the set
        } else if (reads == 2) {
          memory.SetBytes("/m/USRSFIL.DAT", good);
          ++*counter;  // ... and is done
        }
      };
      std::vector<uint8_t> record(kRecord);
      ASSERT_TRUE(GetRecord(reader, ref, record));
      EXPECT_EQ(TextOf(record, 1), "NEWONE");
      EXPECT_GE(reads, 2);  // read again (with the headers, as the cache was dropped)
      counting.before_read = nullptr;
    }
    EXPECT_TRUE(CloseFileSet(reader));
    EXPECT_TRUE(CloseFileSet(writer));
    platform::InstallPositionedFiles(nullptr);
  }
}

// A child process adds and deletes records (each change with its keys under the
// lock) while this process walks the set and reads every record over and over.
TEST(IsamUnlockedRead, AReaderInALoopBesideAWriterSeesOnlyRecordsOfTheSet) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
  constexpr int kAdds = 1500;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  auto deleted = [](int i) { return i % 5 == 0; };  // removed soon after they came

  const pid_t writer = fork();
  if (writer == 0) {
    FileSet* set = OpenFileSet(base, false);
    char c = 0;
    if (!set || read(go[0], &c, 1) != 1) _exit(2);  // once the reader is under way
    for (int i = 0; i < kAdds; ++i) {
      while (!LockFileSet(set)) {
      }
      if (!Add(set, Name(i))) _exit(3);
      if (i >= 3 && deleted(i - 3)) {
        int32_t ref = 0;
        const std::string gone = Name(i - 3);
        if (!FindKey(set, 1, &ref, gone) || !DeleteKey(set, 1, ref, gone) ||
            !DeleteKey(set, 2, ref, gone.substr(0, 4)) || !DeleteRecord(set, ref))
          _exit(4);
      }
      if (!UnlockFileSet(set)) _exit(5);
    }
    _exit(CloseFileSet(set) ? 0 : 6);
  }

  platform::PosixPositionedFiles posix;
  CountingFiles counting(posix);
  platform::InstallPositionedFiles(&counting);
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  int walks = 0, busy = 0;
  std::vector<std::string> names;
  std::string fault;
  ASSERT_TRUE(SoundWalk(set, &names, &fault));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    if (SoundWalk(set, &names, &fault)) {
      ++walks;
    } else {
      ASSERT_EQ(fault, "");
      ASSERT_EQ(ErrorClass(), 2) << IsamError();  // the writer held the lock: busy, try again
      ++busy;
    }
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(walks + busy, 0);
  // Most reads took no lock: a lock per call would be some 800 a walk. (How many
  // came out of the mapping while the writer ran depends on how the two were
  // scheduled, so that is looked at on the quiet set below.)
  EXPECT_LT(counting.locks, (walks + busy) * 100);

  // Afterwards: the checker is content and the set holds what was written, read
  // out of the mapping without a lock.
  ASSERT_TRUE(SoundWalk(set, &names, &fault)) << fault;
  const int locks_before = counting.locks, mapped_before = counting.mapped_reads;
  ASSERT_TRUE(SoundWalk(set, &names, &fault)) << fault;
  EXPECT_EQ(counting.locks, locks_before);
  EXPECT_GE(counting.mapped_reads - mapped_before, static_cast<int>(names.size()));
  std::vector<std::string> model;
  for (int i = 0; i < kAdds; ++i)
    if (!deleted(i) || i + 3 >= kAdds) model.push_back(Name(i));
  EXPECT_EQ(names, model);
  EXPECT_TRUE(CloseFileSet(set));
  platform::InstallPositionedFiles(nullptr);
  const CheckReport report = CheckFileSet(base, KeyText);
  EXPECT_TRUE(report.Clean()) << Problems(report);
}

// Something outside the store cuts the data file shorter while a node has it mapped:
// the next read reports the set damaged (10010), and the node goes on.
TEST(IsamUnlockedRead, ADataFileCutShorterBehindAReaderIsReportedNotACrash) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, kRecord, kKeys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(Add(set, Name(i)));
  std::vector<std::string> names;
  std::string fault;
  ASSERT_TRUE(SoundWalk(set, &names, &fault)) << fault;  // reads every slot, mapped
  ASSERT_EQ(truncate(SetFilePath(base, "DAT").c_str(), kRecord), 0);
  std::vector<uint8_t> record(kRecord);
  EXPECT_FALSE(GetRecord(set, 150, record));
  EXPECT_EQ(IsamError(), kIsamIndexUnusable);
  EXPECT_TRUE(CloseFileSet(set));
}

}  // namespace
}  // namespace qo::store::test
