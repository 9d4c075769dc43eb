// CRC-32 by carry-less multiplication (PCLMULQDQ), for the bit-reflected polynomial 0xEDB88320.
// 128-bit lanes each carry a remainder; every step each lane is multiplied forward by
// x^(distance) (mod P) and the next bytes xored in (four lanes of 16 bytes, or with 512-bit
// registers four registers of 64 bytes). At the end the lanes are folded into one, then 128
// bits are reduced to 64 and to 32 (Barrett reduction).
#include "engine/base/streams/VexCrc32Fold.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// Folding constants: for a distance of D bits (2048, 512, 128) the pair (x^(D+32) mod P, x^(D-32)
// mod P), bit-reflected and shifted left by one as the reflected products need; the low one
// multiplies the low 64 bits of a lane, the high one the high 64 bits. kFold64 is x^64 mod P
// for the step from 64 to 32 bits, kPolyMu the polynomial and mu = floor(x^64 / P).
alignas(16) const uint64_t kFold512[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) const uint64_t kFold128[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) const uint64_t kFold64[2] = {0x0163cd6124, 0};
alignas(16) const uint64_t kPolyMu[2] = {0x01db710641, 0x01f7011641};
// The same for all four lanes of a 512-bit register.
alignas(64) const uint64_t kFold2048x4[8] = {0x011542778a, 0x01322d1430, 0x011542778a,
                                             0x01322d1430, 0x011542778a, 0x01322d1430,
                                             0x011542778a, 0x01322d1430};
alignas(64) const uint64_t kFold512x4[8] = {0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                            0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596};
// The four lanes of a 512-bit register moved forward by 384, 256 and 128 bits onto the last.
alignas(64) const uint64_t kLanesToLast[8] = {
    0x003db1ecdc, 0x0174359406, 0x00f1da05aa, 0x015a546366, 0x01751997d0, 0x00ccaa009e, 0, 0};

#define VEX_CLMUL __attribute__((target("pclmul,sse4.1")))
#define VEX_CLMUL_WIDE __attribute__((target("pclmul,sse4.1,avx512f,avx512vl,vpclmulqdq")))

VEX_CLMUL inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

VEX_CLMUL inline __m128i Constant(const uint64_t* k) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(k));
}

// a * k (low halves) xor a * k (high halves) xor next: one lane moved forward.
VEX_CLMUL inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// The remainder x1 with the last whole 16-byte blocks folded in, reduced to the 32-bit state.
VEX_CLMUL uint32_t Finish(__m128i x1, const uint8_t* p, size_t size) {
  __m128i k = Constant(kFold128);
  for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, k, Load(p));
  // 128 bits to 64: the low half times x^(128-32) joins the high half.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  // 64 bits to 32 + 32: the low 32 bits times x^64.
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x1 =
      _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
  // Barrett: q = (low 32 bits * mu) mod x^32, remainder = x1 xor q * P.
  k = Constant(kPolyMu);
  const __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10), low32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(q, k, 0x00));
  return uint32_t(_mm_extract_epi32(x1, 1));
}

// Four 128-bit lanes, 64 bytes per step; size at least 64.
VEX_CLMUL uint32_t FoldNarrow(const uint8_t* p, size_t size, uint32_t state) {
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(state)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  const __m128i k = Constant(kFold512);
  for (; size >= 64; p += 64, size -= 64) {
    x1 = Fold(x1, k, Load(p));
    x2 = Fold(x2, k, Load(p + 16));
    x3 = Fold(x3, k, Load(p + 32));
    x4 = Fold(x4, k, Load(p + 48));
  }
  const __m128i k128 = Constant(kFold128);
  x1 = Fold(x1, k128, x2);
  x1 = Fold(x1, k128, x3);
  x1 = Fold(x1, k128, x4);
  return Finish(x1, p, size);
}

VEX_CLMUL_WIDE inline __m512i LoadWide(const uint8_t* at) {
  return _mm512_loadu_si512(at);
}

VEX_CLMUL_WIDE inline __m512i Fold(__m512i a, __m512i k, __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(a, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(a, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo xor hi xor next
}

// Four 512-bit registers of four lanes each, 256 bytes per step; size at least 256.
VEX_CLMUL_WIDE uint32_t FoldWide(const uint8_t* p, size_t size, uint32_t state) {
  __m512i x0 = _mm512_xor_si512(LoadWide(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(state))));
  __m512i x1 = LoadWide(p + 64), x2 = LoadWide(p + 128), x3 = LoadWide(p + 192);
  p += 256;
  size -= 256;
  __m512i k = _mm512_load_si512(kFold2048x4);
  for (; size >= 256; p += 256, size -= 256) {
    x0 = Fold(x0, k, LoadWide(p));
    x1 = Fold(x1, k, LoadWide(p + 64));
    x2 = Fold(x2, k, LoadWide(p + 128));
    x3 = Fold(x3, k, LoadWide(p + 192));
  }
  k = _mm512_load_si512(kFold512x4);
  x0 = Fold(x0, k, x1);
  x0 = Fold(x0, k, x2);
  x0 = Fold(x0, k, x3);
  for (; size >= 64; p += 64, size -= 64) x0 = Fold(x0, k, LoadWide(p));
  // Lanes 0..2 moved onto lane 3 (the last 16 bytes), which is taken as it is.
  const __m512i lanes = _mm512_load_si512(kLanesToLast);
  const __m512i y = _mm512_xor_si512(_mm512_clmulepi64_epi128(x0, lanes, 0x00),
                                     _mm512_clmulepi64_epi128(x0, lanes, 0x11));
  alignas(64) uint8_t last[64], moved[64];
  _mm512_store_si512(last, x0);
  _mm512_store_si512(moved, y);
  __m128i x = _mm_xor_si128(Load(last + 48), Load(moved));
  x = _mm_xor_si128(x, _mm_xor_si128(Load(moved + 16), Load(moved + 32)));
  const uint32_t result = Finish(x, p, size);
  // Clears the upper register halves, so the legacy SSE code that runs next (the ciphers)
  // pays no state-transition penalty.
  _mm256_zeroupper();
  return result;
}

bool CanFoldWide() {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return can;
}

}  // namespace

bool CanFoldCrc32() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

uint32_t FoldCrc32(const uint8_t* data, size_t size, uint32_t state) {
  if (size >= 256 && CanFoldWide()) return FoldWide(data, size, state);
  return FoldNarrow(data, size, state);
}

#else

bool CanFoldCrc32() {
  return false;
}

uint32_t FoldCrc32(const uint8_t*, size_t, uint32_t state) {
  return state;
}

#endif
