#pragma once
// The size rule of every error text: an answer that refuses a request never carries a value of
// the request whole, however large it was.
#include <cstddef>
#include <string>

namespace tw {

// The longest error text kept; past it the text is cut, whatever it holds.
inline constexpr std::size_t kErrorTextBytes = 1500;

// `text` with each run of characters between white space (or an ellipsis) longer than
// json::kMessageExcerptBytes cut to that many bytes on a character boundary and followed by "…"
// (an id, a path, a URL quoted whole), and the whole text cut the same way at kErrorTextBytes.
// Fixed sentences, and values already cut by json::message_excerpt, come back unchanged.
std::string bound_error_text(std::string text);

}  // namespace tw
