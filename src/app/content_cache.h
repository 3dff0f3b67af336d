// Opening a file the importer reads: `dravik FILE` imports it once into a
// cache folder named by the SHA-256 of the file's bytes, then runs the viewer
// there. A later run on the same bytes (under any name) finds the folder and
// imports nothing. The importer is its own program (dravik-import): the
// viewer only reads, and what the importer refuses it says in its own line.
#pragma once

#include <string>

// The cache's folder: $XDG_CACHE_HOME/dravik when that is an absolute path,
// else $HOME/.cache/dravik; empty when neither is usable. The arguments are
// the two variables' values, null when unset.
std::string contentCacheRoot(const char* xdgCacheHome, const char* home);

// The importer program beside the viewer at viewerPath: "dravik-import" in
// the same folder (installed), else "tools/import/dravik-import" under it
// (the build tree). Empty when neither is an executable file.
std::string importerBeside(const std::string& viewerPath);

struct CachedContent {
    enum class Outcome {
        Reused,    // an earlier import of the same bytes is there
        Imported,  // the importer wrote the folder just now
        Refused,   // the importer refused the file; it said why on stderr
        Failed,    // anything else; error says what
    };
    Outcome outcome = Outcome::Failed;
    // Reused or Imported: the content folder to run in.
    std::string folder;
    std::string error;
};

// Finds or makes the content folder of file under cacheRoot (created when
// missing), running importer as `importer FILE -o FOLDER` with its standard
// output sent to standard error, so the viewer's own output stays as it is.
CachedContent openThroughCache(const std::string& file, const std::string& importer, const std::string& cacheRoot);
