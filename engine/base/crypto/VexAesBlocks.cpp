// TVexAesBlocks: key expansion and bulk block decryption with AES-NI and VAES.
#include "engine/base/crypto/VexAesBlocks.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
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
  return uint32_t(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, int(w), 0), 0)));
}

uint32_t RotWord(uint32_t w) {
  return (w >> 8) | (w << 24);
}

bool HasWide() {
  // The 512-bit AES forms: leaf 7, ECX bit 9 (not every compiler can name it to the builtin).
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __builtin_cpu_supports("avx512f") && __get_cpuid_count(7, 0, &a, &b, &c, &d) &&
           (c & (1u << 9)) != 0;
  }();
  return has;
}

// One block: D(in) xor mask.
VEX_AES_NI inline __m128i DecryptOne(const __m128i* k, int rounds, __m128i x) {
  x = _mm_xor_si128(x, k[0]);
  for (int r = 1; r < rounds; ++r) x = _mm_aesdec_si128(x, k[r]);
  return _mm_aesdeclast_si128(x, k[rounds]);
}

// The feedback of the four blocks of c (f xor the exclusive prefix xor of their cipher
// blocks, made by two lane shifts) into mask, and f moved past them.
VEX_AES_WIDE inline void ChainMasks(__m512i c, __m512i zero, __m512i& f, __m512i& mask) {
  __m512i y = _mm512_maskz_alignr_epi64(0xFF, c, zero, 6);  // 0, C0, C1, C2
  y = _mm512_xor_si512(y, _mm512_maskz_alignr_epi64(0xFF, y, zero, 6));
  y = _mm512_xor_si512(y, _mm512_maskz_alignr_epi64(0xFF, y, zero, 4));
  mask = _mm512_xor_si512(y, f);
  const __m512i all = _mm512_xor_si512(y, c);  // lane 3: C0 ^ C1 ^ C2 ^ C3
  f = _mm512_xor_si512(f, _mm512_maskz_shuffle_i64x2(0xFF, all, all, 0xFF));
}

// Chained decipherment, sixteen blocks per step: P := D(C) xor F, then F := F xor C. The
// feedback of the four blocks in a register is F xor the exclusive prefix xor of their cipher
// blocks, made in the register by two lane shifts while the rounds run; f holds F in every
// lane and ends as the feedback after the last block done.
VEX_AES_WIDE size_t DecryptChainWide(const __m128i* k, int rounds, const uint8_t* in, uint8_t* out,
                                     size_t count, __m128i& feedback) {
  __m512i w[15];
  for (int r = 0; r <= rounds; ++r) w[r] = _mm512_maskz_broadcast_i32x4(0xFFFF, k[r]);
  const __m512i zero = _mm512_setzero_si512();
  __m512i f = _mm512_maskz_broadcast_i32x4(0xFFFF, feedback);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8_t* src = in + 16 * i;
    const __m512i c0 = _mm512_loadu_si512(src), c1 = _mm512_loadu_si512(src + 64),
                  c2 = _mm512_loadu_si512(src + 128), c3 = _mm512_loadu_si512(src + 192);
    __m512i x0 = _mm512_xor_si512(c0, w[0]), x1 = _mm512_xor_si512(c1, w[0]),
            x2 = _mm512_xor_si512(c2, w[0]), x3 = _mm512_xor_si512(c3, w[0]);
    __m512i m0, m1, m2, m3;
    ChainMasks(c0, zero, f, m0);
    ChainMasks(c1, zero, f, m1);
    ChainMasks(c2, zero, f, m2);
    ChainMasks(c3, zero, f, m3);
    for (int r = 1; r < rounds; ++r) {
      const __m512i key = w[r];
      x0 = _mm512_aesdec_epi128(x0, key);
      x1 = _mm512_aesdec_epi128(x1, key);
      x2 = _mm512_aesdec_epi128(x2, key);
      x3 = _mm512_aesdec_epi128(x3, key);
    }
    const __m512i last = w[rounds];
    uint8_t* dst = out + 16 * i;
    _mm512_storeu_si512(dst, _mm512_xor_si512(_mm512_aesdeclast_epi128(x0, last), m0));
    _mm512_storeu_si512(dst + 64, _mm512_xor_si512(_mm512_aesdeclast_epi128(x1, last), m1));
    _mm512_storeu_si512(dst + 128, _mm512_xor_si512(_mm512_aesdeclast_epi128(x2, last), m2));
    _mm512_storeu_si512(dst + 192, _mm512_xor_si512(_mm512_aesdeclast_epi128(x3, last), m3));
  }
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, f);
  feedback = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
  for (int r = 0; r <= rounds; ++r) w[r] = zero;  // no key left behind
  _mm256_zeroupper();
  return i;
}

// The same a block at a time, four in flight.
VEX_AES_NI void DecryptChainNarrow(const __m128i* k, int rounds, const uint8_t* in, uint8_t* out,
                                   size_t count, __m128i& feedback) {
  const auto* src = reinterpret_cast<const __m128i*>(in);
  auto* dst = reinterpret_cast<__m128i*>(out);
  __m128i f = feedback;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i c0 = _mm_loadu_si128(src + i), c1 = _mm_loadu_si128(src + i + 1),
                  c2 = _mm_loadu_si128(src + i + 2), c3 = _mm_loadu_si128(src + i + 3);
    const __m128i m0 = f, m1 = _mm_xor_si128(m0, c0), m2 = _mm_xor_si128(m1, c1),
                  m3 = _mm_xor_si128(m2, c2);
    f = _mm_xor_si128(m3, c3);
    __m128i x0 = _mm_xor_si128(c0, k[0]), x1 = _mm_xor_si128(c1, k[0]),
            x2 = _mm_xor_si128(c2, k[0]), x3 = _mm_xor_si128(c3, k[0]);
    for (int r = 1; r < rounds; ++r) {
      const __m128i key = k[r];
      x0 = _mm_aesdec_si128(x0, key);
      x1 = _mm_aesdec_si128(x1, key);
      x2 = _mm_aesdec_si128(x2, key);
      x3 = _mm_aesdec_si128(x3, key);
    }
    const __m128i last = k[rounds];
    _mm_storeu_si128(dst + i, _mm_xor_si128(_mm_aesdeclast_si128(x0, last), m0));
    _mm_storeu_si128(dst + i + 1, _mm_xor_si128(_mm_aesdeclast_si128(x1, last), m1));
    _mm_storeu_si128(dst + i + 2, _mm_xor_si128(_mm_aesdeclast_si128(x2, last), m2));
    _mm_storeu_si128(dst + i + 3, _mm_xor_si128(_mm_aesdeclast_si128(x3, last), m3));
  }
  for (; i < count; ++i) {
    const __m128i c = _mm_loadu_si128(src + i);
    _mm_storeu_si128(dst + i, _mm_xor_si128(DecryptOne(k, rounds, c), f));
    f = _mm_xor_si128(f, c);
  }
  feedback = f;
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
  std::memcpy(encryptKeys_, w, size_t(16 * (rounds + 1)));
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

VEX_AES_NI void TVexAesBlocks::DecryptChain(const uint8_t* in, uint8_t* out, size_t count,
                                            uint8_t* feedback) const {
  const auto* k = reinterpret_cast<const __m128i*>(decryptKeys_);
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
  size_t done = 0;
  if (count >= 16 && HasWide()) done = DecryptChainWide(k, rounds_, in, out, count, f);
  DecryptChainNarrow(k, rounds_, in + 16 * done, out + 16 * done, count - done, f);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
}

VEX_AES_NI void TVexAesBlocks::EncryptBlock(const uint8_t* in, const uint8_t* mask,
                                            uint8_t* out) const {
  const auto* k = reinterpret_cast<const __m128i*>(encryptKeys_);
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (mask) x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
  x = _mm_xor_si128(x, k[0]);
  for (int r = 1; r < rounds_; ++r) x = _mm_aesenc_si128(x, k[r]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_aesenclast_si128(x, k[rounds_]));
}

#else

bool TVexAesBlocks::Available() {
  return false;
}

bool TVexAesBlocks::SetKey(const uint8_t*, size_t) {
  return false;
}

void TVexAesBlocks::DecryptChain(const uint8_t*, uint8_t*, size_t, uint8_t*) const {}

void TVexAesBlocks::EncryptBlock(const uint8_t*, const uint8_t*, uint8_t*) const {}

#endif

void TVexAesBlocks::Wipe() {
  for (auto* keys : {&decryptKeys_, &encryptKeys_}) {
    volatile uint8_t* p = &(*keys)[0][0];
    for (size_t i = 0; i < sizeof *keys; ++i) p[i] = 0;
  }
  rounds_ = 0;
}
