/*
 * Keeps one shared engine state for the batch tests: a test or a setter changes a field of
 * g_test_engine, and the next query returns it.
 */
#include "batch_engine_state.h"

#include "shell/stubs.h"

batch_test_engine g_test_engine;

SInt16 process_get_state() { return g_test_engine.state; }
Boolean process_in_multi_batch() { return g_test_engine.multi; }
Boolean process_is_suspending() { return g_test_engine.suspending; }
Boolean process_is_resuming() { return g_test_engine.resuming; }
void process_set_resuming(UInt8 on) { g_test_engine.resuming = on; }
void process_set_suspending(UInt8 on) { g_test_engine.suspending = on; }
