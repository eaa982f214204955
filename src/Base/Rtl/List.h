// Intrusive doubly linked lists and ring lists.
//
// Every node embeds a ListLink at a fixed byte offset that its list records. A link's
// next word holds the address of the next node (not of its link); on the last node it
// holds (terminator link address - link offset) + 1, so bit 0 marks the end of the list
// and the terminator stays recoverable from any link. Lists never own their nodes:
// linking and unlinking never allocate or free. Misuse fails the assertion "List".
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Types.h"

#define LIST_OFFSET_UNSET ((i32)0xDDDDDDDD)

// A link starts zeroed, which counts as unlinked until it is linked or initialised.
struct ListLink {
    ListLink* prev = nullptr;  // previous link (the terminator when this node is first)
    uintptr_t next = 0;        // next node, or the tagged terminator value on the last node

    static uintptr_t Untag(uintptr_t v) { return v & ~(uintptr_t)1; }
    static bool IsTagged(uintptr_t v) { return (v & 1) != 0; }
    // The tagged form of a value; the value must be even.
    static uintptr_t Tag(uintptr_t v) {
        if (v & 1) EdAssertFail("", "List", ED_LINE(233));
        return v + 1;
    }
    static void CheckAligned(const ListLink* link) {
        if ((uintptr_t)link & 3) EdAssertFail("", "List", ED_LINE(160));
    }

    // An unlinked link: a ring of one, next = (the link - offset) + 1.
    static void Init(ListLink* link, uintptr_t offset) {
        CheckAligned(link);
        link->prev = link;
        link->next = Tag((uintptr_t)link - offset);
    }
    static void InitInNode(void* node, uintptr_t offset) { Init((ListLink*)((u8*)node + offset), offset); }
    // A link that is linked somewhere (a zero-filled link that was never set up counts
    // as unlinked).
    static bool IsLinkedLink(const ListLink* link) { return link->prev != nullptr && link->prev != link; }
    // The link offset of the list a link is on: its address less the untagged next
    // pointer of its predecessor.
    static uintptr_t Offset(const ListLink* link) { return (uintptr_t)link - Untag(link->prev->next); }
    // The next node's link (the terminator's link after the last node).
    static ListLink* NextLink(const ListLink* link) { return (ListLink*)(Untag(link->next) + Offset(link)); }
    static ListLink* NextLinkChecked(const ListLink* link, uintptr_t offset) {
        if (Offset(link) != offset) EdAssertFail("", "List", ED_LINE(216));
        return (ListLink*)(Untag(link->next) + offset);
    }
    // Removes a link from its list; its own words are left as they were.
    static void Unlink(ListLink* link) {
        if (!IsLinkedLink(link)) return;
        ListLink* following = NextLink(link);
        following->prev = link->prev;
        link->prev->next = link->next;
    }
    // Unlinks a link and links it in front of the anchor link; returns the anchor.
    static ListLink* MoveBefore(ListLink* link, ListLink* anchor) {
        CheckAligned(link);
        uintptr_t offset = Offset(anchor);
        Unlink(link);
        ListLink* before = anchor->prev;
        link->prev = before;
        link->next = before->next;
        anchor->prev = link;
        before->next = (uintptr_t)link - offset;
        return anchor;
    }
};

template <class T>
struct List {
    i32 linkOffset;
    ListLink terminator;

    List() { Construct(); }
    ~List() { Destruct(); }
    // The terminator's address is woven into the nodes: a list head never moves by copy.
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // An empty list with its offset unset (on a fresh header).
    List* Construct() {
        linkOffset = LIST_OFFSET_UNSET;
        Empty();
        return this;
    }
    i32 SetLinkOffset(i32 offset) {
        if (HasNodes()) EdAssertFail("", "List", ED_LINE(419));
        linkOffset = offset;
        Empty();
        return offset;
    }
    void Destruct() {
        if (HasNodes()) UnlinkAll();
        Empty();
    }

    ListLink* LinkOf(const T* node) const { return (ListLink*)((u8*)node + linkOffset); }
    T* NodeOf(const ListLink* link) const { return (T*)((u8*)link - linkOffset); }

    // Links a node after (where 1) or before (where 2) the anchor; a null anchor is the
    // terminator, so 1 makes the node first and 2 makes it last. A node that is already
    // linked somewhere is unlinked first.
    void Link(T* node, int where, T* anchor) {
        if (node == anchor) EdAssertFail("", "List", ED_LINE(390));
        if (linkOffset == LIST_OFFSET_UNSET) EdAssertFail("", "List", ED_LINE(391));
        if (where != 1 && where != 2) EdAssertFail("", "List", ED_LINE(392));
        ListLink* link = LinkOf(node);
        ListLink::CheckAligned(link);
        ListLink* a = &terminator;
        if (anchor) {
            a = LinkOf(anchor);
            if (a->prev == nullptr || ListLink::Offset(a) != (uintptr_t)(intptr_t)linkOffset)
                EdAssertFail("", "List", ED_LINE(216));
        }
        ListLink::Unlink(link);
        if (where == 2) a = a->prev;
        LinkAfter(link, a);
    }
    void LinkFirst(T* node) { Link(node, 1, nullptr); }
    void LinkLast(T* node) { Link(node, 2, nullptr); }

    // The node after this one, or null at the end.
    T* Next(const T* node) const {
        if (!node) EdAssertFail("", "List", ED_LINE(401));
        uintptr_t next = LinkOf(node)->next;
        return ListLink::IsTagged(next) ? nullptr : (T*)next;
    }
    T* First() const {
        if (!HasNodes()) EdAssertFail("", "List", ED_LINE(413));
        return (T*)terminator.next;
    }
    T* Last() const {
        if (!HasNodes()) EdAssertFail("", "List", ED_LINE(413));
        return NodeOf(terminator.prev);
    }
    bool HasNodes() const { return terminator.prev != &terminator; }
    bool IsLinked(const T* node) const {
        if (!node) EdAssertFail("", "List", ED_LINE(384));
        return ListLink::IsLinkedLink(LinkOf(node));
    }
    // Unlinks a node and leaves its link unlinked (a ring of one).
    void Unlink(T* node) {
        if (!node) EdAssertFail("", "List", ED_LINE(432));
        ListLink* link = LinkOf(node);
        ListLink::Unlink(link);
        ListLink::Init(link, (uintptr_t)linkOffset);
    }
    // Unlinks every node (last to first), leaving each a ring of one.
    void UnlinkAll() {
        ListLink* link = terminator.prev;
        while (link != &terminator) {
            ListLink* prev = link->prev;
            ListLink::Init(link, (uintptr_t)linkOffset);
            link = prev;
        }
        Empty();
    }

    // Moves the nodes strictly between `after` and `before` of the source list (null
    // after: from its first node; null before: to its last node) into this list after
    // (where 1) or before (where 2) the anchor (null: the terminator), keeping their
    // order. An empty range changes nothing.
    void MoveRange(List* source, T* after, T* before, int where, T* anchor) {
        if (linkOffset == LIST_OFFSET_UNSET) EdAssertFail("", "List", ED_LINE(24));
        if (source->linkOffset != linkOffset) EdAssertFail("", "List", ED_LINE(25));
        if (source == this) EdAssertFail("", "List", ED_LINE(29));
        uintptr_t offset = (uintptr_t)(intptr_t)linkOffset;
        ListLink* head = &source->terminator;  // the link before the range
        if (after) {
            head = LinkOf(after);
            if (!ListLink::IsLinkedLink(head) || ListLink::Offset(head) != offset)
                EdAssertFail("", "List", ED_LINE(38));
        }
        ListLink* tail = &source->terminator;  // the link after the range
        if (before) {
            tail = LinkOf(before);
            if (!ListLink::IsLinkedLink(tail) || ListLink::Offset(tail) != offset)
                EdAssertFail("", "List", ED_LINE(43));
            if (after == before) EdAssertFail("", "List", ED_LINE(44));
        }
        if (where != 1 && where != 2) EdAssertFail("", "List", ED_LINE(62));
        ListLink* first = ListLink::NextLinkChecked(head, offset);
        if (first == tail) return;
        ListLink* last = tail->prev;
        // Close the gap in the source.
        head->next = last->next;
        tail->prev = head;
        // Open one in this list.
        ListLink* a = &terminator;
        if (anchor) {
            a = LinkOf(anchor);
            if (a->prev == nullptr || ListLink::Offset(a) != offset) EdAssertFail("", "List", ED_LINE(216));
        }
        if (where == 2) a = a->prev;
        ListLink* following = ListLink::NextLinkChecked(a, offset);
        first->prev = a;
        last->next = a->next;
        following->prev = last;
        a->next = (uintptr_t)first - offset;
    }

    // Destroys an Array of list heads from last to first (the block stays).
    static void DestroyLinkArray(Array<List>* heads) {
        for (u32 i = heads->count; i-- > 0;) heads->data[i].Destruct();
    }
    // The same, then frees the block.
    static void FreeLinkArray(Array<List>* heads) {
        DestroyLinkArray(heads);
        heads->FreeStorage();
    }

private:
    void Empty() {
        terminator.prev = &terminator;
        if (linkOffset == LIST_OFFSET_UNSET) {
            terminator.next = 1;  // no node can be linked before the offset is set
            return;
        }
        terminator.next = ListLink::Tag((uintptr_t)&terminator - (uintptr_t)(intptr_t)linkOffset);
    }
    void LinkAfter(ListLink* link, ListLink* a) {
        ListLink* following = ListLink::NextLinkChecked(a, (uintptr_t)(intptr_t)linkOffset);
        link->prev = a;
        link->next = a->next;
        following->prev = link;
        a->next = (uintptr_t)link - (uintptr_t)(intptr_t)linkOffset;
    }
};

// A ring of member records grouped around an owner; a member alone is a ring of one.
struct RingList {
    RingList* prev;
    RingList* next;
    void* owner;

    void Init() {
        prev = this;
        next = this;
        owner = nullptr;
    }
    // Detaches every member of the ring: each becomes a ring of one with no owner.
    void Dissolve() {
        RingList* m = this;
        do {
            RingList* following = m->next;
            m->Init();
            m = following;
        } while (m != this && m != nullptr);
    }
    // Sets the owner word of every member.
    void SetOwner(void* newOwner) {
        RingList* m = this;
        do {
            m->owner = newOwner;
            m = m->next;
        } while (m != this && m != nullptr);
    }
};
