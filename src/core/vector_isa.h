// Which vector instructions the fast loops may use: AVX2 where the processor
// has it, unless the program has asked for the SSE2 paths, which is how
// dravik-bench --sse2 measures them on a machine with AVX2 (the x86-64
// baseline that distributions build for stops at SSE2). Ask before the
// loops' objects are made: a SkinDeformer picks its kernel when it is made.
#pragma once

// True when a loop may take its AVX2 form: the processor has AVX2 and the
// SSE2 paths were not asked for.
bool avx2Allowed();
// From now on (true) the fast loops take their SSE2 forms only; false gives
// AVX2 back where the processor has it.
void keepToSse2(bool sse2Only);
