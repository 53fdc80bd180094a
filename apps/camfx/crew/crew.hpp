// The effects' worker crew: one pass over the rows (or columns) of a frame split into up to
// four parts, run at once on up to three worker threads and the calling thread, which waits
// until every part is done. One pass at a time, always started by the same thread.
#pragma once

#include <memory>

namespace camfx {

// A pass: its part (0 to parts - 1) of the work, `user` being the crew's user pointer.
using Crew_Job = void (*)(void* user, int part, int parts);

struct Crew;
struct Crew_Free {
    void operator()(Crew* c) const;
};
using Crew_Ptr = std::unique_ptr<Crew, Crew_Free>;

// Parts of every pass for this many processors: half of them, at least 1 and at most 4,
// and 1 (no worker thread) below 4 processors.
int crew_parts(int processors);
// The processors this process may run on (its affinity mask); 0 when that can't be read.
int crew_processors();

// A crew for `processors` (crew_processors() for the real machine) handing `user` to each
// pass. Its parts - 1 worker threads start here and wait for passes.
Crew_Ptr crew_make(int processors, void* user);
int crew_count(const Crew& c);
// Worker threads running: parts - 1 until the crew is freed.
int crew_threads(const Crew& c);
// Runs one pass on every part and returns when all are done.
void crew_run(Crew& c, Crew_Job job);

// Part `part` of `parts` of `n` indexes: [first, end).
struct Span {
    int first, end;
};
inline Span crew_share(int n, int part, int parts) {
    return {int(long(n) * part / parts), int(long(n) * (part + 1) / parts)};
}

}  // namespace camfx
