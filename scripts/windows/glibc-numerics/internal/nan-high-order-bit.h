/* x86: a signalling NaN has the high bit of its mantissa clear. */
#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0
