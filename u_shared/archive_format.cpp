#include "archive_format.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#endif

bool IsTerminator(const EntryHeader& h) {
  return h.NameLength == 0 && h.DataSize == 0 && h.DosDateTime == 0 && h.Attributes == 0;
}

uint32_t ByteSumBytewise(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += p[i];
  return sum;
}

#if defined(__i386__) || defined(__x86_64__)

// PSADBW against zero adds 16 bytes into two 16-bit totals, one per 64-bit lane. The lanes are
// accumulated with 32-bit adds (their upper halves stay zero), so each wraps modulo 2^32 exactly
// like the byte loop. Four accumulators keep the adds independent.
__attribute__((target("sse2"))) static uint32_t ByteSumSse2(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = 0;
  while (length > 0 && (uintptr_t(p) & 15) != 0) {
    sum += *p++;
    --length;
  }
  const __m128i zero = _mm_setzero_si128();
  __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
  for (; length >= 64; length -= 64, p += 64) {
    const __m128i* v = reinterpret_cast<const __m128i*>(p);
    acc0 = _mm_add_epi32(acc0, _mm_sad_epu8(_mm_load_si128(v), zero));
    acc1 = _mm_add_epi32(acc1, _mm_sad_epu8(_mm_load_si128(v + 1), zero));
    acc2 = _mm_add_epi32(acc2, _mm_sad_epu8(_mm_load_si128(v + 2), zero));
    acc3 = _mm_add_epi32(acc3, _mm_sad_epu8(_mm_load_si128(v + 3), zero));
  }
  for (; length >= 16; length -= 16, p += 16)
    acc0 = _mm_add_epi32(acc0, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero));
  acc0 = _mm_add_epi32(_mm_add_epi32(acc0, acc1), _mm_add_epi32(acc2, acc3));
  acc0 = _mm_add_epi32(acc0, _mm_srli_si128(acc0, 8));
  sum += uint32_t(_mm_cvtsi128_si32(acc0));
  while (length > 0) {
    sum += *p++;
    --length;
  }
  return sum;
}

#if defined(__x86_64__) || defined(__SSE2__)
// SSE2 belongs to the x86-64 baseline (or the build already requires it).
static bool HasSse2() { return true; }
#else
// 0: not yet asked, 1: no SSE2, 2: SSE2. Static zero storage, set on first use: the head runs
// without the C runtime's start-up code, so there is no constructor to do it. CPUID also tells
// processors without the instruction (it checks that first). Whether the system saves the XMM
// registers is not asked: every Windows from 98 and NT 4 on does.
static int Sse2State;

static bool HasSse2() {
  int state = __atomic_load_n(&Sse2State, __ATOMIC_RELAXED);
  if (state == 0) {
    unsigned eax, ebx, ecx, edx;
    state = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) ? 2 : 1;
    __atomic_store_n(&Sse2State, state, __ATOMIC_RELAXED);
  }
  return state == 2;
}
#endif

ByteSumFn ByteSumWide() { return HasSse2() ? ByteSumSse2 : nullptr; }

uint32_t ByteSum(const void* bytes, size_t length) {
  // Short runs (names) are not worth the set-up.
  if (length >= 32 && HasSse2()) return ByteSumSse2(bytes, length);
  return ByteSumBytewise(bytes, length);
}

#else

ByteSumFn ByteSumWide() { return nullptr; }

uint32_t ByteSum(const void* bytes, size_t length) { return ByteSumBytewise(bytes, length); }

#endif

uint32_t PackDosDateTime(const DosTime& t) {
  uint32_t date = (uint32_t(t.Year - 1980) & 0x7F) << 9 | (uint32_t(t.Month) & 0x0F) << 5 |
                  (uint32_t(t.Day) & 0x1F);
  uint32_t time = (uint32_t(t.Hour) & 0x1F) << 11 | (uint32_t(t.Minute) & 0x3F) << 5 |
                  (uint32_t(t.Second / 2) & 0x1F);
  return date << 16 | time;
}

DosTime UnpackDosDateTime(uint32_t packed) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  DosTime t;
  t.Year = int(date >> 9) + 1980;
  t.Month = int(date >> 5 & 0x0F);
  t.Day = int(date & 0x1F);
  t.Hour = int(time >> 11);
  t.Minute = int(time >> 5 & 0x3F);
  t.Second = int(time & 0x1F) * 2;
  return t;
}
