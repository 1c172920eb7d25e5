/* What glibc's maths sources take from the library's internal math_private.h, for building them
   outside glibc: the word access macros and the few declarations they use. */
#ifndef GLIBC_NUMERICS_MATH_PRIVATE_H
#define GLIBC_NUMERICS_MATH_PRIVATE_H

#include <stdint.h>
#include <string.h>

#define attribute_hidden
#define __glibc_likely(x) __builtin_expect ((x), 1)
#define __glibc_unlikely(x) __builtin_expect ((x), 0)
#ifndef __always_inline
# define __always_inline __inline __attribute__ ((__always_inline__))
#endif
/* The alias macros expand to nothing, so a source's alias lines add no symbols and only the
   function definitions remain. */
#define weak_alias(name, alias)
#define strong_alias(name, alias)
#define hidden_def(name)
#undef libm_hidden_proto
#define libm_hidden_proto(name)
#define libm_hidden_def(name)

typedef union
{
  float value;
  uint32_t word;
} ieee_float_shape_type;

/* The low word comes first because x86-64 is little-endian: 1.0 is 0x3ff0000000000000, so msw is
   0x3ff00000 and lsw is 0. */
typedef union
{
  double value;
  struct
  {
    uint32_t lsw;
    uint32_t msw;
  } parts;
  uint64_t word;
} ieee_double_shape_type;

#define GET_FLOAT_WORD(i, d) \
  do { ieee_float_shape_type gf_u; gf_u.value = (d); (i) = gf_u.word; } while (0)
#define SET_FLOAT_WORD(d, i) \
  do { ieee_float_shape_type sf_u; sf_u.word = (i); (d) = sf_u.value; } while (0)
/* The high word goes to the first output, the reverse of its order in memory; INSERT_WORDS takes
   its words in the same order. */
#define EXTRACT_WORDS(ix0, ix1, d) \
  do { ieee_double_shape_type ew_u; ew_u.value = (d); (ix0) = ew_u.parts.msw; \
       (ix1) = ew_u.parts.lsw; } while (0)
#define EXTRACT_WORDS64(i, d) \
  do { ieee_double_shape_type gh_u; gh_u.value = (d); (i) = gh_u.word; } while (0)
#define INSERT_WORDS(d, ix0, ix1) \
  do { ieee_double_shape_type iw_u; iw_u.parts.msw = (ix0); iw_u.parts.lsw = (ix1); \
       (d) = iw_u.value; } while (0)
#define INSERT_WORDS64(d, i) \
  do { ieee_double_shape_type iw_u; iw_u.word = (i); (d) = iw_u.value; } while (0)
#define GET_HIGH_WORD(i, d) \
  do { ieee_double_shape_type gh_u; gh_u.value = (d); (i) = gh_u.parts.msw; } while (0)
#define GET_LOW_WORD(i, d) \
  do { ieee_double_shape_type gl_u; gl_u.value = (d); (i) = gl_u.parts.lsw; } while (0)
/* Reads `d` before assigning it, so `d` must be an initialised variable; the other half keeps its
   bits. Setting the high word of 1.0 to 0x40000000 gives 2.0. */
#define SET_HIGH_WORD(d, v) \
  do { ieee_double_shape_type sh_u; sh_u.value = (d); sh_u.parts.msw = (v); \
       (d) = sh_u.value; } while (0)
#define SET_LOW_WORD(d, v) \
  do { ieee_double_shape_type sl_u; sl_u.value = (d); sl_u.parts.lsw = (v); \
       (d) = sl_u.value; } while (0)

/* issignaling is a glibc extension of math.h. */
static inline int
glibc_numerics_issignalingf (float x)
{
  uint32_t i;
  memcpy (&i, &x, sizeof i);
  /* Flipping the quiet bit puts signalling NaNs above the limit, and doubling drops the sign.
     0x7f800001 becomes 0xff800002, above 0xff800000; infinity lands exactly on the limit and the
     quiet 0x7fc00000 falls to 0xff000000, so both give 0. */
  return 2 * (i ^ 0x00400000) > 2u * 0x7fc00000u;
}
static inline int
glibc_numerics_issignaling (double x)
{
  uint64_t i;
  memcpy (&i, &x, sizeof i);
  return 2 * (i ^ 0x0008000000000000ull) > 2 * 0x7ff8000000000000ull;
}
/* Floats need their own function, since converting a signalling NaN to double would make it quiet.
   The selecting operand is not evaluated, so `x` runs once. */
#define issignaling(x) \
  _Generic ((x), float: glibc_numerics_issignalingf, default: glibc_numerics_issignaling) (x)

/* Internal functions one source calls in another (renamed on the command line). */
float __atanf (float);

#include <math-barriers.h>

#endif
