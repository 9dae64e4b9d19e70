/*
 * Keeps rising places as a bitmap and looks them up both ways, from k to place and from place to
 * k. Both lookups rest on the running counts push_back writes, so each place must come once, in
 * rising order.
 */
#include "check/decode/PacketPlaces.h"

#include <algorithm>
#include <bit>

void PacketPlaces::push_back(std::size_t place) {
    const std::size_t word = place >> 6;
    if (word >= m_bits.size()) {
        m_bits.resize(word + 1, 0);
        // Words skipped over get the same count as the new one, since they hold no places.
        m_before.resize(word + 1, static_cast<std::uint32_t>(m_count));
    }
    if ((m_count & 63) == 0) m_every64th.push_back(static_cast<std::uint32_t>(word));
    m_bits[word] |= std::uint64_t{1} << (place & 63);
    ++m_count;
}

std::size_t PacketPlaces::operator[](std::size_t k) const {
    // The word holding it lies between the words of the 64th places
    // around it: the last whose count before is no more than k.
    const std::size_t sample = k >> 6;
    const auto low = m_before.begin() + m_every64th[sample];
    const auto high = sample + 1 < m_every64th.size() ? m_before.begin() + m_every64th[sample + 1] + 1 : m_before.end();
    // With places 3 and 200, m_before is 0, 1, 1, 1: for k = 1 the last match, word 3, passes over
    // the empty words 1 and 2.
    const auto word = static_cast<std::size_t>(std::upper_bound(low, high, k) - m_before.begin()) - 1;
    std::uint64_t bits = m_bits[word];
    // Each step clears the lowest set bit, leaving the wanted one lowest.
    for (std::size_t skip = k - m_before[word]; skip > 0; --skip) bits &= bits - 1;
    return (word << 6) + static_cast<std::size_t>(std::countr_zero(bits));
}

std::uint32_t PacketPlaces::Find(std::size_t place) const {
    const std::size_t word = place >> 6;
    if (word >= m_bits.size()) return None;
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    if ((m_bits[word] & bit) == 0) return None;
    return m_before[word] + static_cast<std::uint32_t>(std::popcount(m_bits[word] & (bit - 1)));
}
