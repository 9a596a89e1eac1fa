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
  std::uint64_t p[4] = {};
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  multiply64(a.low, b.low, low, high);
  p[0] ^= low;
  p[1] ^= high;
  multiply64(a.high, b.high, low, high);
  p[2] ^= low;
  p[3] ^= high;
  multiply64(a.low, b.high, low, high);
  p[1] ^= low;
  p[2] ^= high;
  multiply64(a.high, b.low, low, high);
  p[1] ^= low;
  p[2] ^= high;
  // Fold x^192.. and then x^128.. down, as the fast path does.
  multiply64(p[3], kReduction, low, high);
  p[1] ^= low;
  p[2] ^= high;
  multiply64(p[2], kReduction, low, high);
  p[0] ^= low;
  p[1] ^= high;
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

// The 256-bit carry-less product of a and b, as low and high halves, with three products
// (Karatsuba): the middle one of the halves' sums, less the other two.
VESK_CLMUL inline void multiplyWide(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  __m128i lowProduct = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i highProduct = _mm_clmulepi64_si128(a, b, 0x11);
  __m128i sums = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_srli_si128(a, 8)),
                                      _mm_xor_si128(b, _mm_srli_si128(b, 8)), 0x00);
  __m128i middle = _mm_xor_si128(sums, _mm_xor_si128(lowProduct, highProduct));
  low = _mm_xor_si128(lowProduct, _mm_slli_si128(middle, 8));
  high = _mm_xor_si128(highProduct, _mm_srli_si128(middle, 8));
}

VESK_CLMUL inline __m128i reduce(__m128i low, __m128i high) {
  const __m128i r = _mm_set_epi64x(0, static_cast<long long>(kReduction));
  __m128i top = _mm_clmulepi64_si128(high, r, 0x01);  // x^192.. folded to x^64..
  high = _mm_xor_si128(high, _mm_srli_si128(top, 8));
  low = _mm_xor_si128(low, _mm_slli_si128(top, 8));
  return _mm_xor_si128(low, _mm_clmulepi64_si128(high, r, 0x00));  // x^128.. folded to x^0..
}

VESK_CLMUL inline __m128i multiply(__m128i a, __m128i b) {
  __m128i low;
  __m128i high;
  multiplyWide(a, b, low, high);
  return reduce(low, high);
}

VESK_CLMUL inline __m128i load(KeyedDigest d) {
  return _mm_set_epi64x(static_cast<long long>(d.high), static_cast<long long>(d.low));
}

// How many blocks are taken at a time, against the key's powers H^kWays..H^1.
constexpr int kWays = 8;

// The blocks after the last whole group: up to kWays - 1 whole ones, a partial one and the
// length.
constexpr int kTail = kWays + 1;

struct Powers {
  __m128i h[kTail];  // h[i] = H^(i+1)
};

VESK_CLMUL Powers powersOf(KeyedDigest key) {
  Powers powers;
  powers.h[0] = load(key);
  for (int i = 1; i < kTail; ++i) powers.h[i] = multiply(powers.h[i - 1], powers.h[0]);
  return powers;
}

// (sum + blocks[0]) H^count + blocks[1] H^(count-1) + ... + blocks[count-1] H, reduced once.
VESK_CLMUL inline __m128i fold(__m128i sum, const __m128i* blocks, int count,
                               const Powers& powers) {
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  for (int i = 0; i < count; ++i) {
    __m128i l;
    __m128i h;
    multiplyWide(i == 0 ? _mm_xor_si128(blocks[0], sum) : blocks[i], powers.h[count - 1 - i], l,
                 h);
    low = _mm_xor_si128(low, l);
    high = _mm_xor_si128(high, h);
  }
  return reduce(low, high);
}

// Horner's rule kWays blocks at a time: the products of the blocks and the powers are summed
// unreduced, with one reduction for them all.
VESK_CLMUL KeyedDigest digestFast(std::string_view bytes, const Powers& powers) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  __m128i sum = _mm_setzero_si128();
  constexpr std::size_t kStride = 16 * kWays;
  __m128i blocks[kTail];
  for (; left >= kStride; at += kStride, left -= kStride) {
    for (int i = 0; i < kWays; ++i) {
      blocks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    }
    sum = fold(sum, blocks, kWays, powers);
  }
  int count = 0;
  for (; left > 0; at += 16, left -= std::min<std::size_t>(16, left)) {
    blocks[count++] = load(block(at, std::min<std::size_t>(16, left)));
  }
  blocks[count++] = _mm_set_epi64x(0, static_cast<long long>(bytes.size()));
  sum = fold(sum, blocks, count, powers);
  KeyedDigest out;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), sum);
  return out;
}

bool hasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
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

KeyedDigest KeyedDigest::of(std::string_view bytes, KeyedDigest key, bool portable) {
#if defined(__x86_64__)
  if (!portable && hasCarrylessMultiply()) return digestFast(bytes, powersOf(key));
#endif
  return digestPortable(bytes, key);
}

KeyedDigest KeyedDigest::of(std::string_view bytes) {
#if defined(__x86_64__)
  if (hasCarrylessMultiply()) {
    static const Powers powers = powersOf(processKey());
    return digestFast(bytes, powers);
  }
#endif
  return digestPortable(bytes, processKey());
}

}  // namespace vesk
