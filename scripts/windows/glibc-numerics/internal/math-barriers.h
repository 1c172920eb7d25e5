/* glibc's x86 barriers: keep the compiler from moving or dropping a floating-point operation. */
#ifndef GLIBC_NUMERICS_MATH_BARRIERS_H
#define GLIBC_NUMERICS_MATH_BARRIERS_H
#define math_opt_barrier(x) \
  ({ __typeof (x) __x = (x); __asm ("" : "+x" (__x)); __x; })
#define math_force_eval(x) \
  ({ __typeof (x) __x = (x); __asm __volatile__ ("" : : "x" (__x)); })
#endif
