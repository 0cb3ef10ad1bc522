#pragma once

#include <functional>

// Hand-over of work to the main thread. The application binds a hook that
// posts a closure to its event loop; until one is bound (in tests, and
// before the application starts its loop) closures wait in a list that the
// main thread runs with ds_main_queue_drain().

using DSMainQueueHook = std::function<void(std::function<void()> closure)>;

// Binds the hook (null unbinds it) and records the calling thread as the
// main thread. Closures already waiting are handed to the new hook in order.
void ds_main_queue_set_hook(DSMainQueueHook hook);

// Runs the closure on the main thread later, never at once, from any
// thread.
void ds_main_queue_async(std::function<void()> closure);

// Main thread, with no hook bound: runs the waiting closures in the order
// they were posted, and those they post in turn, until none waits. Answers
// how many ran.
size_t ds_main_queue_drain();

// Main thread, with no hook bound: drains, waiting for more closures, until
// done() holds or the timeout passes. Answers done().
bool ds_main_queue_run_until(const std::function<bool()> &done, double timeoutSeconds);

// The thread that loaded the program, or the one that last bound a hook.
bool ds_is_main_thread();
