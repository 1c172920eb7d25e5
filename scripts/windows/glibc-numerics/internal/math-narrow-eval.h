/* x86-64 evaluates float and double in their own precision. */
#define math_narrow_eval(x) (x)
