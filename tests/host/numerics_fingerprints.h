/* Fingerprints of the C library's maths functions and of its qsort: each function evaluated on a
   fixed set of arguments (random ones from a fixed seed, and the awkward ones: zeros, infinities,
   NaN, subnormals, huge trigonometric arguments), the bits of every result folded into one number.
   Two C libraries that compute alike give the same fingerprints. Compiled as C, without builtins,
   so that each call reaches the library. */
#ifndef KOVREL_NUMERICS_FINGERPRINTS_H
#define KOVREL_NUMERICS_FINGERPRINTS_H

#ifdef __cplusplus
extern "C" {
#endif

enum { NUMERICS_FINGERPRINT_COUNT = 21 };

typedef struct {
    const char *name;
    unsigned long long value;
} numerics_fingerprint;

/* Fills `out` with the fingerprint of each function, and of qsort last. */
void numerics_fingerprints(numerics_fingerprint out[NUMERICS_FINGERPRINT_COUNT]);

#ifdef __cplusplus
}
#endif

#endif
