// TVexAesBlocks: key expansion and bulk block decryption with AES-NI and VAES.
#include "engine/base/crypto/VexAesBlocks.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEX_AES_X86 1
#endif

#if VEX_AES_X86

#define VEX_AES_NI __attribute__((target("aes,sse4.1")))
#define VEX_AES_WIDE __attribute__((target("aes,sse4.1,avx512f,vaes")))

namespace {

// SubWord of a key-schedule word (bytes in memory order, read little-endian): the
// key-generation assist applies the S-box to its second dword and answers it in the first.
VEX_AES_NI uint32_t SubWord(uint32_t w) {
  return uint32_t(_mm_cvtsi128_si32(
      _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, int(w), 0), 0)));
}

uint32_t RotWord(uint32_t w) {
  return (w >> 8) | (w << 24);
}

bool HasWide() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vaes");
  return has;
}

// One block: D(in) xor mask.
VEX_AES_NI inline __m128i DecryptOne(const __m128i* k, int rounds, __m128i x) {
  x = _mm_xor_si128(x, k[0]);
  for (int r = 1; r < rounds; ++r) x = _mm_aesdec_si128(x, k[r]);
  return _mm_aesdeclast_si128(x, k[rounds]);
}

// Four blocks per step in separate registers, so that the rounds of different blocks overlap.
VEX_AES_NI void DecryptNarrow(const __m128i* k, int rounds, const uint8_t* in,
                              const uint8_t* masks, uint8_t* out, size_t count) {
  const auto* src = reinterpret_cast<const __m128i*>(in);
  const auto* mask = reinterpret_cast<const __m128i*>(masks);
  auto* dst = reinterpret_cast<__m128i*>(out);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(src + i), k[0]);
    __m128i x1 = _mm_xor_si128(_mm_loadu_si128(src + i + 1), k[0]);
    __m128i x2 = _mm_xor_si128(_mm_loadu_si128(src + i + 2), k[0]);
    __m128i x3 = _mm_xor_si128(_mm_loadu_si128(src + i + 3), k[0]);
    for (int r = 1; r < rounds; ++r) {
      const __m128i key = k[r];
      x0 = _mm_aesdec_si128(x0, key);
      x1 = _mm_aesdec_si128(x1, key);
      x2 = _mm_aesdec_si128(x2, key);
      x3 = _mm_aesdec_si128(x3, key);
    }
    const __m128i last = k[rounds];
    x0 = _mm_aesdeclast_si128(x0, last);
    x1 = _mm_aesdeclast_si128(x1, last);
    x2 = _mm_aesdeclast_si128(x2, last);
    x3 = _mm_aesdeclast_si128(x3, last);
    if (mask) {
      x0 = _mm_xor_si128(x0, _mm_loadu_si128(mask + i));
      x1 = _mm_xor_si128(x1, _mm_loadu_si128(mask + i + 1));
      x2 = _mm_xor_si128(x2, _mm_loadu_si128(mask + i + 2));
      x3 = _mm_xor_si128(x3, _mm_loadu_si128(mask + i + 3));
    }
    _mm_storeu_si128(dst + i, x0);
    _mm_storeu_si128(dst + i + 1, x1);
    _mm_storeu_si128(dst + i + 2, x2);
    _mm_storeu_si128(dst + i + 3, x3);
  }
  for (; i < count; ++i) {
    __m128i x = DecryptOne(k, rounds, _mm_loadu_si128(src + i));
    if (mask) x = _mm_xor_si128(x, _mm_loadu_si128(mask + i));
    _mm_storeu_si128(dst + i, x);
  }
}

// Sixteen blocks per step in four 512-bit registers (four blocks each), so that enough
// instructions are in flight to hide each one's latency; the rest goes the narrow way.
VEX_AES_WIDE size_t DecryptWide(const __m128i* k, int rounds, const uint8_t* in,
                                const uint8_t* masks, uint8_t* out, size_t count) {
  __m512i w[15];
  alignas(64) uint8_t lanes[64];
  for (int r = 0; r <= rounds; ++r) {  // the round key in all four lanes
    for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(lanes) + j, k[r]);
    w[r] = _mm512_load_si512(lanes);
  }
  _mm512_store_si512(lanes, _mm512_setzero_si512());
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8_t* src = in + 16 * i;
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(src), w[0]);
    __m512i x1 = _mm512_xor_si512(_mm512_loadu_si512(src + 64), w[0]);
    __m512i x2 = _mm512_xor_si512(_mm512_loadu_si512(src + 128), w[0]);
    __m512i x3 = _mm512_xor_si512(_mm512_loadu_si512(src + 192), w[0]);
    for (int r = 1; r < rounds; ++r) {
      const __m512i key = w[r];
      x0 = _mm512_aesdec_epi128(x0, key);
      x1 = _mm512_aesdec_epi128(x1, key);
      x2 = _mm512_aesdec_epi128(x2, key);
      x3 = _mm512_aesdec_epi128(x3, key);
    }
    const __m512i last = w[rounds];
    x0 = _mm512_aesdeclast_epi128(x0, last);
    x1 = _mm512_aesdeclast_epi128(x1, last);
    x2 = _mm512_aesdeclast_epi128(x2, last);
    x3 = _mm512_aesdeclast_epi128(x3, last);
    uint8_t* dst = out + 16 * i;
    if (masks) {
      const uint8_t* m = masks + 16 * i;
      x0 = _mm512_xor_si512(x0, _mm512_loadu_si512(m));
      x1 = _mm512_xor_si512(x1, _mm512_loadu_si512(m + 64));
      x2 = _mm512_xor_si512(x2, _mm512_loadu_si512(m + 128));
      x3 = _mm512_xor_si512(x3, _mm512_loadu_si512(m + 192));
    }
    _mm512_storeu_si512(dst, x0);
    _mm512_storeu_si512(dst + 64, x1);
    _mm512_storeu_si512(dst + 128, x2);
    _mm512_storeu_si512(dst + 192, x3);
  }
  for (int r = 0; r <= rounds; ++r) w[r] = _mm512_setzero_si512();  // no key left behind
  _mm256_zeroupper();
  return i;
}

}  // namespace

bool TVexAesBlocks::Available() {
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
  return has;
}

VEX_AES_NI bool TVexAesBlocks::SetKey(const uint8_t* key, size_t size) {
  Wipe();
  if (!Available() || (size != 16 && size != 24 && size != 32)) return false;
  const int nk = int(size / 4), rounds = nk + 6, words = 4 * (rounds + 1);
  uint32_t w[60];
  std::memcpy(w, key, size);
  uint32_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = SubWord(RotWord(t)) ^ rcon;
      rcon = (rcon << 1) ^ ((rcon & 0x80) ? 0x11B : 0);
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  // The equivalent inverse cipher: the encryption round keys backwards, the inner ones through
  // InvMixColumns.
  for (int r = 0; r <= rounds; ++r) {
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * (rounds - r)));
    if (r != 0 && r != rounds) k = _mm_aesimc_si128(k);
    _mm_store_si128(reinterpret_cast<__m128i*>(decryptKeys_[r]), k);
  }
  volatile uint32_t* wipe = w;
  for (int i = 0; i < words; ++i) wipe[i] = 0;
  rounds_ = rounds;
  return true;
}

void TVexAesBlocks::DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out,
                                  size_t count) const {
  const auto* k = reinterpret_cast<const __m128i*>(decryptKeys_);
  size_t done = 0;
  if (count >= 16 && HasWide()) done = DecryptWide(k, rounds_, in, masks, out, count);
  DecryptNarrow(k, rounds_, in + 16 * done, masks ? masks + 16 * done : nullptr, out + 16 * done,
                count - done);
}

#else

bool TVexAesBlocks::Available() {
  return false;
}

bool TVexAesBlocks::SetKey(const uint8_t*, size_t) {
  return false;
}

void TVexAesBlocks::DecryptBlocks(const uint8_t*, const uint8_t*, uint8_t*, size_t) const {}

#endif

void TVexAesBlocks::Wipe() {
  volatile uint8_t* p = &decryptKeys_[0][0];
  for (size_t i = 0; i < sizeof decryptKeys_; ++i) p[i] = 0;
  rounds_ = 0;
}
