#pragma once
// Fresh memory made ready in one step.

#include <cstddef>

namespace rtl {

/// Asks the system to back the whole pages inside [p, p + bytes) at once, as if each had been
/// written, before the caller fills them. A large block (a statement's text, a million
/// transactions) otherwise meets every page for the first time one by one, and on a virtual
/// machine that costs more than the work done on the page. The large pages (2 MiB) that lie
/// wholly inside the block are asked for as such, where the system offers them on request: that
/// makes a block of many megabytes ready several times faster. Blocks under a few pages, and
/// systems that do not know the request, are left to the ordinary way; the contents never
/// change.
void PrepareFreshMemory(void* p, size_t bytes);

}  // namespace rtl
