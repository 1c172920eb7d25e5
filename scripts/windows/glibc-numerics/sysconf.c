/* The two sysconf questions glibc's merge sort asks: the page size and the physical memory. */
#include <windows.h>

long
glibc_numerics_sysconf (int name)
{
  SYSTEM_INFO system;
  GetSystemInfo (&system);
  if (name == 2) /* _SC_PAGESIZE */
    return (long) system.dwPageSize;
  MEMORYSTATUSEX memory;
  memory.dwLength = sizeof memory;
  if (!GlobalMemoryStatusEx (&memory))
    return -1;
  unsigned long long pages = memory.ullTotalPhys / system.dwPageSize;
  return pages > 0x7fffffffull ? 0x7fffffffL : (long) pages;
}
