#include "VeskKit/internal/KeyedDigest.hpp"

#include <sys/random.h>

#include <cstring>
#include <random>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A polynomial hash over GF(2^128), as GHASH and POLYVAL are: the bytes in 16-byte blocks
// b1..bn (the last padded with zeros) and then their length are the coefficients of a
// polynomial evaluated at the secret key H. Two different texts of at most n blocks agree for
// at most n + 1 keys out of 2^128. The field is GF(2)[x] / (x^128 + x^7 + x^2 + x + 1), bit i
// of a block the coefficient of x^i.

namespace vesk {
namespace {

constexpr std::uint64_t kReduction = 0x87;  // x^128 = x^7 + x^2 + x + 1

// Carry-less product of two 64-bit polynomials, portably.
void multiply64(std::uint64_t a, std::uint64_t b, std::uint64_t& low, std::uint64_t& high) {
  low = 0;
  high = 0;
  for (int bit = 0; bit < 64; ++bit) {
    if (((b >> bit) & 1) == 0) continue;
    low ^= a << bit;
    if (bit > 0) high ^= a >> (64 - bit);
  }
}

KeyedDigest multiplyPortable(KeyedDigest a, KeyedDigest b) {
  std::uint64_t p[4] = {};  // the 256-bit product, 64 bits a word
  // Adds the product of a and b to the words from p[at] on.
  auto add = [&p](std::uint64_t x, std::uint64_t y, int at) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    multiply64(x, y, low, high);
    p[at] ^= low;
    p[at + 1] ^= high;
  };
  add(a.low, b.low, 0);
  add(a.high, b.high, 2);
  add(a.low, b.high, 1);
  add(a.high, b.low, 1);
  // Fold x^192.. and then x^128.. down, as the fast path does.
  add(p[3], kReduction, 1);
  add(p[2], kReduction, 0);
  return {p[0], p[1]};
}

KeyedDigest block(const char* bytes, std::size_t size) {
  KeyedDigest b;
  char padded[16] = {};
  std::memcpy(padded, bytes, size);
  std::memcpy(&b.low, padded, 8);
  std::memcpy(&b.high, padded + 8, 8);
  return b;
}

KeyedDigest digestPortable(std::string_view bytes, KeyedDigest key) {
  KeyedDigest sum;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    KeyedDigest b = block(bytes.data() + at, std::min<std::size_t>(16, bytes.size() - at));
    sum = multiplyPortable({sum.low ^ b.low, sum.high ^ b.high}, key);
  }
  return multiplyPortable({sum.low ^ bytes.size(), sum.high}, key);
}

#if defined(__x86_64__)
#define VESK_CLMUL __attribute__((target("pclmul,sse4.1")))
// The helpers are always inlined: in the wide way they are then encoded as AVX, as the rest.
#define VESK_CLMUL_INLINE VESK_CLMUL inline __attribute__((always_inline))

// The 256-bit carry-less product of a and b, as low and high halves, with three products
// (Karatsuba): the middle one of the halves' sums, less the other two.
VESK_CLMUL_INLINE void multiplyUnreduced(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  __m128i lowProduct = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i highProduct = _mm_clmulepi64_si128(a, b, 0x11);
  __m128i sums = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_srli_si128(a, 8)),
                                      _mm_xor_si128(b, _mm_srli_si128(b, 8)), 0x00);
  __m128i middle = _mm_xor_si128(sums, _mm_xor_si128(lowProduct, highProduct));
  low = _mm_xor_si128(lowProduct, _mm_slli_si128(middle, 8));
  high = _mm_xor_si128(highProduct, _mm_srli_si128(middle, 8));
}

VESK_CLMUL_INLINE __m128i reduce(__m128i low, __m128i high) {
  const __m128i r = _mm_set_epi64x(0, static_cast<long long>(kReduction));
  __m128i top = _mm_clmulepi64_si128(high, r, 0x01);  // x^192.. folded to x^64..
  high = _mm_xor_si128(high, _mm_srli_si128(top, 8));
  low = _mm_xor_si128(low, _mm_slli_si128(top, 8));
  return _mm_xor_si128(low, _mm_clmulepi64_si128(high, r, 0x00));  // x^128.. folded to x^0..
}

VESK_CLMUL_INLINE __m128i multiply(__m128i a, __m128i b) {
  __m128i low;
  __m128i high;
  multiplyUnreduced(a, b, low, high);
  return reduce(low, high);
}

VESK_CLMUL_INLINE __m128i load(KeyedDigest d) {
  return _mm_set_epi64x(static_cast<long long>(d.high), static_cast<long long>(d.low));
}

// How many blocks are taken at a time, against the key's powers H^kWays..H^1.
constexpr int kWays = 8;

// How many blocks the wide way takes at a time, two to a 256-bit register. The powers kept go
// up to H^kWideWays, enough for the narrow way's last blocks too: up to kWays - 1 whole ones,
// a partial one and the length.
constexpr int kWideWays = 16;
static_assert(kWideWays >= kWays + 1);

// From the highest power down, so that two at a time load as the wide way's pairs.
struct Powers {
  __m128i h[kWideWays];       // h[i] = H^(kWideWays-i)
  __m128i halves[kWideWays];  // the two halves of h[i] added, in the low half: for Karatsuba

  // Where H^(n+1) is.
  static constexpr int of(int n) { return kWideWays - 1 - n; }
};

VESK_CLMUL_INLINE __m128i addedHalves(__m128i a) {
  return _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
}

VESK_CLMUL Powers powersOf(KeyedDigest key) {
  Powers powers;
  __m128i first = load(key);
  powers.h[Powers::of(0)] = first;
  for (int n = 1; n < kWideWays; ++n) {
    powers.h[Powers::of(n)] = multiply(powers.h[Powers::of(n - 1)], first);
  }
  for (int i = 0; i < kWideWays; ++i) powers.halves[i] = addedHalves(powers.h[i]);
  return powers;
}

// The three Karatsuba products of many blocks and powers, each summed unreduced: the middle
// terms are made up and the sum reduced once for them all.
struct Products {
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  __m128i middle = _mm_setzero_si128();
};

VESK_CLMUL_INLINE void add(Products& p, __m128i block, const Powers& powers, int power) {
  __m128i h = powers.h[Powers::of(power)];
  __m128i halves = powers.halves[Powers::of(power)];
  p.low = _mm_xor_si128(p.low, _mm_clmulepi64_si128(block, h, 0x00));
  p.high = _mm_xor_si128(p.high, _mm_clmulepi64_si128(block, h, 0x11));
  p.middle = _mm_xor_si128(p.middle, _mm_clmulepi64_si128(addedHalves(block), halves, 0x00));
}

VESK_CLMUL_INLINE __m128i reduced(const Products& p) {
  __m128i middle = _mm_xor_si128(p.middle, _mm_xor_si128(p.low, p.high));
  return reduce(_mm_xor_si128(p.low, _mm_slli_si128(middle, 8)),
                _mm_xor_si128(p.high, _mm_srli_si128(middle, 8)));
}

VESK_CLMUL_INLINE __m128i loadBlock(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Horner's rule kWays blocks at a time: (sum + b1) H^kWays + b2 H^(kWays-1) + ... + bkWays H,
// with one reduction a group; then the blocks left and the length the same way. `sum` is what
// the blocks of `bytes` before `at` came to.
VESK_CLMUL_INLINE KeyedDigest digestNarrow(std::string_view bytes, const char* at, __m128i sum,
                                           const Powers& powers) {
  std::size_t left = bytes.size() - static_cast<std::size_t>(at - bytes.data());
  constexpr std::size_t kStride = 16 * kWays;
  for (; left >= kStride; at += kStride, left -= kStride) {
    Products p;
    add(p, _mm_xor_si128(loadBlock(at), sum), powers, kWays - 1);
#pragma GCC unroll 8
    for (int i = 1; i < kWays; ++i) add(p, loadBlock(at + 16 * i), powers, kWays - 1 - i);
    sum = reduced(p);
  }
  int whole = static_cast<int>(left / 16);
  std::size_t partial = left % 16;
  int power = whole + (partial > 0 ? 1 : 0);  // of the first block left: the length's is 0
  Products p;
  for (int i = 0; i < whole; ++i, at += 16) {
    add(p, _mm_xor_si128(loadBlock(at), sum), powers, power--);
    sum = _mm_setzero_si128();
  }
  if (partial > 0) {
    add(p, _mm_xor_si128(load(block(at, partial)), sum), powers, power--);
    sum = _mm_setzero_si128();
  }
  add(p, _mm_xor_si128(_mm_set_epi64x(0, static_cast<long long>(bytes.size())), sum), powers, 0);
  KeyedDigest out;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), reduced(p));
  return out;
}

VESK_CLMUL KeyedDigest digestNarrowFromStart(std::string_view bytes, const Powers& powers) {
  return digestNarrow(bytes, bytes.data(), _mm_setzero_si128(), powers);
}

#define VESK_WIDE_CLMUL __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq")))

VESK_WIDE_CLMUL inline __attribute__((always_inline)) __m128i lanes(const __m256i& v) {
  return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The narrow way with the first groups of kWideWays blocks taken two to a register: block
// 2i in the low lane against H^(kWideWays-2i), block 2i+1 in the high one against the next
// lower power. The lanes are added before the one reduction a group.
VESK_WIDE_CLMUL KeyedDigest digestWide(std::string_view bytes, const Powers& powers) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  __m128i sum = _mm_setzero_si128();
  constexpr std::size_t kStride = 16 * kWideWays;
  for (; left >= kStride; at += kStride, left -= kStride) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    __m256i middle = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int i = 0; i < kWideWays / 2; ++i) {
      __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i));
      if (i == 0) pair = _mm256_xor_si256(pair, _mm256_zextsi128_si256(sum));
      __m256i pairHalves = _mm256_xor_si256(pair, _mm256_shuffle_epi32(pair, 0x4E));
      __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(powers.h + 2 * i));
      __m256i halves = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(powers.halves + 2 * i));
      low = _mm256_xor_si256(low, _mm256_clmulepi64_epi128(pair, h, 0x00));
      high = _mm256_xor_si256(high, _mm256_clmulepi64_epi128(pair, h, 0x11));
      middle = _mm256_xor_si256(middle, _mm256_clmulepi64_epi128(pairHalves, halves, 0x00));
    }
    sum = reduced({.low = lanes(low), .high = lanes(high), .middle = lanes(middle)});
  }
  return digestNarrow(bytes, at, sum, powers);
}

bool hasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

bool hasWideCarrylessMultiply() {
  static const bool has = hasCarrylessMultiply() && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
}

KeyedDigest digestFastest(std::string_view bytes, const Powers& powers, bool wide) {
  if (wide && hasWideCarrylessMultiply()) return digestWide(bytes, powers);
  return digestNarrowFromStart(bytes, powers);
}
#endif

KeyedDigest processKey() {
  static const KeyedDigest key = [] {
    KeyedDigest k;
    if (::getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
      std::random_device device;
      k = {(std::uint64_t{device()} << 32) | device(), (std::uint64_t{device()} << 32) | device()};
    }
    k.low |= 1;  // never the zero key, for which every text agrees
    return k;
  }();
  return key;
}

}  // namespace

KeyedDigest KeyedDigest::of(std::string_view bytes, KeyedDigest key, Way way) {
#if defined(__x86_64__)
  if (way != Way::portable && hasCarrylessMultiply()) {
    return digestFastest(bytes, powersOf(key), way == Way::fastest);
  }
#endif
  return digestPortable(bytes, key);
}

KeyedDigest KeyedDigest::of(std::string_view bytes) {
#if defined(__x86_64__)
  if (hasCarrylessMultiply()) {
    static const Powers powers = powersOf(processKey());
    return digestFastest(bytes, powers, true);
  }
#endif
  return digestPortable(bytes, processKey());
}

}  // namespace vesk
