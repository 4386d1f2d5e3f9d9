#pragma once
// The pretty writer handing its text over in pieces as it is made (the same bytes as
// write_pretty), for documents too large to hold whole and to copy each time a buffer grows.
// Reaches the record through its own instantiated writer, so it needs no instantiation of its
// own; include it only where such a document is written.

#include <cstddef>
#include <string>
#include <string_view>

#include "json/record_decl.hpp"
#include "json/writer.hpp"

namespace tw::json {

// False once the sink refused a piece (what follows is not handed over).
using TextSink = bool (*)(void* context, std::string_view bytes);

namespace detail {

// While it lives, `writer` hands its text to the sink whenever about `piece` bytes have
// gathered, and keeps only what it has not handed over yet.
class StreamingScope {
 public:
  StreamingScope(Writer& writer, TextSink sink, void* context, std::size_t piece = std::size_t{1} << 20);
  ~StreamingScope();
  StreamingScope(const StreamingScope&) = delete;
  StreamingScope& operator=(const StreamingScope&) = delete;
  bool ok() const;
};

}  // namespace detail

template <DeclaredRecord T>
bool write_pretty_streamed(const T& v, TextSink sink, void* context) {
  detail::Writer w(true);
  bool ok = false;
  {
    detail::StreamingScope streaming(w, sink, context);
    detail::record_write<T>(w, v);
    ok = streaming.ok();
  }
  const std::string rest = w.take();
  return ok && (rest.empty() || sink(context, rest));
}

}  // namespace tw::json
