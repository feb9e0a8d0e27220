// Small helpers shared by the parsing framework and the language packages.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

/// Quicksort of List[First..Last] (inclusive positions) with a three-way comparison
/// (negative, zero, positive). The pivot is the median of the first, middle and last entries;
/// short ranges are finished by insertion; it recurses into the smaller part only, so the depth
/// stays logarithmic.
template <class TList, class TCompare>
void QVQuickSort(TList& List, ptrdiff_t First, ptrdiff_t Last, TCompare Compare) {
  constexpr ptrdiff_t kShort = 16;
  while (Last - First > kShort) {
    const ptrdiff_t mid = First + (Last - First) / 2;
    if (Compare(List[mid], List[First]) < 0) std::swap(List[mid], List[First]);
    if (Compare(List[Last], List[mid]) < 0) {
      std::swap(List[Last], List[mid]);
      if (Compare(List[mid], List[First]) < 0) std::swap(List[mid], List[First]);
    }
    auto pivot = List[mid];
    ptrdiff_t i = First, j = Last;
    while (i <= j) {
      while (Compare(List[i], pivot) < 0) ++i;
      while (Compare(List[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(List[i], List[j]);
        ++i;
        --j;
      }
    }
    if (j - First < Last - i) {
      QVQuickSort(List, First, j, Compare);
      First = i;
    } else {
      QVQuickSort(List, i, Last, Compare);
      Last = j;
    }
  }
  for (ptrdiff_t i = First + 1; i <= Last; ++i) {
    auto v = List[i];
    ptrdiff_t j = i - 1;
    while (j >= First && Compare(v, List[j]) < 0) {
      List[j + 1] = List[j];
      --j;
    }
    List[j + 1] = v;
  }
}

/// A set of bytes.
using TQVCharSet = std::bitset<256>;

/// The set of the bytes in the ranges, each From..To with both ends included.
inline TQVCharSet QVCharRanges(
    std::initializer_list<std::pair<unsigned char, unsigned char>> Ranges) {
  TQVCharSet s;
  for (const auto& [from, to] : Ranges)
    for (int c = from; c <= to; ++c) s.set(static_cast<size_t>(c));
  return s;
}

/// The one rule of the value encoding of trees and documents: a character passes unencoded when
/// it is a digit or in 'A'..'~'; every other one is written as a character reference.
constexpr bool QVIsXmlValueChar(uint32_t C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= '~');
}

/// The bytes QVIsXmlValueChar passes.
inline const TQVCharSet& cValidXmlValueChars() {
  static const TQVCharSet set = [] {
    TQVCharSet s;
    for (uint32_t c = 0; c < 256; ++c)
      if (QVIsXmlValueChar(c)) s.set(c);
    return s;
  }();
  return set;
}

/// True when every character of Text is in Set (also for the empty text).
inline bool QVAllCharsInRange(std::string_view Text, const TQVCharSet& Set) {
  for (char c : Text)
    if (!Set.test(static_cast<unsigned char>(c))) return false;
  return true;
}
