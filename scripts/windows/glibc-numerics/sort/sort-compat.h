/* What glibc's msort.c and qsort.c take from inside glibc, for building them outside it. Included
   before each of them. */
#include <errno.h>
#include <stddef.h>
#include <string.h>

typedef int (*__compar_fn_t) (const void *, const void *);
typedef int (*__compar_d_fn_t) (const void *, const void *, void *);

#define libc_hidden_def(name)
#define weak_alias(name, alias)
#define __set_errno(e) (errno = (e))

/* The merge sort takes at most a quarter of the physical memory for its buffer (sysconf.c). */
#define _SC_PHYS_PAGES 1
#define _SC_PAGESIZE 2
long glibc_numerics_sysconf (int name);
#define __sysconf glibc_numerics_sysconf

static inline void *
glibc_numerics_mempcpy (void *to, const void *from, size_t n)
{
  return (char *) memcpy (to, from, n) + n;
}
#define __mempcpy glibc_numerics_mempcpy

void _quicksort (void *const pbase, size_t total_elems, size_t size, __compar_d_fn_t cmp,
                 void *arg);
