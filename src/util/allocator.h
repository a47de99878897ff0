// The allocator's settings, in one place with their measured reasons: how glibc's malloc keeps
// and gives back memory across the service's requests. docs/shared-reads.md has the figures.
#pragma once

namespace tr {

// Applies the service's malloc settings; called once at the start of main, before any thread.
void TuneAllocator();

// Gives what the allocator's bins hold beyond the settings back to the system; the server calls
// it on a worker a few seconds after the last large request.
void GiveBackFreedMemory();

}  // namespace tr
