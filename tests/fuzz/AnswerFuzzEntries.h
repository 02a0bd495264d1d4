#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::fuzz {

// Entries for outside input that is not a stored file: HTTP answers, media files and the upload the
// cloud transcriber builds. Like the stored-data entries, a broken check aborts.

// The chat answer decoders (OpenAI-compatible and Anthropic) over arbitrary bytes: no crash; a
// decoded text survives being answered again; error texts never show the API key.
int llmAnswer(const uint8_t* data, size_t size);
// The transcription answers (the cloud's and the speech server's, in each content type) and the
// managed service's usage answer over arbitrary bytes: no crash; a transcript comes back trimmed,
// and the same from both readers; a decoded usage survives being answered again.
int transcriptionAnswer(const uint8_t* data, size_t size);
// The bytes as 32-bit floats, written as the cloud transcriber's 16-bit WAV and read back by the
// media-file decoder: the header is exact and every sample comes back as written.
int wavRoundTrip(const uint8_t* data, size_t size);
// A language hint and WAV bytes through the multipart builder: the form parses back into exactly
// its fields, the file part byte for byte.
int multipartBody(const uint8_t* data, size_t size);
// Arbitrary bytes as a media file: samples within full scale or a DecodeError; nothing may crash,
// hang or take unbounded memory.
int audioDecoder(const uint8_t* data, size_t size);

} // namespace kelvo::fuzz
