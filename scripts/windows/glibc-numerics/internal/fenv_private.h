/* glibc saves the rounding mode, sets round-to-nearest and restores it around some functions. The
   program never leaves round-to-nearest (the Windows default), so there is nothing to save. */
#define SET_RESTORE_ROUND(mode)
#define SET_RESTORE_ROUND_NOEX(mode)
#define SET_RESTORE_ROUND_53BIT(mode)
