// Large working buffers backed by huge pages where the system offers them: a buffer of many
// megabytes filled once (the keys of an index being built) otherwise costs a page fault for
// every 4 KB it first touches.
#pragma once

#include <cstddef>

// Asks for huge pages behind the whole 2 MB blocks inside [data, data + bytes), before they are
// first written; nothing happens where the system has none or the range holds no whole block.
void VexAdviseHugePages(const void* data, size_t bytes);
