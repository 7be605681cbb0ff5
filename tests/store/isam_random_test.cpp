// Randomised adds, deletes and finds on a caller-shaped file set against an in-memory
// model of every key; after each batch the checker must find every page in order,
// filled and searchable, and the walks in both directions must equal the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "harness/temp_dir.h"
#include "isam_fixture.h"

namespace qo::store::test {
namespace {

using Model = std::set<std::pair<std::string, int32_t>>;  // (text, reference) per key

struct Live {
  std::vector<std::string> texts;  // as cut to each key's length
  std::vector<bool> indexed;       // the key was taken (a unique text may be refused)
};

std::string RandomText(std::mt19937& rng, int length) {
  // A small alphabet makes duplicates, shared prefixes and equal texts common.
  static const char kChars[] = {'A', 'B', 'C', ' ', '0', '\xE9'};
  std::uniform_int_distribution<int> size(0, length + 3);
  std::uniform_int_distribution<int> pick(0, 5);
  std::string text(static_cast<size_t>(size(rng)), ' ');
  for (char& c : text) c = kChars[pick(rng)];
  return text;
}

bool HasText(const Model& model, const std::string& text) {
  auto it = model.lower_bound({text, INT32_MIN});
  return it != model.end() && it->first == text;
}

Model WalkAll(FileSet* set, int key, bool forward) {
  Model seen;
  EXPECT_TRUE(ClearKey(set, key));
  int32_t ref = 0;
  std::string text;
  std::pair<std::string, int32_t> last;
  bool first = true;
  while (forward ? NextKey(set, key, &ref, &text) : PrevKey(set, key, &ref, &text)) {
    std::pair<std::string, int32_t> now{text, ref};
    EXPECT_TRUE(first || (forward ? last < now : now < last)) << "key " << key;
    first = false;
    last = now;
    seen.insert(now);
  }
  EXPECT_EQ(IsamError(), kIsamEndOfKeys);
  return seen;
}

TEST(IsamRandom, AddsDeletesAndFindsMatchAModelOfEveryKey) {
  qo::test::TempDir dir;
  const std::string base = dir.Join("USRSFIL");
  ASSERT_TRUE(CreateFileSet(base, kCallerRecord, kCallerKeys));
  FileSet* set = OpenFileSet(base, false);
  ASSERT_NE(set, nullptr);
  std::mt19937 rng(20261218);
  std::array<Model, 6> model;
  std::map<int32_t, Live> live;
  std::vector<int32_t> refs;  // live references, for picking one at random
  int64_t keys_added = 0;

  auto remove_at = [&](size_t at) {
    const int32_t ref = refs[at];
    const Live& entry = live.at(ref);
    for (size_t k = 0; k < 6; ++k) {
      if (!entry.indexed[k]) continue;
      ASSERT_TRUE(DeleteKey(set, static_cast<int>(k) + 1, ref, entry.texts[k])) << IsamError();
      model[k].erase({entry.texts[k], ref});
    }
    ASSERT_TRUE(DeleteRecord(set, ref));
    live.erase(ref);
    refs[at] = refs.back();
    refs.pop_back();
  };
  auto remove = [&]() {
    std::uniform_int_distribution<size_t> pick(0, refs.size() - 1);
    remove_at(pick(rng));
  };
  auto add = [&]() {
    std::vector<std::string> texts;
    for (const KeyDefinition& key : kCallerKeys) texts.push_back(RandomText(rng, key.length));
    const int32_t ref = AddRecord(set, TextRecord(kCallerRecord, texts));
    ASSERT_GT(ref, 0) << IsamError();
    Live entry;
    for (size_t k = 0; k < 6; ++k) {
      const std::string cut = texts[k].substr(0, static_cast<size_t>(kCallerKeys[k].length));
      const bool taken = !kCallerKeys[k].duplicates && HasText(model[k], cut);
      const bool added = AddKey(set, static_cast<int>(k) + 1, ref, texts[k]);
      ASSERT_EQ(added, !taken) << "key " << k + 1 << " \"" << cut << "\" code " << IsamError();
      if (!added) {
        ASSERT_EQ(IsamError(), kIsamDuplicateKey);
      }
      if (added) model[k].insert({cut, ref}), ++keys_added;
      entry.texts.push_back(cut);
      entry.indexed.push_back(added);
    }
    live[ref] = entry;
    refs.push_back(ref);
    // A record whose unique key is taken is given up again, as a store would; a record
    // left in use without its key would be one the checker rightly reports.
    if (!entry.indexed[0]) remove_at(refs.size() - 1);
  };
  auto find = [&]() {
    std::uniform_int_distribution<int> key_pick(0, 5);
    const int k = key_pick(rng);
    const std::string text =
        RandomText(rng, kCallerKeys[static_cast<size_t>(k)].length)
            .substr(0, static_cast<size_t>(kCallerKeys[static_cast<size_t>(k)].length));
    const auto want = model[static_cast<size_t>(k)].lower_bound({text, INT32_MIN});
    int32_t ref = 0;
    const bool exact = want != model[static_cast<size_t>(k)].end() && want->first == text;
    ASSERT_EQ(FindKey(set, k + 1, &ref, text), exact);
    if (exact) {
      ASSERT_EQ(ref, want->second);
    }
    std::string found = text;
    const bool any = want != model[static_cast<size_t>(k)].end();
    ASSERT_EQ(SearchKey(set, k + 1, &ref, &found), any) << IsamError();
    if (any) {
      ASSERT_EQ(found, want->first);
      ASSERT_EQ(ref, want->second);
      std::string next;
      auto after = std::next(want);
      ASSERT_EQ(NextKey(set, k + 1, &ref, &next), after != model[static_cast<size_t>(k)].end());
      if (after != model[static_cast<size_t>(k)].end()) {
        ASSERT_EQ(next, after->first);
      }
    }
  };

  const auto builder = [](std::span<const uint8_t> record, int key) { return TextOf(record, key); };
  for (int batch = 0; batch < 12; ++batch) {
    // Early batches mostly add; later ones delete as often, so pages merge and borrow.
    const int add_weight = batch < 6 ? 70 : 35;
    const bool locked = batch % 2 == 1;  // half the batches under one lock session
    if (locked) {
      ASSERT_TRUE(LockFileSet(set));
    }
    for (int op = 0; op < 2500; ++op) {
      std::uniform_int_distribution<int> roll(0, 99);
      const int r = roll(rng);
      if (r < add_weight || refs.empty()) add();
      else if (r < 85) remove();
      else find();
      if (HasFatalFailure()) return;
    }
    if (locked) {
      ASSERT_TRUE(UnlockFileSet(set));
    }
    const CheckReport report = CheckFileSet(base, builder);
    ASSERT_TRUE(report.Clean()) << "batch " << batch << "\n" << Problems(report);
    ASSERT_EQ(report.records_in_use, static_cast<int32_t>(live.size()));
    for (size_t k = 0; k < 6; ++k)
      ASSERT_EQ(report.keys_per_index[k], static_cast<int32_t>(model[k].size())) << k;
    const int k = batch % 6 + 1;
    ASSERT_EQ(WalkAll(set, k, batch % 2 == 0), model[static_cast<size_t>(k - 1)]);
    ASSERT_EQ(UsedRecords(set), static_cast<int32_t>(live.size()));
  }
  EXPECT_GT(keys_added, 50000);
  // Emptying the set frees every page back to the chains.
  while (!refs.empty()) {
    remove();
    if (HasFatalFailure()) return;
  }
  const CheckReport report = CheckFileSet(base, builder);
  EXPECT_TRUE(report.Clean()) << Problems(report);
  int32_t ref = 0;
  std::string text;
  ASSERT_TRUE(ClearKey(set, 1));
  EXPECT_FALSE(NextKey(set, 1, &ref, &text));
  EXPECT_TRUE(CloseFileSet(set));
}

}  // namespace
}  // namespace qo::store::test
