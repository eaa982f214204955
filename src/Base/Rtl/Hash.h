// Intrusive hash tables: each item embeds a HashLinks node; items are chained in
// power-of-two buckets (each a List) and kept on one list of all items in insertion order.
// The table doubles its buckets when a chain reaches four items, up to maxBuckets.
// Items are never owned by the table. Misuse fails the assertion "Hash" (or "List" and
// "Array" for the containers underneath).
//
// A table is Hash<Item, KeyKind>. Find(key) needs the item to keep its key in a member
// named `key` and a key kind below (hash of a key, comparison of two keys); FindHashed
// takes any comparison.
#pragma once
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

#define HASH_DEFAULT_MAX_BUCKETS 1024u

// The hash node inside an item.
struct HashLinks {
    u32 hash = 0;
    ListLink all;     // on the all-items list
    ListLink bucket;  // on its bucket's list

    // Both links unlinked.
    static void Init(HashLinks* node) {
        ListLink::Init(&node->all, 0);
        ListLink::Init(&node->bucket, 0);
    }
    // Takes the item out of its table; the node is left unlinked, so a second removal
    // changes nothing.
    static void Unlink(HashLinks* node) {
        ListLink::Unlink(&node->all);
        ListLink::Unlink(&node->bucket);
        Init(node);
    }
};

// The byte-table hash and key helpers shared by every table.
struct HashBase {
    // Hash of the four bytes of a word in memory order.
    static u32 HashU32(u32 value);
    // Hash of a byte string.
    static u32 HashBytes(const void* data, u32 bytes);
    // Two-word keys: both words equal.
    static bool KeyEquals8(const void* a, const void* b) { return memcmp(a, b, 8) == 0; }
    // The 256-word table behind the byte-table hash.
    static const u32* ByteTable();
};

// ---- key kinds ----
// A 32-bit id that is already well spread: the id is its own hash.
struct HashKeyU32 {
    typedef u32 Arg;
    static u32 HashOf(u32 key) { return key; }
    static bool Equals(u32 a, u32 b) { return a == b; }
};
// A 32-bit value hashed over its bytes.
struct HashKeyValueU32 {
    typedef u32 Arg;
    static u32 HashOf(u32 key) { return HashBase::HashU32(key); }
    static bool Equals(u32 a, u32 b) { return a == b; }
};
// A key of two 32-bit words.
struct HashKey8 {
    struct Arg {
        u32 words[2];
    };
    static u32 HashOf(const Arg& key) { return HashBase::HashBytes(key.words, 8); }
    static bool Equals(const Arg& a, const Arg& b) { return HashBase::KeyEquals8(a.words, b.words); }
};
// A byte string given by address and length.
struct HashKeyBytes {
    struct Arg {
        const void* data;
        u32 bytes;
    };
    static u32 HashOf(const Arg& key) { return HashBase::HashBytes(key.data, key.bytes); }
    static bool Equals(const Arg& a, const Arg& b) {
        return a.bytes == b.bytes && (a.bytes == 0 || memcmp(a.data, b.data, a.bytes) == 0);
    }
};
// A UTF-16 name, case-insensitive in A-Z.
struct HashKeyNameW {
    typedef const wchar* Arg;
    static u32 HashOf(const wchar* key) { return StrHashIW(key); }
    static bool Equals(const wchar* a, const wchar* b) { return StrCmpIW(a, b) == 0; }
};

template <class T, class K = HashKeyU32>
struct Hash : HashBase {
    List<T> allItems;
    i32 nodeOffset = 0;
    Array<List<T>> buckets;
    u32 mask = 0;
    u32 maxBuckets = HASH_DEFAULT_MAX_BUCKETS;

    Hash() { buckets.InitEmpty(); }
    ~Hash() { Destruct(); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // On a fresh header: no offsets, no buckets, mask 0, limit 1024.
    Hash* Construct() {
        allItems.Construct();
        nodeOffset = 0;
        buckets.InitEmpty();
        mask = 0;
        maxBuckets = HASH_DEFAULT_MAX_BUCKETS;
        return this;
    }
    // Sets the node offset and builds the buckets (a power of two, at least 8).
    void Init(i32 offset, u32 initialBuckets) {
        if (allItems.linkOffset != LIST_OFFSET_UNSET && allItems.HasNodes()) EdAssertFail("", "Hash", ED_LINE(445));
        if (buckets.count != 0) EdAssertFail("", "Hash", ED_LINE(446));
        if (mask != 0) EdAssertFail("", "Hash", ED_LINE(447));
        nodeOffset = offset;
        allItems.SetLinkOffset(offset + (i32)offsetof(HashLinks, all));
        u32 n = 8;
        while (n < initialBuckets && n < 0x80000000u) n *= 2;
        SetBucketCount(n);
    }
    // Rebuilds the buckets with n lists and relinks every item in insertion order.
    void SetBucketCount(u32 n) {
        if (n & (n - 1)) EdAssertFail("", "Hash", ED_LINE(459));
        if (n < 2) EdAssertFail("", "Hash", ED_LINE(460));
        if (n == buckets.count) return;
        List<T>::DestroyLinkArray(&buckets);
        buckets.SetAlloc(n, n);
        mask = n - 1;
        i32 bucketOffset = nodeOffset + (i32)offsetof(HashLinks, bucket);
        for (u32 i = 0; i < n; i++) {
            buckets.data[i].Construct();
            buckets.data[i].SetLinkOffset(bucketOffset);
        }
        if (!allItems.HasNodes()) return;
        for (T* item = allItems.First(); item; item = allItems.Next(item))
            buckets.data[NodeOf(item)->hash & mask].LinkLast(item);
    }
    // Doubles the buckets when the given bucket holds four items or more and the limit
    // allows; returns 1 when it grew.
    int GrowCheck(u32 bucket) {
        if ((u64)maxBuckets < 2ull * buckets.count) return 0;
        List<T>* list = buckets.At(bucket);
        u32 n = 0;
        if (list->HasNodes())
            for (T* item = list->First(); item && n < 4; item = list->Next(item)) n++;
        if (n < 4) return 0;
        SetBucketCount(buckets.count * 2);
        return 1;
    }
    // Adds an item under a hash (the table does not check for an existing key).
    void Add(T* item, u32 hash) {
        if (!item) EdAssertFail("", "List", ED_LINE(390));
        NodeOf(item)->hash = hash;
        buckets.At(hash & mask);
        GrowCheck(hash & mask);
        List<T>* bucket = buckets.At(hash & mask);
        allItems.LinkLast(item);
        bucket->LinkLast(item);
    }
    // The first item whose stored hash matches and for which eq(item) holds.
    template <class Eq>
    T* FindHashed(u32 hash, Eq eq) const {
        const List<T>* bucket = buckets.AtConst(hash & mask);
        if (!bucket->HasNodes()) return nullptr;
        for (T* item = bucket->First(); item; item = bucket->Next(item))
            if (NodeOf(item)->hash == hash && eq(item)) return item;
        return nullptr;
    }
    // The item whose `key` member equals the key.
    T* Find(const typename K::Arg& key) const {
        return FindHashed(K::HashOf(key), [&](const T* item) { return K::Equals(item->key, key); });
    }
    // Takes an item out of the table; the table never shrinks.
    void Remove(T* item) { HashLinks::Unlink(NodeOf(item)); }

    // Iteration in insertion order; First is null on an empty table.
    T* First() const { return allItems.linkOffset != LIST_OFFSET_UNSET && allItems.HasNodes() ? allItems.First() : nullptr; }
    T* Next(const T* item) const { return allItems.Next(item); }

    // Unlinks every item and frees the buckets; the items themselves are left alone.
    void Destruct() {
        List<T>::FreeLinkArray(&buckets);
        if (allItems.linkOffset != LIST_OFFSET_UNSET) allItems.UnlinkAll();
        mask = 0;
    }

    HashLinks* NodeOf(const T* item) const { return (HashLinks*)((u8*)item + nodeOffset); }
};
