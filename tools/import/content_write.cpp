/*
 * Writes a finished conversion as a content folder, so that the destination receives either the
 * complete result or none of it. The files are first gathered in a temporary folder beside the
 * destination, which is then renamed into place. An earlier import is moved aside just before that
 * and put back if the rename fails. The report file doubles as the mark by which a later run
 * recognises a folder it may replace.
 */
#include "import/content_write.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/xml_markup.h"
#include "offline/byte_writer.h"
#include "offline/content_xml.h"
#include "offline/font_bake.h"
#include "offline/png_writer.h"

namespace fs = std::filesystem;

const char* const kImportSkeletonFile = "character.skel";
const char* const kImportSkinFile = "skin.png";
const char* const kImportRepertoireFile = "character.rep.xml";
const char* const kImportActorFile = "dravik.xml";
// checkDestination looks for this name: after a change, folders written under the old name are no
// longer taken for earlier imports.
const char* const kImportReportFile = "import.txt";

std::string importRepertoireXml(const Conversion& conversion) {
    // The viewer's actions first, then every clip under its own name.
    std::vector<RepertoireEntry> entries;
    // A clip chosen for an action is listed again below under its own name: two actions and five
    // clips give seven entries. choice.clip is an index into conversion.clips and must lie within
    // it.
    for (const ActionChoice& choice : conversion.actions)
        entries.push_back({conversion.clips[static_cast<size_t>(choice.clip)].fileName, choice.style, choice.action});
    for (const ConvertedClip& clip : conversion.clips) entries.push_back({clip.fileName, "", clip.name});
    return repertoireXml(entries);
}

std::string importActorXml() { return actorXml({kImportSkeletonFile, kImportRepertoireFile, kImportSkinFile}); }

bool checkDestination(const std::string& outDir, std::string& reason) {
    // "link/" names the link itself, as "link" does: with the slash the
    // status would be that of the folder the link points to.
    std::string named = outDir;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    std::error_code ec;
    // Looks at the name itself without following a link, so a link to a folder is refused as not
    // being a folder.
    const fs::file_status status = fs::symlink_status(named, ec);
    if (ec || !fs::exists(status)) return true;
    if (!fs::is_directory(status)) {
        reason = outDir + " exists and is not a folder";
        return false;
    }
    // The report alone is enough, whatever else the folder holds, and all of it goes when the
    // folder is replaced.
    if (fs::exists(fs::path(outDir) / kImportReportFile, ec)) return true;
    if (fs::is_empty(outDir, ec) && !ec) return true;
    reason = outDir + " holds files and is not an earlier import (no " + kImportReportFile + "); not replaced";
    return false;
}

bool writeContentFolder(const std::string& outDir, const Conversion& conversion, const std::string& report,
                        std::string& reason) {
    if (!checkDestination(outDir, reason)) return false;
    // The viewer reads no XML file larger than this: a folder it would not
    // run is not written.
    const std::string repertoire = importRepertoireXml(conversion);
    // Checked before anything is created, so a refusal leaves no trace on disk.
    if (repertoire.size() > kMaxXmlFileBytes) {
        reason = "the repertoire would be " + std::to_string(repertoire.size()) + " bytes, more than the viewer reads (" +
                 std::to_string(kMaxXmlFileBytes) + "): clip names too long or too many";
        return false;
    }
    fs::path target(outDir);
    if (target.filename().empty()) target = target.parent_path();  // "out/" names "out"
    // A bare name such as "out" has no parent path; the current folder takes its place.
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Both working folders lie beside the target, so the renames do not have to cross file
    // systems. The process id keeps two runs apart: "models/hero" from process 42 is built in
    // "models/.hero.import-42-new".
    const std::string stem = "." + target.filename().string() + ".import-" + std::to_string(getpid());
    const fs::path temp = parent / (stem + "-new");
    const fs::path old = parent / (stem + "-old");
    std::error_code ec;
    // Clears a leftover of the same name, because create_directories returns false for a folder
    // that already exists.
    fs::remove_all(temp, ec);
    if (!fs::create_directories(temp, ec) || ec) {
        reason = "cannot create " + temp.string() + ": " + ec.message();
        return false;
    }
    // For failures once the temporary folder exists: removes it with what was written so far, then
    // passes the reason on.
    auto fail = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        reason = why;
        return false;
    };
    auto path = [&](const std::string& name) { return (temp / name).string(); };
    if (!writeSkel(path(kImportSkeletonFile), conversion.skin.skel)) return fail("cannot write the skeleton file");
    if (!writePng(path(kImportSkinFile), conversion.skin.texture)) return fail("cannot write the skin texture");
    for (const ConvertedClip& clip : conversion.clips)
        if (!writeAnim(path(clip.fileName), clip.anim)) return fail("cannot write " + clip.fileName);
    if (!writeFileBytes(path(kImportRepertoireFile), repertoire))
        return fail("cannot write the repertoire");
    if (!writeFileBytes(path(kImportActorFile), importActorXml())) return fail("cannot write the actor file");
    if (!bakeFont(temp.string())) return fail("cannot bake the overlay font");
    if (!writeFileBytes(path(kImportReportFile), report)) return fail("cannot write the report");

    // Into place: an earlier import is moved aside first and removed last.
    const bool replacing = fs::exists(target, ec);
    if (replacing) {
        // The way must be clear, since a folder cannot be renamed onto one that holds files.
        fs::remove_all(old, ec);
        fs::rename(target, old, ec);
        if (ec) return fail("cannot move the earlier " + target.string() + " aside: " + ec.message());
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        // Tries to put the earlier import back under its name. Its own error is dropped, so that
        // the reason names the rename that failed first.
        if (replacing) fs::rename(old, target, ignored);
        return fail("cannot rename the new folder to " + target.string() + ": " + ec.message());
    }
    // The new folder is already in place, so failing to delete the old one does not make the
    // import fail.
    if (replacing) fs::remove_all(old, ec);
    return true;
}
