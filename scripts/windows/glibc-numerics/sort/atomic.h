/* The one atomic operation msort.c uses. */
#define atomic_write_barrier() __atomic_thread_fence (__ATOMIC_RELEASE)
