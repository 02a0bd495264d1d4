#pragma once

namespace kelvo {

// The text styles of the interface, from the largest to the smallest.
enum class TextStyle { largeTitle, title, headline, body, callout, subheadline, caption, caption2 };

} // namespace kelvo
