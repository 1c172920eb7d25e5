/* The exported functions of glibc-numerics.dll. glibc builds several of its maths functions twice
   or three times (plain SSE2, with FMA and AVX2, with AMD's FMA4) and picks one per process from the
   processor's features; each variant rounds differently in its last bit. Each function here makes
   the same pick, by the same rules, so a value comes out exactly as Debian's libm gives it on the
   same processor. */
#include <cpuid.h>
#include <errno.h>

enum
{
  HAS_FMA = 1,  /* FMA and AVX2, both usable: glibc's "fma" variants */
  HAS_FMA4 = 2, /* AMD's FMA4, usable: glibc's "fma4" variants */
};

/* Usable means the processor has it and the system saves the AVX registers (XCR0 bits 1 and 2),
   as glibc's cpu_features decides it. */
static int
detect_features (void)
{
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid (1, &eax, &ebx, &ecx, &edx))
    return 0;
  int avx = (ecx & bit_AVX) && (ecx & bit_OSXSAVE);
  if (avx)
    {
      unsigned int xcr0_low, xcr0_high;
      __asm__ volatile ("xgetbv" : "=a" (xcr0_low), "=d" (xcr0_high) : "c" (0));
      avx = (xcr0_low & 6) == 6;
    }
  if (!avx)
    return 0;
  int features = 0;
  unsigned int leaf7_ebx = 0, unused;
  if ((ecx & bit_FMA) && __get_cpuid_count (7, 0, &unused, &leaf7_ebx, &unused, &unused)
      && (leaf7_ebx & bit_AVX2))
    features |= HAS_FMA;
  if (__get_cpuid (0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_FMA4))
    features |= HAS_FMA4;
  return features;
}

static int
features (void)
{
  static int known = -1;
  if (known < 0)
    known = detect_features ();
  return known;
}

/* glibc's selectors: ifunc-fma.h (two variants) and ifunc-fma4.h / ifunc-avx-fma4.h (three; the
   AVX variant of the latter is the SSE2 code in VEX encoding, the same values). */
#define PICK2(name) \
  ((features () & HAS_FMA) ? glibc_numerics_##name##_fma : glibc_numerics_##name##_sse2)
#define PICK3(name) \
  ((features () & HAS_FMA) ? glibc_numerics_##name##_fma \
   : (features () & HAS_FMA4) ? glibc_numerics_##name##_fma4 : glibc_numerics_##name##_sse2)

#define VARIANT(type, name, params, variant) type glibc_numerics_##name##_##variant params;
#define VARIANTS2(type, name, params) \
  VARIANT (type, name, params, sse2) VARIANT (type, name, params, fma)
#define VARIANTS3(type, name, params) \
  VARIANTS2 (type, name, params) VARIANT (type, name, params, fma4)

/* The chosen variant is kept in a pointer; two threads racing on the first call store the same. */
#define EXPORT(type, name, params, args, pick, variants) \
  variants \
  type name params \
  { \
    static type (*chosen) params; \
    if (!chosen) \
      chosen = pick (name); \
    return chosen args; \
  }

EXPORT (float, expf, (float x), (x), PICK2, VARIANTS2 (float, expf, (float)))
EXPORT (float, logf, (float x), (x), PICK2, VARIANTS2 (float, logf, (float)))
EXPORT (float, log2f, (float x), (x), PICK2, VARIANTS2 (float, log2f, (float)))
EXPORT (float, powf, (float x, float y), (x, y), PICK2, VARIANTS2 (float, powf, (float, float)))
EXPORT (float, sinf, (float x), (x), PICK2, VARIANTS2 (float, sinf, (float)))
EXPORT (float, cosf, (float x), (x), PICK2, VARIANTS2 (float, cosf, (float)))
EXPORT (void, sincosf, (float x, float *sin, float *cos), (x, sin, cos), PICK2,
        VARIANTS2 (void, sincosf, (float, float *, float *)))
EXPORT (double, exp, (double x), (x), PICK3, VARIANTS3 (double, exp, (double)))
EXPORT (double, log, (double x), (x), PICK3, VARIANTS3 (double, log, (double)))
EXPORT (double, log2, (double x), (x), PICK2, VARIANTS2 (double, log2, (double)))
EXPORT (double, pow, (double x, double y), (x, y), PICK3, VARIANTS3 (double, pow, (double, double)))
EXPORT (double, sin, (double x), (x), PICK3, VARIANTS3 (double, sin, (double)))
EXPORT (double, cos, (double x), (x), PICK3, VARIANTS3 (double, cos, (double)))
EXPORT (void, sincos, (double x, double *sin, double *cos), (x, sin, cos), PICK3,
        VARIANTS3 (void, sincos, (double, double *, double *)))
EXPORT (double, tan, (double x), (x), PICK3, VARIANTS3 (double, tan, (double)))
EXPORT (double, atan, (double x), (x), PICK3, VARIANTS3 (double, atan, (double)))
EXPORT (double, atan2, (double y, double x), (y, x), PICK3, VARIANTS3 (double, atan2, (double, double)))

/* One variant only in glibc. */
float glibc_numerics_asinf (float);
float glibc_numerics_atanf (float);
float glibc_numerics_atan2f (float, float);

/* glibc's asinf is its compatibility wrapper (math/w_asinf_compat.c): outside [-1, 1] it reports a
   domain error and answers a positive NaN (sysdeps/ieee754/k_standard.c), not the negative one of
   the function itself. */
float
asinf (float x)
{
  if (__builtin_expect (__builtin_isgreater (__builtin_fabsf (x), 1.0f), 0))
    {
      errno = EDOM;
      return __builtin_nanf ("");
    }
  return glibc_numerics_asinf (x);
}
float atanf (float x) { return glibc_numerics_atanf (x); }
float atan2f (float y, float x) { return glibc_numerics_atan2f (y, x); }

/* Which variants this processor gets, for the tests: 0 plain, 1 FMA, 2 FMA4. */
int
glibc_numerics_variant (void)
{
  return (features () & HAS_FMA) ? 1 : (features () & HAS_FMA4) ? 2 : 0;
}
