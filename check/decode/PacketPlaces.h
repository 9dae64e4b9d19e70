#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The places in a scan's packet list of the packets one stream reads, in the
// order listed: a bit for every place of the list up to the last one held,
// with the count of places held before each 64 of them. A long recording
// with tens of millions of packets keeps a fifth of a byte a packet here,
// where a list of the places would take four.
class PacketPlaces {
public:
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    // Places come in rising order.
    void push_back(std::size_t place);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The place of the k-th packet held.
    std::size_t operator[](std::size_t k) const;
    // Which packet held `place` is (its k), or None for a place not held.
    std::uint32_t Find(std::size_t place) const;

private:
    std::vector<std::uint64_t> m_bits;
    // Of each word of bits, the places held in the words before it.
    std::vector<std::uint32_t> m_before;
    // The word that holds the (64 j)-th place held, for each j.
    std::vector<std::uint32_t> m_every64th;
    std::size_t m_count = 0;
};
