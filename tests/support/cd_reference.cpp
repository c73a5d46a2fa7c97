#include "support/cd_reference.h"

#include <vector>

namespace cd_reference {

namespace {

// Polynomials over GF(2) as bit vectors, bit i the coefficient of x^i.
using Poly = std::vector<int>;

Poly poly_from_terms(std::initializer_list<int> powers) {
  int top = 0;
  for (int p : powers) top = p > top ? p : top;
  Poly r(static_cast<std::size_t>(top + 1), 0);
  for (int p : powers) r[static_cast<std::size_t>(p)] ^= 1;
  return r;
}

Poly poly_multiply(const Poly& a, const Poly& b) {
  Poly r(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] ^= a[i] & b[j];
  return r;
}

// GF(2^8) modulo x^8+x^4+x^3+x^2+1, elements as bytes.
int gf_multiply(int a, int b) {
  int product = 0;  // carry-less product, up to degree 14
  for (int i = 0; i < 8; ++i)
    if ((b >> i) & 1) product ^= a << i;
  for (int bit = 14; bit >= 8; --bit)
    if ((product >> bit) & 1) product ^= 0x11D << (bit - 8);
  return product;
}

int gf_power(int base, int e) {
  int r = 1;
  for (int i = 0; i < e; ++i) r = gf_multiply(r, base);
  return r;
}

int gf_inverse(int a) {
  for (int x = 1; x < 256; ++x)
    if (gf_multiply(a, x) == 1) return x;
  return 0;
}

constexpr int alpha = 2;

// ECMA-130 numbers the 1032 data words of bytes 12..2075 and the P and Q
// parity behind them; word n is bytes 12+2n (plane 0) and 13+2n (plane 1).
int byte_of_word(const std::uint8_t* sector, Address address, int word, int plane) {
  const int at = 12 + 2 * word + plane;
  if (address == Address::zero && at < 16) return 0;
  return sector[at];
}

// P: column Np (0..42), rows Mp 0..25; word 43*Mp + Np. Rows 24, 25 are the
// parity, words 1032.. stored from byte 2076.
int p_word(int np, int mp) { return 43 * mp + np; }
// Q: diagonal Nq (0..25), positions Mq 0..42 at word (44*Mq + 43*Nq) mod 1118;
// positions 43, 44 are the parity, words 1118 + Nq and 1144 + Nq.
int q_word(int nq, int mq) {
  if (mq == 43) return 1118 + nq;
  if (mq == 44) return 1144 + nq;
  return (44 * mq + 43 * nq) % 1118;
}

// Solves sum v_i = 0 and sum alpha^(N-1-i) v_i = 0 for the last two v.
void solve(const std::vector<int>& data, int& p0, int& p1) {
  const int n_total = static_cast<int>(data.size()) + 2;
  int s0 = 0, s1 = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    s0 ^= data[i];
    s1 ^= gf_multiply(gf_power(alpha, n_total - 1 - static_cast<int>(i)), data[i]);
  }
  // p0 + p1 = s0 and alpha p0 + p1 = s1.
  p0 = gf_multiply(s0 ^ s1, gf_inverse(alpha ^ 1));
  p1 = s0 ^ p0;
}

bool syndromes_zero(const std::vector<int>& v) {
  const int n = static_cast<int>(v.size());
  int s0 = 0, s1 = 0;
  for (int i = 0; i < n; ++i) {
    s0 ^= v[static_cast<std::size_t>(i)];
    s1 ^= gf_multiply(gf_power(alpha, n - 1 - i), v[static_cast<std::size_t>(i)]);
  }
  return s0 == 0 && s1 == 0;
}

}  // namespace

std::uint32_t edc(const std::uint8_t* data, std::size_t count) {
  const Poly generator = poly_multiply(poly_from_terms({16, 15, 2, 0}), poly_from_terms({16, 2, 1, 0}));
  // The message M(x): the first bit is the highest power. Its remainder
  // after M(x) * x^32 is divided by the generator are the parity bits.
  const std::size_t bits = count * 8;
  std::vector<int> stream(bits + 32, 0);  // stream[k]: k-th bit sent
  for (std::size_t i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) stream[i * 8 + static_cast<std::size_t>(b)] = (data[i] >> b) & 1;
  // Long division from the first bit sent (the highest power) on.
  for (std::size_t k = 0; k < bits; ++k) {
    if (!stream[k]) continue;
    for (std::size_t j = 0; j <= 32; ++j) stream[k + j] ^= generator[32 - j];
  }
  // The parity bits follow the data in the same order: bit x^31 first, sent
  // as the least significant bit of the first EDC byte.
  std::uint32_t stored = 0;
  for (int k = 0; k < 32; ++k)
    if (stream[bits + static_cast<std::size_t>(k)]) stored |= 1u << k;
  return stored;
}

void ecc(std::uint8_t* sector, Address address) {
  for (int plane = 0; plane < 2; ++plane) {
    for (int np = 0; np < 43; ++np) {
      std::vector<int> data;
      for (int mp = 0; mp < 24; ++mp) data.push_back(byte_of_word(sector, address, p_word(np, mp), plane));
      int p0 = 0, p1 = 0;
      solve(data, p0, p1);
      sector[12 + 2 * p_word(np, 24) + plane] = static_cast<std::uint8_t>(p0);
      sector[12 + 2 * p_word(np, 25) + plane] = static_cast<std::uint8_t>(p1);
    }
  }
  for (int plane = 0; plane < 2; ++plane) {
    for (int nq = 0; nq < 26; ++nq) {
      std::vector<int> data;
      for (int mq = 0; mq < 43; ++mq) data.push_back(byte_of_word(sector, address, q_word(nq, mq), plane));
      int p0 = 0, p1 = 0;
      solve(data, p0, p1);
      sector[12 + 2 * q_word(nq, 43) + plane] = static_cast<std::uint8_t>(p0);
      sector[12 + 2 * q_word(nq, 44) + plane] = static_cast<std::uint8_t>(p1);
    }
  }
}

bool ecc_syndromes_zero(const std::uint8_t* sector, Address address) {
  for (int plane = 0; plane < 2; ++plane) {
    for (int np = 0; np < 43; ++np) {
      std::vector<int> v;
      for (int mp = 0; mp < 26; ++mp) v.push_back(byte_of_word(sector, address, p_word(np, mp), plane));
      if (!syndromes_zero(v)) return false;
    }
    for (int nq = 0; nq < 26; ++nq) {
      std::vector<int> v;
      for (int mq = 0; mq < 45; ++mq) v.push_back(byte_of_word(sector, address, q_word(nq, mq), plane));
      if (!syndromes_zero(v)) return false;
    }
  }
  return true;
}

bool q_crc_ok(const std::uint8_t q[12]) {
  const Poly generator = poly_from_terms({16, 12, 5, 0});
  std::vector<int> stream(80 + 16, 0);  // stream[k]: k-th bit, the highest power first
  for (std::size_t i = 0; i < 10; ++i)
    for (int b = 0; b < 8; ++b) stream[i * 8 + static_cast<std::size_t>(b)] = (q[i] >> (7 - b)) & 1;
  for (std::size_t k = 0; k < 80; ++k) {
    if (!stream[k]) continue;
    for (std::size_t j = 0; j <= 16; ++j) stream[k + j] ^= generator[16 - j];
  }
  for (std::size_t k = 0; k < 16; ++k) {
    const int stored = (q[10 + k / 8] >> (7 - k % 8)) & 1;
    if (stored == stream[80 + k]) return false;  // stored inverted
  }
  return true;
}

}  // namespace cd_reference
