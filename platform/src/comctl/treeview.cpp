// Tree view: items in a hierarchy with texts, images, item data and states;
// insertion, deletion, expansion and selection with the notifications of
// Windows (TVN_SELCHANGING and TVN_ITEMEXPANDING can be refused).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "comctl/classes.h"
#include "core/text.h"
#include "user/window.h"

namespace plat::user {
namespace {

// One item. Its links are handle numbers and not pointers, so a link to a deleted item fails a
// lookup instead of dangling. The item's own handle is not stored here; it is the key in
// TreeState::nodes. The order of children is their display order.
struct Node {
  uintptr_t parent = 0;  // 0: the root
  std::vector<uintptr_t> children;
  std::u16string text;
  // When set, GetItem asks the parent for the text on each request and does not use the text
  // field.
  bool textCallback = false;
  int image = 0, selectedImage = 0;
  int children0 = 0;  // cChildren as set (I_CHILDRENCALLBACK or a count)
  // Once this is set, children0 alone decides whether the item counts as having children, whatever
  // the children list holds. Nothing here clears it again.
  bool childrenSet = false;
  LPARAM param = 0;
  UINT state = 0;
};

// Item handles are numbers that are never reused, so a deleted item's handle
// is recognised as dead.
struct TreeState : ControlState {
  // A handle listed in roots or in some node's children has its entry here: Insert adds both and
  // DeleteTree removes both. A std::map keeps a node's address stable while other nodes come and
  // go.
  std::map<uintptr_t, Node> nodes;
  std::vector<uintptr_t> roots;
  // The next handle to give out. Insert adds 0x10 each time, so the second item gets 0x7E000020.
  uintptr_t next = 0x7E000010;
  // The selected item, 0 for none. Select keeps TVIS_SELECTED in the node's state in step with it.
  uintptr_t caret = 0;
  uintptr_t dropHilite = 0;
  // The item that TVM_GETITEMRECT places in row 0. While it is 0, NextItem falls back to the first
  // root.
  uintptr_t firstVisible = 0;
  // Indexed by TVSIL_NORMAL (0) and TVSIL_STATE (2). The tree only stores the handles and does not
  // destroy the lists.
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
  int indent = 19;
  int itemHeight = 16;
};

constexpr size_t kMaxDepth = 256;  // walks up the parent chain stop here

// Callers check the result for null and call this again after each notification, because the
// parent's handler may have destroyed the window in the meantime.
TreeState* Tv(HWND hwnd) { return StateOf<TreeState>(hwnd); }
uintptr_t Key(HTREEITEM h) { return reinterpret_cast<uintptr_t>(h); }
HTREEITEM Handle(uintptr_t k) { return reinterpret_cast<HTREEITEM>(k); }

// Returns null for a dead handle and for 0, which is not a key in the map. The pointer is good
// only until that item is deleted, so it must be looked up again after a notification.
Node* NodeOf(TreeState* st, uintptr_t k) {
  auto it = st->nodes.find(k);
  return it == st->nodes.end() ? nullptr : &it->second;
}

// The list that holds the children of parent, or the roots for 0. The parent must exist: indexing
// the map with an unknown handle would create an empty node.
std::vector<uintptr_t>& Siblings(TreeState* st, uintptr_t parent) {
  return parent ? st->nodes[parent].children : st->roots;
}

// A count set by the program wins over the real list. I_CHILDRENCALLBACK is -1, so it counts as
// having children.
bool HasChildren(const Node& n) {
  if (n.childrenSet) return n.children0 != 0;
  return !n.children.empty();
}

void FillItem(const TreeState*, uintptr_t k, const Node& n, TVITEMW* it) {
  it->mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  it->hItem = Handle(k);
  it->state = n.state;
  it->stateMask = 0xFFFF;
  it->lParam = n.param;
}

// Sends a tree notification with whichever of the two items exist; the other stays zeroed. The
// result is the parent's answer, and for the codes ending in ING nonzero means refusal. The
// handler may change or destroy the tree before this returns.
LRESULT NotifyTree(HWND tv, UINT code, UINT action, uintptr_t oldItem, uintptr_t newItem) {
  TreeState* st = Tv(tv);
  if (!st) return 0;
  NMTREEVIEWW nm{};
  nm.action = action;
  if (Node* o = oldItem ? NodeOf(st, oldItem) : nullptr) FillItem(st, oldItem, *o, &nm.itemOld);
  if (Node* n = newItem ? NodeOf(st, newItem) : nullptr) FillItem(st, newItem, *n, &nm.itemNew);
  return SendNotify(tv, code, &nm.hdr);
}

// Visible means that all ancestors are expanded, not that the item lies inside the client area. A
// root is therefore visible, and an unknown handle is not.
bool IsVisible(TreeState* st, uintptr_t k) {
  Node* n = NodeOf(st, k);
  for (size_t d = 0; n && n->parent && d < kMaxDepth; ++d) {
    Node* p = NodeOf(st, n->parent);
    if (!p || !(p->state & TVIS_EXPANDED)) return false;
    n = p;
  }
  return n != nullptr;
}

// The visible items in display order.
void VisibleOrder(TreeState* st, const std::vector<uintptr_t>& level, std::vector<uintptr_t>* out, size_t depth) {
  if (depth > kMaxDepth) return;
  for (uintptr_t k : level) {
    out->push_back(k);
    Node* n = NodeOf(st, k);
    // The children follow their parent at once, so the result reads from top to bottom. A
    // collapsed item is listed, but its subtree is skipped.
    if (n && (n->state & TVIS_EXPANDED)) VisibleOrder(st, n->children, out, depth + 1);
  }
}

// Declared early because Select opens ancestors through Expand, and Expand moves a hidden
// selection through Select.
bool Expand(HWND tv, uintptr_t k, UINT code);

// Moves the selection (TVGN_CARET) with the notifications; false when refused.
bool Select(HWND tv, uintptr_t k, UINT action) {
  TreeState* st = Tv(tv);
  // 0 is accepted as a target and clears the selection.
  if (!st || (k && !NodeOf(st, k))) return false;
  // Choosing the item that is already selected succeeds without any notification.
  if (k == st->caret) return true;
  uintptr_t old = st->caret;
  if (NotifyTree(tv, TVN_SELCHANGINGW, action, old, k)) return false;
  // The handler may have deleted the target or the whole window, so both are checked again before
  // the state changes.
  st = Tv(tv);
  if (!st || (k && !NodeOf(st, k))) return false;
  if (Node* o = NodeOf(st, old)) o->state &= ~static_cast<UINT>(TVIS_SELECTED);
  if (Node* n = NodeOf(st, k)) n->state |= TVIS_SELECTED;
  st->caret = k;
  NotifyTree(tv, TVN_SELCHANGEDW, action, old, k);
  // The selected item is brought into view: its ancestors open.
  st = Tv(tv);
  // The ancestors are collected from the inside out and opened in reverse, outermost first.
  // Handles are kept rather than pointers because each Expand sends notifications that may delete
  // items.
  std::vector<uintptr_t> up;
  for (Node* n = st ? NodeOf(st, k) : nullptr; n && n->parent && up.size() < kMaxDepth; n = NodeOf(st, n->parent))
    up.push_back(n->parent);
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    st = Tv(tv);
    Node* p = st ? NodeOf(st, *it) : nullptr;
    if (p && !(p->state & TVIS_EXPANDED)) Expand(tv, *it, TVE_EXPAND);
  }
  InvalidateRect(tv, nullptr, FALSE);
  return true;
}

// True only for a proper ancestor: an item is not its own ancestor, so collapsing the selected
// item itself leaves the selection alone.
bool IsAncestor(TreeState* st, uintptr_t a, uintptr_t k) {
  Node* n = NodeOf(st, k);
  for (size_t d = 0; n && n->parent && d < kMaxDepth; ++d) {
    if (n->parent == a) return true;
    n = NodeOf(st, n->parent);
  }
  return false;
}

// Expands, collapses or toggles an item: TVN_ITEMEXPANDING (refusable), the
// state, TVN_ITEMEXPANDED. An item without children does not change.
bool Expand(HWND tv, uintptr_t k, UINT code) {
  TreeState* st = Tv(tv);
  Node* n = st ? NodeOf(st, k) : nullptr;
  if (!n) return false;
  // The low two bits hold the action and the rest are flags: TVE_COLLAPSE with TVE_COLLAPSERESET
  // is 0x8001 and gives 1, TVE_COLLAPSE.
  UINT op = code & 3;
  bool expanded = (n->state & TVIS_EXPANDED) != 0;
  if (op == TVE_TOGGLE) op = expanded ? TVE_COLLAPSE : TVE_EXPAND;
  if (op != TVE_EXPAND && op != TVE_COLLAPSE) return false;
  // An item whose count was set by the program passes even with an empty list, so the parent can
  // insert the children while it handles TVN_ITEMEXPANDING.
  if (!HasChildren(*n)) return false;
  // An item already in the wanted state counts as success, and the parent hears nothing.
  if ((op == TVE_EXPAND) == expanded) return true;
  if (NotifyTree(tv, TVN_ITEMEXPANDINGW, op, 0, k)) return false;
  st = Tv(tv);
  n = st ? NodeOf(st, k) : nullptr;
  if (!n) return false;
  if (op == TVE_EXPAND) {
    // TVIS_EXPANDEDONCE outlives a plain collapse; only TVE_COLLAPSERESET removes it.
    n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    n->state &= ~static_cast<UINT>(TVIS_EXPANDED);
    if (code & TVE_COLLAPSERESET) n->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
  }
  NotifyTree(tv, TVN_ITEMEXPANDEDW, op, 0, k);
  // A selection hidden by the collapse moves to the collapsed item.
  st = Tv(tv);
  if (st && op == TVE_COLLAPSE && st->caret && IsAncestor(st, k, st->caret)) Select(tv, k, TVC_UNKNOWN);
  InvalidateRect(tv, nullptr, FALSE);
  return true;
}

// Deletes an item and its descendants (children first), each with
// TVN_DELETEITEM. A deleted selection moves to a neighbour.
void DeleteTree(HWND tv, uintptr_t k, size_t depth) {
  TreeState* st = Tv(tv);
  Node* n = st ? NodeOf(st, k) : nullptr;
  if (!n || depth > kMaxDepth) return;
  // A copy, because each recursive call erases its item from the parent's own list.
  std::vector<uintptr_t> kids = n->children;
  for (uintptr_t c : kids) DeleteTree(tv, c, depth + 1);
  st = Tv(tv);
  if (!st || !NodeOf(st, k)) return;
  if (st->caret == k) {
    // Next sibling, else previous sibling, else the parent.
    Node& me = st->nodes[k];
    std::vector<uintptr_t>& sib = Siblings(st, me.parent);
    auto pos = std::find(sib.begin(), sib.end(), k);
    uintptr_t next = 0;
    if (pos != sib.end() && pos + 1 != sib.end()) next = *(pos + 1);
    else if (pos != sib.begin() && pos != sib.end()) next = *(pos - 1);
    else next = me.parent;
    if (!Select(tv, next, TVC_UNKNOWN)) {
      // A refused move still cannot keep a dead item selected.
      st = Tv(tv);
      if (st) st->caret = 0;
    }
    st = Tv(tv);
    if (!st || !NodeOf(st, k)) return;
  }
  // Sent before the node is erased, so that itemOld still carries the item's lParam and the parent
  // can release what belongs to it.
  NotifyTree(tv, TVN_DELETEITEMW, 0, k, 0);
  st = Tv(tv);
  if (!st) return;
  // Looked up again because the handler may itself have deleted this item; then there is nothing
  // left to remove.
  Node* me = NodeOf(st, k);
  if (!me) return;
  uintptr_t parent = me->parent;
  std::vector<uintptr_t>& sib = Siblings(st, parent);
  sib.erase(std::remove(sib.begin(), sib.end(), k), sib.end());
  st->nodes.erase(k);
  // The remaining references to the handle are cleared, so that none of them names a dead item.
  if (st->dropHilite == k) st->dropHilite = 0;
  if (st->firstVisible == k) st->firstVisible = 0;
  if (st->caret == k) st->caret = 0;
  // A parent left without children closes.
  if (Node* p = NodeOf(st, parent); p && p->children.empty() && !p->childrenSet)
    p->state &= ~static_cast<UINT>(TVIS_EXPANDED);
}

LRESULT GetItem(HWND tv, TVITEMW* it) {
  TreeState* st = Tv(tv);
  Node* n = st && it ? NodeOf(st, Key(it->hItem)) : nullptr;
  if (!n) return FALSE;
  // A stateMask of 0 is taken as a request for all the state bits and not for none.
  if (it->mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : 0xFFFF);
  if (it->mask & TVIF_IMAGE) it->iImage = n->image;
  if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selectedImage;
  if (it->mask & TVIF_PARAM) it->lParam = n->param;
  if (it->mask & TVIF_CHILDREN) it->cChildren = n->childrenSet ? n->children0 : (n->children.empty() ? 0 : 1);
  if (it->mask & TVIF_TEXT) {
    if (n->textCallback) {
      // The parent supplies the text.
      NMTVDISPINFOW di{};
      di.item.mask = TVIF_TEXT;
      di.item.hItem = it->hItem;
      di.item.pszText = it->pszText;
      di.item.cchTextMax = it->cchTextMax;
      di.item.lParam = n->param;
      // Ends the caller's buffer at once, so that it reads as an empty string if the parent does
      // not answer.
      if (it->pszText && it->cchTextMax > 0) it->pszText[0] = 0;
      SendNotify(tv, TVN_GETDISPINFOW, &di.hdr);
      // The parent may write into the caller's buffer or point pszText at a string of its own.
      // Only the second case needs a copy.
      if (di.item.pszText && di.item.pszText != it->pszText && it->pszText)
        CopyItemText(std::u16string(WView(di.item.pszText)), it->pszText, it->cchTextMax);
    } else {
      CopyItemText(n->text, it->pszText, it->cchTextMax);
    }
  }
  return TRUE;
}

// Shared by Insert and TVM_SETITEMW. Only the fields named in the mask change, and no notification
// is sent, even when TVIS_EXPANDED is set this way.
void ApplyItem(Node& n, const TVITEMW* it) {
  if (it->mask & TVIF_TEXT) {
    n.textCallback = it->pszText == LPSTR_TEXTCALLBACKW;
    n.text = ItemTextArg(it->pszText);
  }
  if (it->mask & TVIF_IMAGE) n.image = it->iImage;
  if (it->mask & TVIF_SELECTEDIMAGE) n.selectedImage = it->iSelectedImage;
  if (it->mask & TVIF_PARAM) n.param = it->lParam;
  if (it->mask & TVIF_CHILDREN) {
    n.childrenSet = true;
    n.children0 = it->cChildren;
  }
  // TVIS_SELECTED follows the selection, not this mask.
  if (it->mask & TVIF_STATE) {
    // With state 0x20 (expanded), a stateMask of 0x12 and a new state of 0x12, the selected bit
    // 0x02 is dropped from the mask and the result is 0x30: expanded and bold.
    UINT mask = it->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
    n.state = (n.state & ~mask) | (it->state & mask);
  }
}

// Compares case-folded units one by one; if one text is the start of the other, the shorter comes
// first. "Ab" against "abc" is equal for two units and then gives -1.
int CompareText(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = WFoldCase(a[i]), y = WFoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

LRESULT Insert(HWND tv, const TVINSERTSTRUCTW* ins) {
  TreeState* st = Tv(tv);
  if (!st || !ins) return 0;
  uintptr_t parent = (ins->hParent == TVI_ROOT || !ins->hParent) ? 0 : Key(ins->hParent);
  // The parent is checked before a handle is used up, and also because Siblings needs an existing
  // parent.
  if (parent && !NodeOf(st, parent)) return 0;
  uintptr_t k = st->next;
  st->next += 0x10;
  Node n;
  n.parent = parent;
  ApplyItem(n, &ins->item);
  // With check boxes, an item that brings no state image of its own starts with image 1, the clear
  // box.
  if ((StyleOf(tv) & TVS_CHECKBOXES) && !(n.state & TVIS_STATEIMAGEMASK)) n.state |= INDEXTOSTATEIMAGEMASK(1);
  st->nodes[k] = n;
  std::vector<uintptr_t>& sib = Siblings(st, parent);
  HTREEITEM after = ins->hInsertAfter;
  size_t at = sib.size();
  if (after == TVI_FIRST) {
    at = 0;
  } else if (after == TVI_SORT) {
    // Stops at the first sibling that sorts after the new item, so the siblings should already be
    // in order. Equal texts keep their order of insertion: "b" goes after "B" in "a", "B", "c".
    at = 0;
    while (at < sib.size() && CompareText(st->nodes[sib[at]].text, st->nodes[k].text) <= 0) ++at;
  } else if (after && after != TVI_LAST) {
    // An hInsertAfter that is not a child of this parent puts the item at the end.
    auto pos = std::find(sib.begin(), sib.end(), Key(after));
    at = pos == sib.end() ? sib.size() : static_cast<size_t>(pos - sib.begin()) + 1;
  }
  sib.insert(sib.begin() + static_cast<ptrdiff_t>(at), k);
  if (!st->firstVisible) st->firstVisible = st->roots.empty() ? 0 : st->roots.front();
  InvalidateRect(tv, nullptr, FALSE);
  return static_cast<LRESULT>(k);
}

// Follows one relation from k and returns 0 where there is none. For the relations that start from
// an item, TVM_GETNEXTITEM has already checked that k exists.
uintptr_t NextItem(TreeState* st, UINT code, uintptr_t k) {
  auto sibling = [&](int dir) -> uintptr_t {
    Node* n = NodeOf(st, k);
    if (!n) return 0;
    std::vector<uintptr_t>& sib = Siblings(st, n->parent);
    auto pos = std::find(sib.begin(), sib.end(), k);
    if (pos == sib.end()) return 0;
    if (dir > 0) return pos + 1 == sib.end() ? 0 : *(pos + 1);
    return pos == sib.begin() ? 0 : *(pos - 1);
  };
  switch (code) {
    case TVGN_ROOT: return st->roots.empty() ? 0 : st->roots.front();
    case TVGN_NEXT: return sibling(1);
    case TVGN_PREVIOUS: return sibling(-1);
    case TVGN_PARENT: {
      Node* n = NodeOf(st, k);
      return n ? n->parent : 0;
    }
    case TVGN_CHILD: {
      if (!k || reinterpret_cast<HTREEITEM>(k) == TVI_ROOT) return st->roots.empty() ? 0 : st->roots.front();
      Node* n = NodeOf(st, k);
      return n && !n->children.empty() ? n->children.front() : 0;
    }
    case TVGN_CARET: return st->caret;
    case TVGN_DROPHILITE: return st->dropHilite;
    case TVGN_FIRSTVISIBLE: return st->firstVisible ? st->firstVisible : (st->roots.empty() ? 0 : st->roots.front());
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE:
    case TVGN_LASTVISIBLE: {
      // The display order is rebuilt on each call by walking the expanded part of the tree. An
      // item hidden under a collapsed parent is not in it and so has no visible neighbours.
      std::vector<uintptr_t> order;
      VisibleOrder(st, st->roots, &order, 0);
      if (code == TVGN_LASTVISIBLE) return order.empty() ? 0 : order.back();
      auto pos = std::find(order.begin(), order.end(), k);
      if (pos == order.end()) return 0;
      if (code == TVGN_NEXTVISIBLE) return pos + 1 == order.end() ? 0 : *(pos + 1);
      return pos == order.begin() ? 0 : *(pos - 1);
    }
  }
  return 0;
}

}  // namespace

LRESULT CALLBACK TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  // The state is created with the window. Messages that arrive before WM_NCCREATE find none and go
  // to the default procedure.
  if (msg == WM_NCCREATE) w->control = std::make_unique<TreeState>();
  auto* st = dynamic_cast<TreeState*>(w->control.get());
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case TVM_INSERTITEMW: return Insert(hwnd, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_DELETEITEM: {
      HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
      if (!h || h == TVI_ROOT) {
        // Deleting everything drops the selection without asking.
        if (Node* c = NodeOf(st, st->caret)) c->state &= ~static_cast<UINT>(TVIS_SELECTED);
        // With no selection left, DeleteTree does not look for a neighbour to select, which spares
        // a chain of selection notifications while the items go.
        st->caret = 0;
        std::vector<uintptr_t> roots = st->roots;
        for (uintptr_t k : roots) DeleteTree(hwnd, k, 0);
        return TRUE;
      }
      // Checked here because DeleteTree returns nothing and would ignore an unknown handle
      // silently.
      if (!NodeOf(st, Key(h))) return FALSE;
      DeleteTree(hwnd, Key(h), 0);
      return TRUE;
    }
    case TVM_EXPAND: return Expand(hwnd, Key(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam));
    case TVM_SELECTITEM: {
      uintptr_t k = Key(reinterpret_cast<HTREEITEM>(lParam));
      if (k && !NodeOf(st, k)) return FALSE;
      // The low byte is the action; the bits above it are option flags and are ignored.
      switch (wParam & 0xFF) {
        case TVGN_CARET: return Select(hwnd, k, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
          // The mark moves without any notification. A null handle just removes it from the old
          // item.
          if (Node* o = NodeOf(st, st->dropHilite)) o->state &= ~static_cast<UINT>(TVIS_DROPHILITED);
          st->dropHilite = k;
          if (Node* n = NodeOf(st, k)) n->state |= TVIS_DROPHILITED;
          return TRUE;
        case TVGN_FIRSTVISIBLE:
          if (k && !IsVisible(st, k)) return FALSE;
          st->firstVisible = k;
          return TRUE;
      }
      return FALSE;
    }
    case TVM_GETNEXTITEM: {
      uintptr_t k = Key(reinterpret_cast<HTREEITEM>(lParam));
      UINT code = static_cast<UINT>(wParam & 0xFF);
      // The roots, the selection and the other fixed starting points need no item, so they work
      // with a null lParam. TVGN_CHILD needs one only when it is given a real item.
      bool needsItem = code == TVGN_NEXT || code == TVGN_PREVIOUS || code == TVGN_PARENT ||
                       code == TVGN_NEXTVISIBLE || code == TVGN_PREVIOUSVISIBLE ||
                       (code == TVGN_CHILD && k && reinterpret_cast<HTREEITEM>(k) != TVI_ROOT);
      if (needsItem && !NodeOf(st, k)) return 0;
      return static_cast<LRESULT>(NextItem(st, code, k));
    }
    case TVM_GETITEMW: return GetItem(hwnd, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: {
      auto* it = reinterpret_cast<const TVITEMW*>(lParam);
      Node* n = it ? NodeOf(st, Key(it->hItem)) : nullptr;
      if (!n) return FALSE;
      ApplyItem(*n, it);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case TVM_GETITEMSTATE: {
      Node* n = NodeOf(st, wParam);
      return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(st->nodes.size());
    case TVM_GETVISIBLECOUNT: {
      RECT r{};
      GetClientRect(hwnd, &r);
      // Counts the whole rows that fit, not the items: a client area 100 high with rows of 16
      // gives 6.
      return st->itemHeight > 0 ? (r.bottom - r.top) / st->itemHeight : 0;
    }
    case TVM_SETIMAGELIST:
    case TVM_GETIMAGELIST: {
      // 3 stands for a kind of list that is not kept here and is turned away on the next line.
      // Both messages return the list held before the call.
      size_t which = wParam == TVSIL_STATE ? 2 : wParam == TVSIL_NORMAL ? 0 : 3;
      if (which > 2) return 0;
      HIMAGELIST old = st->images[which];
      if (msg == TVM_SETIMAGELIST) st->images[which] = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETINDENT: return st->indent;
    case TVM_SETINDENT: st->indent = std::max(static_cast<int>(wParam), 0); return 0;
    case TVM_GETITEMHEIGHT: return st->itemHeight;
    case TVM_SETITEMHEIGHT: {
      int old = st->itemHeight;
      // Zero and negative heights are ignored, which keeps the row arithmetic valid. The old
      // height is returned either way.
      if (static_cast<int>(wParam) > 0) st->itemHeight = static_cast<int>(wParam);
      return old;
    }
    case TVM_GETITEMRECT: {
      // lParam points at the item handle on the way in and receives the rectangle.
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return FALSE;
      uintptr_t k = 0;
      // The handle is copied out before the rectangle is written, since both occupy the same
      // memory.
      std::memcpy(&k, r, sizeof k);
      if (!NodeOf(st, k) || !IsVisible(st, k)) return FALSE;
      std::vector<uintptr_t> order;
      VisibleOrder(st, st->roots, &order, 0);
      auto first = std::find(order.begin(), order.end(), NextItem(st, TVGN_FIRSTVISIBLE, 0));
      auto pos = std::find(order.begin(), order.end(), k);
      // Rows count from the first visible item, so an item above it gets a negative row and a
      // rectangle above the client area.
      int row = static_cast<int>(pos - order.begin()) - static_cast<int>(first == order.end() ? 0 : first - order.begin());
      int level = 0;
      for (Node* n = NodeOf(st, k); n && n->parent && level < static_cast<int>(kMaxDepth); n = NodeOf(st, n->parent)) ++level;
      RECT c{};
      GetClientRect(hwnd, &c);
      // Nonzero wParam asks for the text's rectangle, otherwise it is the full row. The width is
      // estimated at 6 per character plus 4: "Name" one level down, with indent 19 and no lines at
      // the root, runs from 19 to 47.
      int left = wParam ? (level + ((w->style & TVS_LINESATROOT) ? 1 : 0)) * st->indent : 0;
      int right = wParam ? left + 6 * static_cast<int>(NodeOf(st, k)->text.size()) + 4 : c.right;
      *r = RECT{left, row * st->itemHeight, right, (row + 1) * st->itemHeight};
      return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
      uintptr_t k = Key(reinterpret_cast<HTREEITEM>(lParam));
      Node* n = NodeOf(st, k);
      if (!n) return FALSE;
      std::vector<uintptr_t> up;
      for (; n && n->parent && up.size() < kMaxDepth; n = NodeOf(Tv(hwnd), n->parent)) up.push_back(n->parent);
      bool expanded = false;
      for (auto it = up.rbegin(); it != up.rend(); ++it) {
        TreeState* s = Tv(hwnd);
        Node* p = s ? NodeOf(s, *it) : nullptr;
        // Expand stands first in the expression, so that an ancestor opened earlier does not keep
        // the later ones from being opened. The result tells whether any of them was.
        if (p && !(p->state & TVIS_EXPANDED)) expanded = Expand(hwnd, *it, TVE_EXPAND) || expanded;
      }
      return expanded;
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      uintptr_t parent = 0;
      PFNTVCOMPARE cmp = nullptr;
      LPARAM data = 0;
      if (msg == TVM_SORTCHILDREN) {
        HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
        parent = (!h || h == TVI_ROOT) ? 0 : Key(h);
      } else {
        auto* cb = reinterpret_cast<const TVSORTCB*>(lParam);
        if (!cb || !cb->lpfnCompare) return FALSE;
        parent = (!cb->hParent || cb->hParent == TVI_ROOT) ? 0 : Key(cb->hParent);
        cmp = cb->lpfnCompare;
        data = cb->lParam;
      }
      if (parent && !NodeOf(st, parent)) return FALSE;
      // Only this one level is sorted; the children of the sorted items keep their order.
      std::vector<uintptr_t> kids = Siblings(st, parent);
      std::vector<std::pair<uintptr_t, Node>> snapshot;
      // The nodes are copied because the comparison function belongs to the program and may change
      // the tree while the sort runs.
      for (uintptr_t k : kids) snapshot.emplace_back(k, st->nodes[k]);
      std::stable_sort(snapshot.begin(), snapshot.end(), [&](const auto& a, const auto& b) {
        // A program's function gets the two items' lParam values and its own data. Without one,
        // the stored texts are compared as in Insert.
        return cmp ? cmp(a.second.param, b.second.param, data) < 0 : CompareText(a.second.text, b.second.text) < 0;
      });
      st = Tv(hwnd);
      if (!st || (parent && !NodeOf(st, parent))) return FALSE;
      std::vector<uintptr_t>& sib = Siblings(st, parent);
      if (sib.size() != snapshot.size()) return FALSE;  // changed by the callback
      for (size_t i = 0; i < snapshot.size(); ++i) sib[i] = snapshot[i].first;
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case WM_DESTROY: {
      st->caret = 0;
      // Each item still gets its TVN_DELETEITEM when the window goes, so the parent can release
      // per-item data. The selection is cleared first for the same reason as in TVM_DELETEITEM.
      std::vector<uintptr_t> roots = st->roots;
      for (uintptr_t k : roots) DeleteTree(hwnd, k, 0);
      break;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace plat::user

namespace plat::ui {

// Acts as a user's click: focus first, then the selection marked as made by mouse, then NM_CLICK.
// The click is reported even when the parent refuses the selection; a disabled tree or a dead item
// gets nothing.
void ClickTreeItem(HWND tv, HTREEITEM item) {
  using namespace plat::user;
  TreeState* st = Tv(tv);
  if (!st || !IsWindowEnabled(tv) || !NodeOf(st, Key(item))) return;
  SetFocus(tv);
  Select(tv, Key(item), TVC_BYMOUSE);
  NMHDR h{};
  // The handlers run by the focus and selection changes may have destroyed the window.
  if (IsWindow(tv)) SendNotify(tv, NM_CLICK, &h);
}

}  // namespace plat::ui
