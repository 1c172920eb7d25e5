/* Symbol aliases of the shared libm: the exported names are made in numerics.c. */
#define libm_alias_finite(from, to)
