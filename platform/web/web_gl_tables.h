// The open-addressed tables of the GL subset (web_gl_blocks.cpp): the
// distinct vertices of a block's triangles and the distinct normals of a
// draw, each numbered in the order first met and found again by their bits.
// Plain C++, tested natively with the figure's own normals
// (tests/web/gl_tables_test.cpp).
#ifndef QUELLSPAN_PLATFORM_WEB_WEB_GL_TABLES_H
#define QUELLSPAN_PLATFORM_WEB_WEB_GL_TABLES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

// A hash of `count` floats at `data`, by their bits. Each word is mixed on
// its own (a multiply, a rotation, a multiply) before it joins the hash, and
// the hash is mixed again at the end (MurmurHash3's steps), so that every bit
// of every word reaches the low bits a table's slot is taken from. With a
// plain multiply per word, the sign bit stays the top bit: a normal and its
// mirror image, or any two normals that differ only in signs, always shared
// a slot, and normals along the axes (+-1.0f has 23 zero bits at the bottom)
// all went to slot 0.
inline uint32_t HashFloats(const void* data, size_t count)
{
    uint32_t hash = (uint32_t)count;
    for (size_t i = 0; i < count; ++i) {
        uint32_t k;
        memcpy(&k, (const unsigned char*)data + i * sizeof k, sizeof k);
        k *= 0xcc9e2d51u;
        k = (k << 15) | (k >> 17);
        k *= 0x1b873593u;
        hash ^= k;
        hash = (hash << 13) | (hash >> 19);
        hash = hash * 5u + 0xe6546b64u;
    }
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return hash;
}

// The numbers of distinct items, by the items' bits, in an open-addressed
// table (linear probing). The items themselves stay with the caller, which
// says whether the item of a number is the one looked for.
class NumberTable {
public:
    // Empties the table and sizes it for `items` items: twice as many slots
    // or more (a power of two, 16 at least), so that it is at most half full.
    void Reset(size_t items)
    {
        size_t size = 16;
        while (size < 2 * items) {
            size *= 2;
        }
        slots_.assign(size, -1);
        mask_ = (uint32_t)size - 1;
    }

    // Empties the table, keeping its size.
    void Clear() { std::fill(slots_.begin(), slots_.end(), -1); }

    // The slot of the item of `count` floats at `key`: the one holding the
    // number that same(number) accepts, or else the free slot (-1) where the
    // caller puts the item's new number.
    template <typename Same>
    int32_t& Slot(const void* key, size_t count, Same same)
    {
        uint32_t slot = HashFloats(key, count) & mask_;
        ++probes;
        while (slots_[slot] >= 0 && !same(slots_[slot])) {
            slot = (slot + 1) & mask_;
            ++probes;
        }
        return slots_[slot];
    }

    size_t size() const { return slots_.size(); }

    // The slots looked at since the table was made, over all lookups: for
    // measuring how well the hash spreads the items.
    uint64_t probes = 0;

private:
    std::vector<int32_t> slots_;
    uint32_t mask_ = 0;
};

#endif
