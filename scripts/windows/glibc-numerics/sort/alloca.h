/* glibc's alloca.h */
#include <malloc.h>
#define __alloca alloca
