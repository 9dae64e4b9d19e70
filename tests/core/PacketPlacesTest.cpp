#include "check/decode/PacketPlaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// Every place held is found again by its k, and its k by the place; places
// not held are not found. Sets dense and sparse, across the edges of words
// and of the 64-place samples.
TEST(PacketPlaces, SelectsAndFindsEveryPlace) {
    struct Case {
        const char* name;
        std::vector<std::size_t> places;
    };
    std::vector<Case> cases;
    {
        Case c{"every place", {}};
        for (std::size_t i = 0; i < 1000; ++i) c.places.push_back(i);
        cases.push_back(c);
    }
    {
        Case c{"every third, from a late start", {}};
        for (std::size_t i = 500; i < 5000; i += 3) c.places.push_back(i);
        cases.push_back(c);
    }
    {
        Case c{"far apart, with runs", {}};
        std::uint32_t state = 7;
        std::size_t at = 0;
        for (int i = 0; i < 700; ++i) {
            state = state * 1103515245u + 12345u;
            at += (state >> 16) % 8 == 0 ? 1 + (state >> 8) % 5000 : 1;
            c.places.push_back(at);
        }
        cases.push_back(c);
    }
    cases.push_back({"one place", {64}});
    cases.push_back({"none", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketPlaces places;
        for (const std::size_t place : c.places) places.push_back(place);
        ASSERT_EQ(places.size(), c.places.size());
        const std::set<std::size_t> held(c.places.begin(), c.places.end());
        for (std::size_t k = 0; k < c.places.size(); ++k) {
            EXPECT_EQ(places[k], c.places[k]) << k;
            EXPECT_EQ(places.Find(c.places[k]), k) << c.places[k];
        }
        const std::size_t last = c.places.empty() ? 0 : c.places.back();
        for (std::size_t place = 0; place < last + 200; ++place) {
            if (held.count(place) == 0) {
                EXPECT_EQ(places.Find(place), PacketPlaces::None) << place;
            }
        }
    }
}

}  // namespace
