/*
 * Hashes data that comes in pieces. Add first completes a block left in Pending, then hashes whole
 * 64-byte blocks straight from the caller's memory and keeps the rest, so PendingSize is below 64
 * between calls. HexDigest sends the padding through Add too, which changes the state for good.
 * Blocks go through the processor's SHA instructions or through Block; both read and leave State
 * in the order a to h, so one hash can use both.
 */
#include "image/Sha256.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif


namespace norvell::load {

namespace {

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be,
    0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
    0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
    0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
    0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f,
    0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31, since a shift by 32 is undefined.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#if defined(__x86_64__) || defined(__i386__)
// The processor's own SHA-256 rounds (the SHA extensions of x86), ten times the
// speed of the plain rounds below: the whole image is hashed before the first box.
// The state is kept as the instructions want it, ABEF and CDGH.
__attribute__((target("sha,sse4.1"))) void ShaNiBlocks(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks)
{
    // Reverses the bytes in each 32-bit word, as SHA-256 reads its words big-endian: bytes 01 02
    // 03 04 become 0x01020304.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // From the highest lane down, these two hold c d a b and e f g h; the two steps after them
    // join halves into a b e f and c d g h.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i w[16];
        // Each pass does four rounds. The first four passes load the block; later ones derive four
        // new words from the sixteen before. For g = 4 the alignr picks words 9 to 12, the ones
        // seven back from words 16 to 19.
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byteSwap);
            else
                w[g] = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]), _mm_alignr_epi8(w[g - 1], w[g - 2], 4)), w[g - 1]);
            __m128i words = _mm_add_epi32(w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
            // Two rounds turn the old ABEF into the new CDGH, so the result goes into the other
            // variable and the second call swaps the roles back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            // The instruction reads only the two low words, so the two high ones are moved down
            // for the next rounds.
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the lane order of the start, so that State again holds a to h.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i hgdc = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, hgdc, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(hgdc, feba, 8));
}

bool HasShaNi()
{
    // The function above is built with these instructions whatever the build's flags, so it may
    // run only where this is true. The processor is asked once.
    static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    return has;
}
#else
bool HasShaNi()
{
    return false;
}
// Lets Add compile on other processors; with HasShaNi false it is not called.
void ShaNiBlocks(std::uint32_t*, const std::uint8_t*, std::size_t) {}
#endif

}  // namespace

Sha256::Sha256() : State{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(const std::uint8_t* p)
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 | std::uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = State[0], b = State[1], c = State[2], d = State[3], e = State[4], f = State[5], g = State[6], h = State[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Moved from h upwards, so that each value is copied before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    State[0] += a, State[1] += b, State[2] += c, State[3] += d, State[4] += e, State[5] += f, State[6] += g, State[7] += h;
}

void Sha256::Add(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    TotalBytes += size;
    if (PendingSize > 0) {
        // With 60 bytes pending and 10 arriving, 4 complete the block and 6 go on below.
        const std::size_t n = std::min(size, Pending.size() - PendingSize);
        std::memcpy(Pending.data() + PendingSize, p, n);
        PendingSize += n;
        p += n;
        size -= n;
        if (PendingSize < Pending.size())
            return;
        Block(Pending.data());
        PendingSize = 0;
    }
    if (size >= 64 && HasShaNi()) {
        ShaNiBlocks(State.data(), p, size / 64);
        p += size / 64 * 64;
        size %= 64;
    }
    for (; size >= 64; p += 64, size -= 64)
        Block(p);
    std::memcpy(Pending.data(), p, size);
    PendingSize = size;
}

std::string Sha256::HexDigest()
{
    // Taken before the padding, which Add counts in TotalBytes as well.
    const std::uint64_t bits = TotalBytes * 8;
    const std::uint8_t one = 0x80, zero = 0;
    Add(&one, 1);
    // Leaves 8 bytes of the block for the length. A 3-byte message gets 0x80 and 52 zeros; one of
    // 60 bytes has no room left, so the zeros run on into a second block.
    while (PendingSize != 56)
        Add(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // Fills the block exactly, so Add hashes it and State is final.
    Add(length, 8);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const std::uint32_t word : State)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += digits[(word >> shift) & 15];
    return hex;
}

}  // namespace norvell::load
