#pragma once

namespace kelvo {

// A spoken command that is carried out instead of typing the dictation.
enum class VoiceCommand {
    scratchThat,  // undo the last dictation inserted into an app
    newLine,      // type one line feed
    newParagraph, // type two line feeds
    send,         // press Return
};

} // namespace kelvo
