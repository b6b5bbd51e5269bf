// yx_weakRef<T>: a pointer that reads null once its target is destroyed.
//
//   class Part : public WeakRefTarget { ... };
//   yx_weakRef<Boss> owner(boss);   // linked into the boss's ring
//   if (Boss* b = owner.get()) ...  // null after the boss was deleted
//
// Intrusive and allocation-free: the target holds the head of a circular, doubly linked
// ring whose nodes are the references themselves; the target's destructor empties them all.
// A linked reference must stay at its address (a member or a global, never an element of a
// growable array, which moves its elements as raw bytes). A reference stores the address of
// the WeakRefTarget part, which in a class with virtual operations is not the object's
// address; the conversions happen here.
//
// Copies: a copied reference is a new node that points at the same target; a moved-from
// reference hands its target over and is left empty. Neither ever shares a node.
//
// Typical use, a part that must not outlive its view of the boss:
//
//   class BossPart : public GameObj {
//     yx_weakRef<Boss> boss;           // empty once the boss is deleted
//     ...
//   };
//   BossPart::BossPart(Boss* owner) : boss(owner) {}
//   void BossPart::endUpdate(float dt) {
//     if (Boss* b = boss.get()) pos += b->calcDp(this);
//   }
//
// and a joint that holds two parts:
//
//   yx_weakRef<BossPart> partA, partB;
//   if (partA == part) ...              // compares with an object pointer
//   partB = nullptr;                    // leaves the ring at once
//
// Costs: no allocation; construction, assignment and unlinking take constant time;
// destroying a target takes time in proportion to the references to it; get() is a null
// test and an address adjustment.
//
// Threads: none; references are made, read and destroyed on the main thread.
//
// Misuse ends the program through the fatal path (see addRef).
#pragma once

#include <stddef.h>

#include "log.h"

class WeakRefTarget;

struct yx_weakRefNode {
  WeakRefTarget* target;  // null when empty
  yx_weakRefNode* prev;
  yx_weakRefNode* next;
};

template <typename T>
class yx_weakRef : private yx_weakRefNode {
 public:
  yx_weakRef(T* p = NULL);
  yx_weakRef(const yx_weakRef& o);
  yx_weakRef(yx_weakRef&& o) noexcept;
  ~yx_weakRef() { unlink(); }

  // Assigning the object already held changes nothing; another object moves the reference
  // to that object's ring as its newest node; NULL empties it.
  yx_weakRef& operator=(T* p);
  yx_weakRef& operator=(const yx_weakRef& o) { return *this = o.get(); }
  yx_weakRef& operator=(yx_weakRef&& o) noexcept;

  T* get() const { return target ? static_cast<T*>(target) : NULL; }
  bool operator==(T* p) const { return target == toTarget(p); }
  bool operator!=(T* p) const { return target != toTarget(p); }

  // Leaves the ring; the reference is empty afterwards. Harmless on an empty reference.
  void unlink();

  // The ring node, for tests that walk a target's ring.
  const yx_weakRefNode* node() const { return this; }

 private:
  static WeakRefTarget* toTarget(T* p) { return p ? static_cast<WeakRefTarget*>(p) : NULL; }
};

// The ring of one target.
//
//   head -> C -> B -> A -> (back to C)      references made in the order A, B, C
//
// Walking next from the head visits the references from the newest to the oldest; prev
// runs the other way, so head->prev is the oldest. A new reference goes in between the
// oldest and the head and becomes the head. Invariants:
//   - a reference is empty (target, prev and next all null) or linked (all three set, and
//     it is a node of the ring of its target);
//   - head is null exactly when the ring is empty;
//   - references of different T that point at one object share its ring.
//
// Leaving the ring (yx_weakRef::unlink and the destructor):
//   1. when the reference is its target's head, the head moves to its next node, or to
//      null when it was the only one (removeRef);
//   2. its neighbours are joined;
//   3. its three fields become null.
// An empty reference passes through the three steps unchanged.
//
// Destroying the target (clearRefs): every node of the ring is emptied in turn, starting
// at the head and stopping when the walk comes back to it; then the head is null. A
// reference that is destroyed later finds itself empty and touches nothing.
//
// The checks of addRef name this header and their line; they fail only for a node that is
// already linked or that points elsewhere, which the reference operations never pass.
// Objects of this game are deleted only by the flush of removed objects, so a reference
// read during an update step never sees a half-destroyed object.
class WeakRefTarget {
 public:
  yx_weakRefNode* head;  // newest reference; null when nothing refers to the object

  WeakRefTarget() : head(NULL) {}
  ~WeakRefTarget() { clearRefs(); }

  // Links an empty reference whose target was set to this object; it becomes the head.
  void addRef(yx_weakRefNode* ref) {
    if (!ref) return;
    ASSERT(ref->target==this);
    ASSERT(ref->prev==NULL);
    ASSERT(ref->next==NULL);
    if (!head) {
      head = ref;
      ref->prev = ref;
      ref->next = ref;
      return;
    }
    head->prev->next = ref;
    ref->prev = head->prev;
    head->prev = ref;
    ref->next = head;
    head = ref;
  }

  // The target's side of unlinking: the head moves on when ref was the head.
  void removeRef(yx_weakRefNode* ref) {
    if (head == ref) head = ref->next == ref ? NULL : ref->next;
  }

  // Empties every reference to this object.
  void clearRefs() {
    yx_weakRefNode* n = head;
    while (n) {
      yx_weakRefNode* m = n->next;
      n->target = NULL;
      n->prev = NULL;
      n->next = NULL;
      if (m == head) break;
      n = m;
    }
    head = NULL;
  }

 private:
  // An object's ring is its own: copying an object does not copy who refers to it.
  WeakRefTarget(const WeakRefTarget&);
  WeakRefTarget& operator=(const WeakRefTarget&);
};

template <typename T>
yx_weakRef<T>::yx_weakRef(T* p) {
  target = toTarget(p);
  prev = next = NULL;
  if (target) target->addRef(this);
}

template <typename T>
yx_weakRef<T>::yx_weakRef(const yx_weakRef& o) {
  target = o.target;
  prev = next = NULL;
  if (target) target->addRef(this);
}

template <typename T>
yx_weakRef<T>::yx_weakRef(yx_weakRef&& o) noexcept : yx_weakRef(o.get()) {
  o.unlink();
}

template <typename T>
yx_weakRef<T>& yx_weakRef<T>::operator=(T* p) {
  WeakRefTarget* t = toTarget(p);
  if (t == target) return *this;
  unlink();
  target = t;
  if (t) t->addRef(this);
  return *this;
}

template <typename T>
yx_weakRef<T>& yx_weakRef<T>::operator=(yx_weakRef&& o) noexcept {
  if (&o != this) {
    *this = o.get();
    o.unlink();
  }
  return *this;
}

template <typename T>
void yx_weakRef<T>::unlink() {
  if (target) target->removeRef(this);
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  target = NULL;
  prev = next = NULL;
}
