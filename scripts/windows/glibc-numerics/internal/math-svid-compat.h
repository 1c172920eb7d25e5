/* No SVID compatibility symbols. */
#define LIBM_SVID_COMPAT 0
#define versioned_symbol(lib, local, symbol, version)
#define compat_symbol(lib, local, symbol, version)
