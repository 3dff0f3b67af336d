// The fixed OpenGL state and the two-pass frame. Need a current context only.
#pragma once

class Application;

// Sets the OpenGL defaults the rest of the system assumes.
void initGl();

// Clears, draws app's 3D pass under the 45° perspective and its overlay under
// the 1024 by 768 pixel projection (origin top-left, y down), then flushes.
// Presenting the frame is the caller's (the shell swaps buffers).
void renderPasses(Application& app);
