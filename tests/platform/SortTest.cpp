// The allocation-free stable sorts give std::stable_sort's order: equal keys keep their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/Random.h"
#include "platform/core/Sort.h"

namespace {

using Item = std::pair<int, int>;  // key, position in the input
bool ByKey(const Item& a, const Item& b) { return a.first < b.first; }

TEST(StableSort, MatchesTheStandardStableSortOnEveryLengthAndKeySpread) {
    // Lengths around the insertion runs and the merge widths; few distinct keys make many ties.
    eng::Random::InitState(3);
    std::vector<Item> scratch;
    for (int n : {0, 1, 2, 15, 16, 17, 31, 33, 64, 100, 257}) {
        for (int keys : {1, 3, 1000}) {
            std::vector<Item> v;
            for (int i = 0; i < n; ++i) v.push_back({eng::Random::Range(0, keys), i});
            std::vector<Item> expected = v;
            std::stable_sort(expected.begin(), expected.end(), ByKey);
            std::vector<Item> small = v;
            eng::StableSort(v, scratch, ByKey);
            EXPECT_EQ(v, expected) << n << " items, " << keys << " keys";
            eng::InsertionSort(small.begin(), small.end(), ByKey);
            EXPECT_EQ(small, expected) << n << " items, " << keys << " keys (insertion)";
        }
    }
}

}  // namespace
