#pragma once

// Lets the memory of large blocks, such as a big listing's rows and the buffers of its sort,
// go back to the system once they are freed; false if the allocator refused. Without it glibc
// raises its thresholds after the first large block is freed, and from then on keeps up to
// 64 MiB of free memory in each thread's arena, which not even malloc_trim gives back. For the
// start of the program, before large blocks come.
bool ReturnFreedLargeBlocks();
