// Included ahead of the encoding library's own sources in a second copy of it, built for the
// tests only: the processor is taken to lack every optional feature, so that the tests run the
// converters' paths for processors without SSSE3 on a machine that has it.
#pragma once

#define __builtin_cpu_supports(feature) 0
