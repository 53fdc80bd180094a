// The toolkit sample (sample.cpp), callable in a test's own process: the same program run
// on the test's backend, renderer and text engine, so that the test can count its work.
#pragma once

#include "veska/run/app.hpp"

// Runs the sample as its command line says, on `hooks` (empty: the system's own); the
// exit status.
int toolkit_sample(int argc, char** argv, const veska::Run_Hooks& hooks);
