// Fuzz target for the keyed record service: the input becomes a file set's index
// file, data file or both (beside a sound partner file), or patches a sound one; opening, walking, changing,
// checking and rebuilding must never crash or hang, and the rebuilt set must be sound.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/keyed_store.h"

using namespace qo::store;

namespace {

const KeyDefinition kKeys[] = {{8, false}, {4, true}};
constexpr int32_t kRecord = 40;

std::string KeyText(std::span<const uint8_t> record, int key) {
  const size_t at = 4 + 9 * static_cast<size_t>(key - 1);
  const size_t n = std::min<size_t>(record[at], 8);
  return std::string(reinterpret_cast<const char*>(record.data()) + at + 1, n);
}

std::vector<uint8_t> Record(const std::string& a, const std::string& b) {
  std::vector<uint8_t> record(kRecord, 0);
  record[4] = static_cast<uint8_t>(a.size());
  std::copy(a.begin(), a.end(), record.begin() + 5);
  record[13] = static_cast<uint8_t>(b.size());
  std::copy(b.begin(), b.end(), record.begin() + 14);
  return record;
}

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Fixture {
  std::string dir;
  std::string base;
  std::vector<uint8_t> data;   // a sound set of 150 records, some deleted
  std::vector<uint8_t> index;

  Fixture() {
    char pattern[] = "/tmp/qo_fuzz_keyed_XXXXXX";
    if (!mkdtemp(pattern)) abort();
    dir = pattern;
    base = dir + "/SET";
    if (!CreateFileSet(base, kRecord, kKeys)) abort();
    FileSet* set = OpenFileSet(base, false);
    if (!set || !LockFileSet(set)) abort();
    for (int i = 0; i < 150; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%07d", i * 7919 % 10007);
      const std::string group(name + 5, 3);
      const int32_t ref = AddRecord(set, Record(name, group));
      if (!ref || !AddKey(set, 1, ref, name) || !AddKey(set, 2, ref, group)) abort();
      if (i % 9 == 4 && (!DeleteKey(set, 1, ref, name) || !DeleteKey(set, 2, ref, group) ||
                         !DeleteRecord(set, ref)))
        abort();
    }
    if (!UnlockFileSet(set) || !CloseFileSet(set)) abort();
    data = Read(base + ".DAT");
    index = Read(base + ".IX");
  }
  ~Fixture() {
    for (const char* ext : {".DAT", ".IX", ".DIA", ".SAV"}) unlink((base + ext).c_str());
    rmdir(dir.c_str());
  }
};

void Exercise(FileSet* set) {
  for (int key = 1; key <= 2; ++key) {
    for (bool forward : {true, false}) {
      ClearKey(set, key);
      int32_t ref = 0;
      std::string text;
      int steps = 0;
      while (forward ? NextKey(set, key, &ref, &text) : PrevKey(set, key, &ref, &text))
        if (++steps > 100000) abort();  // a walk that does not end
    }
  }
  std::vector<uint8_t> buffer(kRecord);
  int32_t ref = 0;
  std::string text = "N0004";
  if (SearchKey(set, 1, &ref, &text)) GetRecord(set, ref, buffer);
  ref = AddRecord(set, Record("ZZZZZZZZ", "ZZZ"));
  if (ref) {
    AddKey(set, 1, ref, "ZZZZZZZZ");
    AddKey(set, 2, ref, "ZZZ");
  }
  if (FindKey(set, 1, &ref, "ZZZZZZZZ")) {
    DeleteKey(set, 1, ref, "ZZZZZZZZ");
    DeleteRecord(set, ref);
  }
  CloseFileSet(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static Fixture fixture;
  if (size < 3) return 0;
  // Modes: 0 the input is the index, 1 the data file, 2 both (split at bytes 1-2);
  // 3 and 4 patch the sound index or data file with (offset, offset, byte) triples,
  // which reaches the deep paths a whole random file never gets to.
  const uint8_t mode = input[0] % 5;
  const uint8_t* rest = input + 3;
  const size_t n = size - 3;
  const std::string& base = fixture.base;
  if (mode == 0) {
    Write(base + ".DAT", fixture.data.data(), fixture.data.size());
    Write(base + ".IX", rest, n);
  } else if (mode == 1) {
    Write(base + ".DAT", rest, n);
    Write(base + ".IX", fixture.index.data(), fixture.index.size());
  } else if (mode >= 3) {
    std::vector<uint8_t> index = fixture.index;
    std::vector<uint8_t> data = fixture.data;
    std::vector<uint8_t>& target = mode == 3 ? index : data;
    for (size_t i = 0; i + 3 <= n; i += 3)
      target[((rest[i] << 8) | rest[i + 1]) % target.size()] = rest[i + 2];
    Write(base + ".DAT", data.data(), data.size());
    Write(base + ".IX", index.data(), index.size());
  } else {
    const size_t split = n == 0 ? 0 : ((input[1] << 8) | input[2]) % n;
    Write(base + ".DAT", rest, split);
    Write(base + ".IX", rest + split, n - split);
  }
  unlink((base + ".SAV").c_str());
  std::vector<uint8_t> data = Read(base + ".DAT");

  if (FileSet* set = OpenFileSet(base, false)) Exercise(set);
  CheckFileSet(base, KeyText);

  // A rebuild from the input's data file keeps exactly its slots that read in use.
  Write(base + ".DAT", data.data(), data.size());
  int32_t readable = 0;
  for (size_t at = kRecord; at + kRecord <= data.size(); at += kRecord)
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 0) ++readable;
  if (!RebuildFileSet(base, kRecord, kKeys, KeyText, nullptr)) abort();
  FileSet* set = OpenFileSet(base, false);
  if (!set || UsedRecords(set) != readable) abort();
  CloseFileSet(set);
  if (!CheckFileSet(base, KeyText).Clean()) abort();
  return 0;
}
