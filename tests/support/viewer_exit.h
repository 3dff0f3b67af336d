// The way almost every end-to-end test ends its viewer: the window closed as
// a window manager closes it, and the viewer leaving its loop the ordinary
// way, through its own exit with status 0.
#pragma once

#include <gtest/gtest.h>

#include "support/viewer_session.h"

inline void expectClosesNormally(ViewerSession& session, double timeoutSeconds = 10) {
    ASSERT_TRUE(session.closeWindow()) << session.error();
    ExitStatus status;
    ASSERT_TRUE(session.waitForExit(timeoutSeconds, status)) << session.error() << "\nstdout:\n"
                                                             << session.stdoutText();
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 0);
}
