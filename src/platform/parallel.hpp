// Independent jobs spread over a few threads: how many a reading may take beside the
// thread that asked, and running an indexed job on them, each index exactly once.
#pragma once

#include <cstddef>
#include <functional>

namespace trovane::platform {

// Threads a reading may start beside the one that asked: one fewer than the cores, at
// least one and at most four, so that a shared machine keeps cores for others; none
// when the process may run on one core only, where a thread would only take turns with
// the one that asked (and allocate from a heap of its own).
std::size_t helper_threads();

// Runs job(i) for every i in [0, count) on the calling thread and up to `helpers`
// threads started for it, which take the next index as they become free; returns once
// every job has run. When no thread can be started the calling thread runs them all.
// The first exception a job throws is thrown here after every thread has stopped (the
// jobs not yet started are then not run).
void for_each_index(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& job);

}  // namespace trovane::platform
