#pragma once

// Hands back to the system the memory that the calling thread's allocator
// keeps free: called once a large piece of work has ended (an import
// landed, a worker thread gone idle), so that the program's resident memory
// falls with it. Nothing happens where the allocator keeps no such memory.
void ds_release_free_memory();
