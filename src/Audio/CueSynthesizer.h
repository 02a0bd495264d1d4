#pragma once

#include <vector>

namespace kelvo {

// Makes the app's short feedback sounds from scratch, as mono float samples at any rate:
// - pop: a soft, low bubble-like click whose pitch falls quickly (about 80 ms);
// - tink: a bright metallic ping built from the inharmonic partials of a small struck bar
//   (about 170 ms);
// - alert: two falling notes, the refusal sound (about 260 ms).
// Every cue starts and ends at exactly zero with a smooth fade, carries no DC offset and peaks
// below full scale, so playing it at any volume never clicks or clips. The result depends only on
// the rate, so callers may cache it.
class CueSynthesizer {
public:
    static std::vector<float> pop(int sampleRate);
    static std::vector<float> tink(int sampleRate);
    static std::vector<float> alert(int sampleRate);
};

} // namespace kelvo
