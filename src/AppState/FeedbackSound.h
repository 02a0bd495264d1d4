#pragma once

namespace kelvo {

// The two short cues of the app: a soft "pop" (recording started, text delivered) and a
// lighter "tink" (failures, notices).
enum class FeedbackSound { pop, tink };

} // namespace kelvo
