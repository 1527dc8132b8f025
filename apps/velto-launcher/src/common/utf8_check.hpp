#pragma once

#include <string_view>

namespace velto {

// The two ways of checking UTF-8 that is_valid_utf8 chooses between; both give the same answer
// for every text (the tests hold them to that).

// Byte by byte, with whole ASCII words skipped. Runs everywhere.
bool is_valid_utf8_by_bytes(std::string_view text);

// Thirty-two bytes at a time with AVX2, after Keiser and Lemire, "Validating UTF-8 in less than
// one instruction per byte" (2021): each byte is classified by table lookups on its high and low
// nibble and those of the byte before it, and continuation bytes are matched against the lead
// bytes two and three places back. Only to be called when utf8_vectors_supported().
bool is_valid_utf8_by_vectors(std::string_view text);

// True when this processor can run is_valid_utf8_by_vectors.
bool utf8_vectors_supported();

}  // namespace velto
