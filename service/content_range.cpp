#include "service/content_range.h"

#include "service/header_value.h"

namespace ostrel {

// Each step consumes the front of value and refuses at the first mismatch.
std::optional<ByteRange> ParseContentRange(std::u16string_view value) {
  if (!TakeText(value, u"bytes ")) return std::nullopt;
  const std::optional<std::uint64_t> first = TakeNumber(value);
  if (!first || !TakeText(value, u"-")) return std::nullopt;
  const std::optional<std::uint64_t> last = TakeNumber(value);
  if (!last || *first > *last || !TakeText(value, u"/")) return std::nullopt;
  if (value == u"*") return ByteRange{*first, *last, std::nullopt};
  const std::optional<std::uint64_t> length = TakeNumber(value);
  // For example, "bytes 100-199/200" gives 100, 199 and 200, but "bytes 100-200/200" is refused
  // because last must fall below length.
  if (!length || !value.empty() || *last >= *length) return std::nullopt;
  return ByteRange{*first, *last, length};
}

}  // namespace ostrel
