// The processes of the apply worker's image as the service meets them: a
// worker that a service started, as LocalSystem, or a process of that file
// that nobody but LocalSystem and Administrators could start (an
// administrator's by hand, or anyone's of a copy an earlier release left
// readable by users).
#pragma once

#include "inspect/process_list.h"

namespace ostrel {

// True when a process of the list that runs ApplyWorkerPath as LocalSystem
// was created less than a minute ago: a worker on its way to the
// transaction lock, which it tries for about a second once it has started.
// One whose age cannot be read, or whose creation lies ahead (the clock was
// set back), counts. A process of anyone else is no worker at any age.
bool IsWorkerStarting(const ProcessList& processes);

// Terminates every process of the list that runs ApplyWorkerPath but a
// starting worker, and waits a few seconds for each to end, so that a new
// worker can be copied over the image they hold. The caller keeps the
// transaction lock free meanwhile, so none of them has begun, or can begin,
// to act on the staged files. A process that cannot be ended is left to the
// copy's own failure.
void EndStaleWorkers(const ProcessList& processes);

}  // namespace ostrel
