/* These raise the underflow flag for tiny results; the value returned does not depend on them. */
#define math_check_force_underflow(x) ((void) 0)
#define math_check_force_underflow_nonneg(x) ((void) 0)
#define math_check_force_underflow_complex(x) ((void) 0)
