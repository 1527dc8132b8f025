#include <cstdint>
#include <cstring>

#include "common/utf8_check.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velto {

#if defined(__x86_64__)
namespace {

// What a pair of bytes (the byte before, then this one) can get wrong; a pair is an error when
// the three lookups below agree on some bit. The 0x80 bit (two continuation bytes in a row) is
// settled separately, against the lead bytes further back.
constexpr std::uint8_t kTooShort = 1 << 0;      // lead byte, then no continuation byte
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF then a continuation
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0..C1 then a continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

#define VELTO_AVX2 __attribute__((target("avx2")))

// A 16-entry table, the same in both 128-bit lanes (the byte shuffle looks up within a lane).
VELTO_AVX2 __m256i lane_table(const std::uint8_t (&entries)[16]) {
  __m128i lane;
  std::memcpy(&lane, entries, sizeof lane);
  return _mm256_broadcastsi128_si256(lane);
}

VELTO_AVX2 __m256i high_nibbles(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The bytes of `input` moved on by N places, the last N bytes of `previous` coming in first.
template <int N>
VELTO_AVX2 __m256i bytes_before(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

struct Tables {
  __m256i byte_1_high, byte_1_low, byte_2_high;
};

VELTO_AVX2 Tables make_tables() {
  constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  constexpr std::uint8_t kContinuation = kTooLong | kOverlong2 | kTwoContinuations;
  // One row per nibble range, as the method lays them out.
  // clang-format off
  const std::uint8_t byte_1_high[16] = {
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0_______
      kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,      // 10______
      kTooShort | kOverlong2,                                                          // 1100____
      kTooShort,                                                                       // 1101____
      kTooShort | kOverlong3 | kSurrogate,                                             // 1110____
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};                             // 1111____
  const std::uint8_t byte_1_low[16] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // ____0000
      kCarry | kOverlong2,                            // ____0001
      kCarry, kCarry,                                 // ____001_
      kCarry | kTooLarge,                             // ____0100
      kLarge, kLarge, kLarge,                         // ____0101 .. ____0111
      kLarge, kLarge, kLarge, kLarge, kLarge,         // ____1000 .. ____1100
      kLarge | kSurrogate,                            // ____1101
      kLarge, kLarge};                                // ____111_
  const std::uint8_t byte_2_high[16] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,  // 1000____
      kContinuation | kOverlong3 | kTooLarge,                   // 1001____
      kContinuation | kSurrogate | kTooLarge,                   // 1010____
      kContinuation | kSurrogate | kTooLarge,                   // 1011____
      kTooShort, kTooShort, kTooShort, kTooShort};              // 11______
  // clang-format on
  return {lane_table(byte_1_high), lane_table(byte_1_low), lane_table(byte_2_high)};
}

// Bits set where the block, read after `previous`, breaks UTF-8.
VELTO_AVX2 __m256i block_errors(const Tables& tables, __m256i input, __m256i previous) {
  const __m256i previous_1 = bytes_before<1>(input, previous);
  const __m256i pair_errors = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(tables.byte_1_high, high_nibbles(previous_1)),
                       _mm256_shuffle_epi8(tables.byte_1_low,
                                           _mm256_and_si256(previous_1, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(tables.byte_2_high, high_nibbles(input)));
  // A continuation byte after a continuation byte is right exactly when the byte two places
  // back leads three bytes or more, or the one three places back leads four.
  const __m256i third_byte =
      _mm256_subs_epu8(bytes_before<2>(input, previous), _mm256_set1_epi8(char(0xE0 - 0x80)));
  const __m256i fourth_byte =
      _mm256_subs_epu8(bytes_before<3>(input, previous), _mm256_set1_epi8(char(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third_byte, fourth_byte), _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(must_continue, pair_errors);
}

// Bits set where the block's last three bytes begin a character that would need more bytes.
VELTO_AVX2 __m256i unfinished_at_end(__m256i input) {
  const __m256i last_allowed = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  return _mm256_subs_epu8(input, last_allowed);
}

// Set to zero by check(): a constructor would be built without AVX.
struct Progress {
  __m256i errors;
  __m256i previous;
  __m256i previous_unfinished;
};

VELTO_AVX2 void check_block(const Tables& tables, Progress& progress, __m256i input) {
  if (_mm256_movemask_epi8(input) == 0) {
    // All ASCII: only a character left open by the block before can be wrong here.
    progress.errors = _mm256_or_si256(progress.errors, progress.previous_unfinished);
    progress.previous_unfinished = _mm256_setzero_si256();
  } else {
    progress.errors =
        _mm256_or_si256(progress.errors, block_errors(tables, input, progress.previous));
    progress.previous_unfinished = unfinished_at_end(input);
  }
  progress.previous = input;
}

VELTO_AVX2 bool check(std::string_view text) {
  const Tables tables = make_tables();
  Progress progress;
  progress.errors = progress.previous = progress.previous_unfinished = _mm256_setzero_si256();
  std::size_t pos = 0;
  for (; pos + 32 <= text.size(); pos += 32) {
    check_block(tables, progress,
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + pos)));
  }
  if (pos < text.size()) {
    // The rest, padded with NUL bytes (ASCII), which end any character still open.
    char last[32] = {};
    std::memcpy(last, text.data() + pos, text.size() - pos);
    check_block(tables, progress, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last)));
  }
  const __m256i errors = _mm256_or_si256(progress.errors, progress.previous_unfinished);
  return _mm256_testz_si256(errors, errors) != 0;
}

}  // namespace

bool is_valid_utf8_by_vectors(std::string_view text) {
  return check(text);
}

bool utf8_vectors_supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

#else

bool is_valid_utf8_by_vectors(std::string_view text) {
  return is_valid_utf8_by_bytes(text);
}

bool utf8_vectors_supported() {
  return false;
}

#endif

}  // namespace velto
