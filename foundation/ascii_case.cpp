/*
 * Compares text after folding only A to Z to a to z, one unit at a time, through a single template
 * shared by both equality overloads and the prefix test.
 */
#include "foundation/ascii_case.h"

#include <algorithm>

namespace ostrel {
namespace {

template <typename Unit>
Unit FoldAsciiCase(Unit unit) {
  // 'a' - 'A' is 32, so 'Q' (0x51) becomes 'q' (0x71); every unit outside A to Z, including
  // non-ASCII letters, is left unchanged.
  return unit >= Unit('A') && unit <= Unit('Z') ? Unit(unit + ('a' - 'A')) : unit;
}

template <typename Unit>
bool EqualFolded(std::basic_string_view<Unit> left, std::basic_string_view<Unit> right) {
  // std::ranges::equal gives false for ranges of different lengths, so "abc" never equals "ab".
  return std::ranges::equal(left, right, [](Unit a, Unit b) { return FoldAsciiCase(a) == FoldAsciiCase(b); });
}

}  // namespace

bool EqualIgnoringAsciiCase(std::u16string_view left, std::u16string_view right) { return EqualFolded(left, right); }

bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right) { return EqualFolded(left, right); }

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  // Only the prefix's length of the text is compared, so "Content-Length: 5" starts with
  // "content-length".
  return text.size() >= prefix.size() && EqualFolded(text.substr(0, prefix.size()), prefix);
}

}  // namespace ostrel
