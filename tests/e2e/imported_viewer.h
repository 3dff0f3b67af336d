// A content folder written by dravik-import, and the real viewer started in
// it on a virtual display, with the folder's own font loaded to read its
// overlay back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "import/import_run.h"
#include "support/overlay_reader.h"
#include "support/viewer_session.h"

struct ImportedViewer {
    OverlayReader reader;
    std::unique_ptr<ViewerSession> session;
};

// Imports `args` (the input file, then any options) into dir and starts the
// viewer there, up to its window; call with ASSERT_NO_FATAL_FAILURE.
inline void startOnImport(const std::string& args, const std::string& dir, ImportedViewer& viewer) {
    const ImportRun run = runDravikImport(args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(viewer.reader.load(dir)) << viewer.reader.error();
    viewer.session = std::make_unique<ViewerSession>(dir, ViewerSession::artifactDirForCurrentTest());
    ASSERT_TRUE(viewer.session->start()) << viewer.session->error();
    ASSERT_TRUE(viewer.session->waitForWindow(15)) << viewer.session->error();
}
