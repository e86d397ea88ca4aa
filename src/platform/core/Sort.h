// Stable sorts that take no heap memory, for lists sorted every frame (cameras, canvases, renderers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace eng {

// Stable insertion sort: for short lists, or lists nearly in order.
template <class It, class Less>
void InsertionSort(It first, It last, Less less) {
    if (first == last) return;
    for (It i = first + 1; i != last; ++i) {
        auto v = std::move(*i);
        It j = i;
        for (; j != first && less(v, *(j - 1)); --j) *j = std::move(*(j - 1));
        *j = std::move(v);
    }
}

// Stable merge sort of `v` through `scratch`, whose storage the caller keeps from call to call: the
// order std::stable_sort gives, without its temporary buffer. `v` may come back holding the storage
// `scratch` had.
template <class T, class Less>
void StableSort(std::vector<T>& v, std::vector<T>& scratch, Less less) {
    constexpr size_t kRun = 16;
    const size_t n = v.size();
    for (size_t i = 0; i < n; i += kRun) InsertionSort(v.begin() + i, v.begin() + std::min(n, i + kRun), less);
    if (n <= kRun) return;
    scratch.resize(n);
    std::vector<T>* from = &v;
    std::vector<T>* to = &scratch;
    for (size_t width = kRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            std::merge(std::make_move_iterator(from->begin() + lo), std::make_move_iterator(from->begin() + mid),
                       std::make_move_iterator(from->begin() + mid), std::make_move_iterator(from->begin() + hi),
                       to->begin() + lo, less);
        }
        std::swap(from, to);
    }
    if (from != &v) v.swap(scratch);
}

}  // namespace eng
