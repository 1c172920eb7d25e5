/*
 * Hashes the results of twenty maths functions, and the order in which qsort leaves records, into
 * one 64-bit number each. Each iteration draws one set of arguments that the functions share and
 * folds every result's bits into that function's slot; the sort runs afterwards. All randomness
 * comes from one static generator, reset on entry: repeated calls give the same values, but
 * adding, dropping or moving a draw changes the arguments drawn after it. That shared state also
 * rules out two calls at once.
 */
#define _GNU_SOURCE
#include "numerics_fingerprints.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
/* glibc declares these with _GNU_SOURCE; mingw's headers do not. */
void sincos(double x, double *sin, double *cos);
void sincosf(float x, float *sin, float *cos);
#endif

enum { RANDOM_ARGUMENTS = 200000 };

/* Must not be zero: the shifts and xors below would then give zero for ever. */
static uint64_t state = 0x9E3779B97F4A7C15ull;
static uint64_t next_random(void) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}
/* Uniform in [0, 1). */
static double uniform(void) { return (double)(next_random() >> 11) * (1.0 / 9007199254740992.0); }

static uint64_t fold(uint64_t hash, uint64_t bits) { return (hash ^ bits) * 0x100000001B3ull; }
static uint64_t fold_double(uint64_t hash, double x) {
    uint64_t bits;
    /* Copying the representation keeps apart values that compare equal, such as 0.0 and -0.0, and
       lets a NaN be compared by its bits. */
    memcpy(&bits, &x, sizeof bits);
    return fold(hash, bits);
}
static uint64_t fold_float(uint64_t hash, float x) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return fold(hash, bits);
}

/* The awkward arguments, tried first with every function. */
static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-310, -1e-310, 1e-30, 1e30,
                                 1e300, -1e300, 3.141592653589793, 1.5707963267948966,
                                 1e22, 0.7853981633974483, 88.72283935546875, -103.97,
                                 709.78, -745.2, INFINITY, -INFINITY, NAN};
enum { SPECIAL_COUNT = sizeof special / sizeof special[0] };

/* The i-th argument: a special one, else a random one of a range that suits the function (with
   `log_scale`, of either sign and any binary exponent from `low` to `high`). Made without the
   library under test: ldexp only scales by a power of two. */
static double argument(int i, double low, double high, int log_scale) {
    /* No random number is drawn here, so in the first 23 iterations every argument is the same
       special value (p without its sign): at i = 5 pow gets 2.0 and 2.0 * 20, that is 2^40. */
    if (i < SPECIAL_COUNT)
        return special[i];
    if (log_scale) {
        /* The cast cuts the fraction off, so -1074 and 1023 give exponents from -1074 to 1022.
           Exponent, fraction and sign are drawn in separate statements, which fixes their order:
           three draws here, against one for the linear range. */
        const int exponent = (int)low + (int)((high - low) * uniform());
        const double x = ldexp(1.0 + uniform(), exponent);
        return (next_random() & 1) ? x : -x;
    }
    return low + (high - low) * uniform();
}

typedef struct {
    int key;
    int index;
} keyed;
typedef struct {
    int key;
    int index;
    char padding[40]; /* over 32 bytes: glibc sorts such elements indirectly */
} wide_keyed;
/* Keys are 0 to 6, so the difference cannot overflow; equal keys give 0, and their order is then
   left to qsort. */
static int by_key(const void *a, const void *b) {
    return ((const keyed *)a)->key - ((const keyed *)b)->key;
}
static int by_wide_key(const void *a, const void *b) {
    return ((const wide_keyed *)a)->key - ((const wide_keyed *)b)->key;
}

/* The order qsort leaves records with many equal keys in, at sizes under and over the 1024 bytes
   glibc sorts on the stack, for small and wide elements. */
static uint64_t qsort_fingerprint(void) {
    uint64_t hash = 0xCBF29CE484222325ull;
    /* Sizes 1, 98, 195 and so on up to 1941. At 8 bytes each, 98 small records take 784 bytes and
       195 take 1560, on either side of 1024. */
    for (int n = 1; n <= 2000; n += 97) {
        keyed *small = malloc((size_t)n * sizeof *small);
        wide_keyed *wide = malloc((size_t)n * sizeof *wide);
        for (int i = 0; i < n; ++i) {
            small[i].key = wide[i].key = (int)(next_random() % 7);
            small[i].index = wide[i].index = i;
            memset(wide[i].padding, 0, sizeof wide[i].padding);
        }
        qsort(small, (size_t)n, sizeof *small, by_key);
        qsort(wide, (size_t)n, sizeof *wide, by_wide_key);
        for (int i = 0; i < n; ++i)
            hash = fold(fold(hash, (uint64_t)small[i].index), (uint64_t)wide[i].index);
        free(small);
        free(wide);
    }
    return hash;
}

void numerics_fingerprints(numerics_fingerprint out[NUMERICS_FINGERPRINT_COUNT]) {
    /* Same order as the folds below, which fill the slots by position: a new function needs its
       name and its fold at the same place, and qsort stays last. */
    static const char *const names[NUMERICS_FINGERPRINT_COUNT] = {
        "expf", "logf", "log2f", "powf", "sinf", "cosf", "sincosf", "asinf", "atanf", "atan2f",
        "exp",  "log",  "log2",  "pow",  "sin",  "cos",  "sincos",  "tan",   "atan",  "atan2",
        "qsort"};
    uint64_t hash[NUMERICS_FINGERPRINT_COUNT];
    for (int k = 0; k < NUMERICS_FINGERPRINT_COUNT; ++k)
        hash[k] = 0xCBF29CE484222325ull;
    state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < RANDOM_ARGUMENTS; ++i) {
        const double e = argument(i, -110, 110, 0);  /* exp's whole range */
        const double p = fabs(argument(i, -1074, 1023, 1));
        const double t = argument(i, -60, 60, 0);
        const double big = argument(i, -30, 900, 1); /* trigonometry far out */
        const double y = argument(i, -1000, 1000, 1), u = argument(i, -1.2, 1.2, 0);
        const double q = argument(i, -4, 4, 0);
        const double angle = (i % 4 == 0) ? big : t;
        float fs, fc;
        double ds, dc;
        int k = 0;
        hash[k] = fold_float(hash[k], expf((float)e)), ++k;
        hash[k] = fold_float(hash[k], logf((float)p)), ++k;
        hash[k] = fold_float(hash[k], log2f((float)p)), ++k;
        /* fabs keeps the base from being negative, where a fractional exponent would give only
           NaN. */
        hash[k] = fold_float(hash[k], powf((float)fabs(t), (float)q)), ++k;
        hash[k] = fold_float(hash[k], sinf((float)angle)), ++k;
        hash[k] = fold_float(hash[k], cosf((float)angle)), ++k;
        sincosf((float)angle, &fs, &fc);
        hash[k] = fold_float(fold_float(hash[k], fs), fc), ++k;
        hash[k] = fold_float(hash[k], asinf((float)u)), ++k;
        hash[k] = fold_float(hash[k], atanf((float)y)), ++k;
        hash[k] = fold_float(hash[k], atan2f((float)y, (float)t)), ++k;
        hash[k] = fold_double(hash[k], exp(e * 6.5)), ++k;
        hash[k] = fold_double(hash[k], log(p)), ++k;
        hash[k] = fold_double(hash[k], log2(p)), ++k;
        hash[k] = fold_double(hash[k], pow(fabs(t), q * 20)), ++k;
        hash[k] = fold_double(hash[k], sin(angle)), ++k;
        hash[k] = fold_double(hash[k], cos(angle)), ++k;
        sincos(angle, &ds, &dc);
        hash[k] = fold_double(fold_double(hash[k], ds), dc), ++k;
        hash[k] = fold_double(hash[k], tan(angle)), ++k;
        hash[k] = fold_double(hash[k], atan(y)), ++k;
        hash[k] = fold_double(hash[k], atan2(y, t)), ++k;
    }
    /* The loop filled slots 0 to 19; the sort's keys go on from where it left the generator. */
    hash[NUMERICS_FINGERPRINT_COUNT - 1] = qsort_fingerprint();
    for (int k = 0; k < NUMERICS_FINGERPRINT_COUNT; ++k) {
        out[k].name = names[k];
        out[k].value = hash[k];
    }
}
