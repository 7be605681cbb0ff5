// The B-tree of one key: insert with splits (63 items become 31, one up, 31), delete
// with borrowing from a sibling or merging (every page but the root keeps 31 to 62
// items), and seeks in key order. Pages come from the set's page cache.
#include <algorithm>
#include <climits>

#include "store/isam_internal.h"

namespace qo::store::isam {
namespace {

// The operations on key k of one file set. Pages refer to each other by number and are reached
// through Get; a page that is changed must also be marked with Dirty. Failures return false up
// through every level of the recursion.
struct Tree {
  FileSet& set;
  int k;
  bool duplicates;

  // The first item not below the target, which is also the number of the child to descend into.
  // With items 10, 20, 30 a target of 20 gives 1, and 25 gives 2, the child between 20 and 30.
  size_t LowerBound(const Page& page, const Item& target) const {
    return static_cast<size_t>(
        std::partition_point(page.items.begin(), page.items.end(),
                             [&](const Item& i) { return CompareItems(i, target, duplicates) < 0; }) -
        page.items.begin());
  }
  // Passes over an equal item as well: with items 10, 20, 30 a target of 20 gives 2.
  size_t UpperBound(const Page& page, const Item& target) const {
    return static_cast<size_t>(
        std::partition_point(page.items.begin(), page.items.end(),
                             [&](const Item& i) { return CompareItems(i, target, duplicates) <= 0; }) -
        page.items.begin());
  }
  // A page of m items has children 0 to m. The page's own below leads to what sorts before the
  // first item, and each item's below to what sorts between it and the next one.
  static int32_t Child(const Page& page, size_t index) {
    return index == 0 ? page.below : page.items[index - 1].below;
  }
  Page* Get(int32_t page) { return GetPage(set, k, page); }
  void Dirty(int32_t page) { MarkDirty(set, k, page); }

  // What a split page hands to its parent: the middle item, whose below already names the new
  // right-hand page.
  struct Split {
    bool happened = false;
    Item up;
  };

  // Descends to a leaf, adds the item there, and on the way back puts into each page the item its
  // split child handed up. The out argument is written only when page p itself splits.
  bool Insert(int32_t p, const Item& item, int depth, Split& out) {
    if (depth > kMaxTreeDepth) return Fail(kIsamIndexUnusable);
    Page* page = Get(p);
    if (!page) return false;
    const size_t i = LowerBound(*page, item);
    // Checked at each level, since inner pages hold entries of their own and an equal key may sit
    // above the leaves.
    if (i < page->items.size() && CompareItems(page->items[i], item, duplicates) == 0)
      return Fail(kIsamDuplicateKey);
    Item entry = item;
    entry.below = 0;
    if (!page->IsLeaf()) {
      Split below;
      if (!Insert(Child(*page, i), item, depth + 1, below)) return false;
      if (!below.happened) return true;
      entry = below.up;
    }
    // Child i kept the lower half of its split, so the item handed up belongs directly after it,
    // at position i, with the upper half under it.
    page->items.insert(page->items.begin() + static_cast<std::ptrdiff_t>(i), entry);
    Dirty(p);
    if (page->items.size() <= static_cast<size_t>(kItemsPerPage)) return true;
    const int32_t r = AllocatePage(set, k);
    if (r == 0) return false;
    Page& right = set.keys[static_cast<size_t>(k)].pages.at(r);
    // Of 63 items, 0 to 30 stay, 31 goes up and 32 to 62 move right. The middle item's old child
    // holds keys between it and item 32, so it becomes the first child of the right page.
    Item median = page->items[kMinItems];
    right.below = median.below;
    right.items.assign(page->items.begin() + kMinItems + 1, page->items.end());
    page->items.resize(kMinItems);
    median.below = r;
    out = {true, median};
    return true;
  }

  // Child ci of page p has fallen below 31 items: borrow from a sibling or merge.
  bool Fix(int32_t p, size_t ci) {
    Page* parent = Get(p);
    if (!parent) return false;
    const int32_t c = Child(*parent, ci);
    Page* child = Get(c);
    if (!child) return false;
    // The left sibling is tried first, but merging into it is left for a last child. Any other
    // child goes on to its right sibling, to borrow or to merge.
    if (ci > 0) {
      const int32_t l = Child(*parent, ci - 1);
      Page* left = Get(l);
      // An empty sibling means a damaged index, and back() needs at least one item.
      if (!left || left->items.empty()) return left ? Fail(kIsamIndexUnusable) : false;
      if (left->items.size() > static_cast<size_t>(kMinItems)) {
        // The separator comes down to the front of the child and the left page's last item
        // replaces it. The subtrees follow: the child's old first subtree hangs under the
        // separator, and the subtree of the item going up becomes the child's first.
        Item down = parent->items[ci - 1];
        Item up = left->items.back();
        left->items.pop_back();
        down.below = child->below;
        child->below = up.below;
        child->items.insert(child->items.begin(), down);
        up.below = c;
        parent->items[ci - 1] = up;
        Dirty(p), Dirty(l), Dirty(c);
        return true;
      }
      if (ci == parent->items.size()) {  // no right sibling: merge into the left one
        // A merge normally joins 31 items, the separator and 30 items, which is exactly 62.
        if (left->items.size() + 1 + child->items.size() > kItemsPerPage) return Fail(kIsamIndexUnusable);
        Item down = parent->items[ci - 1];
        down.below = child->below;
        left->items.push_back(down);
        left->items.insert(left->items.end(), child->items.begin(), child->items.end());
        // Removing the separator also removes the parent's link to page c, which can then be
        // freed.
        parent->items.erase(parent->items.begin() + static_cast<std::ptrdiff_t>(ci - 1));
        FreePage(set, k, c);
        Dirty(p), Dirty(l);
        return true;
      }
    }
    if (ci >= parent->items.size()) return Fail(kIsamIndexUnusable);
    const int32_t r = Child(*parent, ci + 1);
    Page* right = Get(r);
    if (!right || right->items.empty()) return right ? Fail(kIsamIndexUnusable) : false;
    if (right->items.size() > static_cast<size_t>(kMinItems)) {
      // The mirror image of borrowing from the left: the separator goes to the end of the child
      // with the right page's first subtree under it, and the right page's first item becomes the
      // separator.
      Item down = parent->items[ci];
      Item up = right->items.front();
      right->items.erase(right->items.begin());
      down.below = right->below;
      right->below = up.below;
      child->items.push_back(down);
      up.below = r;
      parent->items[ci] = up;
      Dirty(p), Dirty(r), Dirty(c);
      return true;
    }
    if (child->items.size() + 1 + right->items.size() > kItemsPerPage) return Fail(kIsamIndexUnusable);
    Item down = parent->items[ci];
    down.below = right->below;
    child->items.push_back(down);
    child->items.insert(child->items.end(), right->items.begin(), right->items.end());
    // The erased separator held the parent's only link to page r.
    parent->items.erase(parent->items.begin() + static_cast<std::ptrdiff_t>(ci));
    FreePage(set, k, r);
    Dirty(p), Dirty(c);
    return true;
  }

  // Takes the greatest item out of a subtree and hands it back in out, for Delete to put in place
  // of an inner item.
  bool RemoveLast(int32_t p, int depth, Item& out, bool& underflow) {
    if (depth > kMaxTreeDepth) return Fail(kIsamIndexUnusable);
    Page* page = Get(p);
    if (!page) return false;
    if (page->items.empty()) return Fail(kIsamIndexUnusable);
    if (page->IsLeaf()) {
      out = page->items.back();
      page->items.pop_back();
      Dirty(p);
    } else {
      const size_t last = page->items.size();
      bool below = false;
      if (!RemoveLast(Child(*page, last), depth + 1, out, below)) return false;
      if (below && !Fix(p, last)) return false;
      page = Get(p);
      if (!page) return false;
    }
    underflow = page->items.size() < static_cast<size_t>(kMinItems);
    return true;
  }

  // Removes the item and repairs on the way back up: each level tells its parent through underflow
  // that it has too few items, and the parent calls Fix.
  bool Delete(int32_t p, const Item& target, int depth, bool& underflow) {
    if (depth > kMaxTreeDepth) return Fail(kIsamIndexUnusable);
    Page* page = Get(p);
    if (!page) return false;
    const size_t i = LowerBound(*page, target);
    const bool equal = i < page->items.size() && CompareItems(page->items[i], target, duplicates) == 0;
    // An equal key that belongs to another record must stay, so the reference has to match too.
    if (equal && page->items[i].reference != target.reference) return Fail(kIsamDeleteNotFound);
    if (equal && page->IsLeaf()) {
      page->items.erase(page->items.begin() + static_cast<std::ptrdiff_t>(i));
      Dirty(p);
    } else if (equal) {
      // An inner item separates two children and cannot just be erased. Its predecessor, the last
      // item of child i, takes its place and keeps the order.
      Item replacement;
      bool below = false;
      if (!RemoveLast(Child(*page, i), depth + 1, replacement, below)) return false;
      page = Get(p);
      if (!page) return false;
      // The replacement comes from a leaf, so it must take over the link to the child on its
      // right.
      replacement.below = page->items[i].below;
      page->items[i] = replacement;
      Dirty(p);
      // Fix may move item i down into the child, so the replacement must already be in place.
      if (below && !Fix(p, i)) return false;
    } else {
      if (page->IsLeaf()) return Fail(kIsamDeleteNotFound);
      bool below = false;
      if (!Delete(Child(*page, i), target, depth + 1, below)) return false;
      if (below && !Fix(p, i)) return false;
    }
    page = Get(p);
    if (!page) return false;
    underflow = page->items.size() < static_cast<size_t>(kMinItems);
    return true;
  }
};

Tree TreeOf(FileSet& set, int k) { return Tree{set, k, set.keys[static_cast<size_t>(k)].definition.duplicates}; }

}  // namespace

bool TreeInsert(FileSet& set, int k, const Item& item) {
  KeyState& key = set.keys[static_cast<size_t>(k)];
  Tree tree = TreeOf(set, k);
  const int32_t root = key.header.root;
  // The first item of an empty tree makes a single leaf, which is the root.
  if (root == 0) {
    const int32_t page = AllocatePage(set, k);
    if (page == 0) return false;
    Item entry = item;
    entry.below = 0;
    key.pages.at(page).items.push_back(entry);
    key.header.root = page;
    key.header_dirty = true;
    return true;
  }
  Tree::Split split;
  if (!tree.Insert(root, item, 0, split)) return false;
  if (!split.happened) return true;
  // The tree grows taller only here: the old root becomes the first child of a new root holding
  // one item.
  const int32_t page = AllocatePage(set, k);
  if (page == 0) return false;
  Page& top = key.pages.at(page);
  top.below = root;
  top.items.push_back(split.up);
  key.header.root = page;
  key.header_dirty = true;
  return true;
}

bool TreeDelete(FileSet& set, int k, const Item& item) {
  KeyState& key = set.keys[static_cast<size_t>(k)];
  const int32_t root = key.header.root;
  if (root == 0) return Fail(kIsamDeleteNotFound);
  Tree tree = TreeOf(set, k);
  bool underflow = false;
  if (!tree.Delete(root, item, 0, underflow)) return false;
  Page* top = GetPage(set, k, root);
  if (!top) return false;
  // The root may hold fewer than 31 items, but not none. When a merge took its last separator, its
  // one remaining child is the merged page and becomes the root, one level less.
  if (top->items.empty()) {
    key.header.root = top->below;  // 0 when the root was a leaf
    FreePage(set, k, root);
    key.header_dirty = true;
  }
  return true;
}

// Notes the best item on each page and descends, as anything suitable further down lies closer to
// the target. Seeking at or above 25 among 10, 20, 30 notes 30, then takes 27 if the child between
// 20 and 30 holds it. An empty result means either no such item or a failure.
std::optional<Item> TreeSeek(FileSet& set, int k, const Item& target, Seek how) {
  Tree tree = TreeOf(set, k);
  std::optional<Item> found;
  int32_t p = set.keys[static_cast<size_t>(k)].header.root;
  for (int depth = 0; p != 0; ++depth) {
    if (depth > kMaxTreeDepth) {
      Fail(kIsamIndexUnusable);
      return std::nullopt;
    }
    Page* page = GetPage(set, k, p);
    if (!page) return std::nullopt;
    const auto& items = page->items;
    size_t child = 0;
    switch (how) {
      case Seek::kFirst:
        if (!items.empty()) found = items.front();
        child = 0;
        break;
      case Seek::kLast:
        if (!items.empty()) found = items.back();
        child = items.size();
        break;
      case Seek::kAtOrAbove: {
        child = tree.LowerBound(*page, target);
        if (child < items.size()) found = items[child];
        break;
      }
      case Seek::kAbove: {
        child = tree.UpperBound(*page, target);
        if (child < items.size()) found = items[child];
        break;
      }
      case Seek::kBelow: {
        child = tree.LowerBound(*page, target);
        if (child > 0) found = items[child - 1];
        break;
      }
    }
    if (page->IsLeaf()) break;
    p = Tree::Child(*page, child);
  }
  return found;
}

}  // namespace qo::store::isam
