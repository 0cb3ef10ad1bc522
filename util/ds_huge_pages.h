#pragma once

#include <cstddef>

// Asks the kernel to back a large block (allocated, not yet written) with
// huge pages where it can: a block of tens of megabytes is then faulted in
// a few hundred steps instead of tens of thousands. Blocks under a few
// megabytes are left alone; the advice never changes the contents.
void ds_advise_huge_pages(void *block, size_t length);
