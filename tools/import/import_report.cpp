/*
 * Turns the results of an import into text: a full report, a list of warnings and a one-line
 * summary. The full report is built by appending lines to one shared ReportText, in the order
 * space, bones, skin, clips, then warnings and timings. Warnings and summary judge a clip by the
 * same two thresholds, both scaled by the converted skeleton's height, so a change to one test
 * must be matched in the other. Nothing here changes the character or the conversion, and nothing
 * is written to disk; the callers get strings back.
 */
#include "import/import_report.h"

#include <cstdio>

namespace {

// The buffer holds 64 bytes and snprintf cuts off what does not fit. The %g formats used here stay
// far below that, since they switch to an exponent for large values.
std::string number(double v, const char* format = "%.6g") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// A dropped channel that moves nothing further than this fraction of the
// height (float noise in a track meant to be constant) is reported, not warned.
constexpr double kNegligible = 1e-6;
// A clip whose skin is further than this fraction of the height from the
// source gets a warning of its own.
constexpr double kStrays = 1e-4;

// Seventeen significant digits are enough for a double to be read back to the same value, which
// the lines meant for programs need; six digits would lose part of it.
std::string exact(double v) { return number(v, "%.17g"); }

// Gives the error in converted units and as a share of the height: 0.009 at height 1.8 becomes
// "0.009 (0.005 of the height)". A height of zero or less prints a share of 0 instead of dividing
// by it.
std::string errorText(double error, double height) {
    return number(error) + " (" + number(height > 0 ? error / height : 0) + " of the height)";
}

}  // namespace

// Keeps the order front end, conversion, then clip by clip, with a clip's skin warning ahead of
// its dropped channels. At height 2 the skin must stray more than 0.0002 and a dropped channel
// more than 0.000002 to be mentioned.
std::vector<std::string> allWarnings(const ImportCharacter& character, const Conversion& conversion) {
    std::vector<std::string> out = character.warnings;
    out.insert(out.end(), conversion.warnings.begin(), conversion.warnings.end());
    const double h = conversion.skeleton.height;
    for (const ConvertedClip& clip : conversion.clips) {
        // Whatever the cause (dropped channels, joints outside the hips' tree
        // that cannot follow the root), a skin that strays is said once more.
        if (clip.skinError > kStrays * h)
            out.push_back("clip '" + clip.name + "': the " +
                          (conversion.skin.mannequin ? "joints lie up to " : "skin lies up to ") +
                          errorText(clip.skinError, h) + " from where the source puts " +
                          (conversion.skin.mannequin ? "them" : "it"));
        for (const DroppedChannel& d : clip.dropped) {
            if (d.constant) continue;
            // A negative error marks a channel whose effect could not be measured. It has to be
            // tested before the threshold, which it would never exceed, or the loss would go
            // unmentioned.
            if (d.error < 0)
                out.push_back("clip '" + clip.name + "': dropped " + d.what +
                              " (no morph targets of its mesh were read; their displacement is not measured)");
            else if (d.error > kNegligible * h)
                out.push_back("clip '" + clip.name + "': dropped " + d.what + ", largest error " +
                              errorText(d.error, h));
        }
    }
    return out;
}

// Counts the clips that miss the source and remembers the one with the largest skin error. At
// height 2, skin errors of 0, 0.001 and 0.01 with nothing dropped give "2 of 3 clips", and the
// last is named as straying up to 0.005 of the height.
std::string strayingSummary(const Conversion& conversion) {
    const double h = conversion.skeleton.height;
    size_t straying = 0;
    const ConvertedClip* worst = nullptr;
    std::string worstDrop;
    for (const ConvertedClip& clip : conversion.clips) {
        std::string drop;
        // Only the first channel that matters is kept, as one example for the single line; the
        // report lists them all.
        for (const DroppedChannel& d : clip.dropped)
            if (!d.constant && (d.error < 0 || d.error > kNegligible * h) && drop.empty()) drop = d.what;
        if (clip.skinError <= kStrays * h && drop.empty()) continue;
        ++straying;
        // The first straying clip is taken even when its skin error is 0, as a clip may count only
        // for a dropped channel. The strict comparison lets the earlier clip win a tie, and
        // worstDrop changes along with worst so that both describe the same clip.
        if (!worst || clip.skinError > worst->skinError) {
            worst = &clip;
            worstDrop = drop;
        }
    }
    if (!worst) return "";
    std::string line = std::to_string(straying) + " of " + std::to_string(conversion.clips.size()) +
                       (conversion.clips.size() == 1 ? " clip" : " clips") + " cannot play as the source does; clip '" +
                       worst->name + "' strays up to " + number(h > 0 ? worst->skinError / h : 0) + " of the height";
    if (!worstDrop.empty()) line += " (dropped " + worstDrop + ")";
    return line + "; see import.txt";
}

namespace {

// The report's text, a line at a time.
struct ReportText {
    std::string text;
    void line(const std::string& s) { text += s + "\n"; }
};

// Height, scale, axes and the one transform into our space.
void reportSpace(const ConvertedSkeleton& sk, const ConversionOptions& options, ReportText& r) {
    // The height printed after the arrow is the converted one, which the errors further down are
    // measured against.
    r.line("height: " + number(sk.sourceHeight) + " source units in the bind pose -> " + number(sk.height) +
           (options.height > 0 ? " (--height " + number(options.height) + ")" : " (source units kept)"));
    if (!sk.sizeHow.empty()) r.line("size: " + sk.sizeHow);
    r.line("scale: " + number(sk.scale));
    r.line("axis change (source -> +Y up, +Z front): [" + number(sk.axis[0]) + " " + number(sk.axis[1]) + " " +
           number(sk.axis[2]) + "; " + number(sk.axis[4]) + " " + number(sk.axis[5]) + " " + number(sk.axis[6]) +
           "; " + number(sk.axis[8]) + " " + number(sk.axis[9]) + " " + number(sk.axis[10]) + "]");
    r.line("offset: " + number(sk.offset[0]) + " " + number(sk.offset[1]) + " " + number(sk.offset[2]) +
           " (hips above the origin; on y = 0: " + sk.floorHow + ")");
    // ours = offset + scale * axis * source world
    std::string t = "transform: scale " + exact(sk.scale) + " axis";
    // The axis matrix is stored four values to a row, so row 1 starts at index 4; only its 3 by 3
    // part is written, row by row.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) t += " " + exact(sk.axis[4 * row + col]);
    t += " offset " + exact(sk.offset[0]) + " " + exact(sk.offset[1]) + " " + exact(sk.offset[2]);
    r.line(t);
}

// Expects pelvisBone and motionBone to be valid indices into the bones, as neither is checked
// here.
void reportBones(const ConvertedSkeleton& sk, ReportText& r) {
    r.line("bones: " + std::to_string(sk.bones.size()) + " (bone 0 \"root\" added at the origin)");
    r.line("pelvis: '" + sk.bones[static_cast<size_t>(sk.pelvisBone)].sourceName + "' (" + sk.pelvisHow + ")");
    const ConvertedBone& motion = sk.bones[static_cast<size_t>(sk.motionBone)];
    r.line("root motion: " + motion.name + " <- " +
           (motion.sourceName.empty() ? std::string("(unnamed)") : "'" + motion.sourceName + "'") + " (" +
           sk.motionHow + ")");
    for (size_t b = 0; b < sk.bones.size(); ++b) {
        const ConvertedBone& bone = sk.bones[b];
        r.line("  " + std::to_string(b) + " " + bone.name + " <- " +
               (bone.source < 0 ? std::string("(added)") : "'" + bone.sourceName + "'") + ", parent " +
               std::to_string(bone.parent));
    }
}

void reportSkin(const ConvertedSkin& skin, ReportText& r) {
    // A mannequin has no source weights to tell of, so the influence, weight and unweighted lines
    // appear only for a skin that was read. The texture and atlas lines follow in both cases.
    if (skin.mannequin) {
        r.line("skin: generated mannequin, " + std::to_string(skin.skel.vertices.size()) + " vertices, " +
               std::to_string(skin.skel.triangles.size()) + " triangles, each solid bound to one bone");
    } else {
        r.line("skin: " + std::to_string(skin.skel.vertices.size()) + " vertices, " +
               std::to_string(skin.skel.triangles.size()) + " triangles, " + std::to_string(skin.skel.normals.size()) +
               " normals, " + std::to_string(skin.skel.texCoords.size()) + " texture coordinates");
        r.line("influences: " + std::to_string(skin.influences) + " kept (every non-zero one), at most " +
               std::to_string(skin.maxInfluences) + " per vertex");
        r.line("weights: " + std::to_string(skin.weightsNormalised) + " vertices normalised to sum 1 (sums from " +
               number(skin.minWeightSum) + " to " + number(skin.maxWeightSum) + ")");
        r.line("unweighted: " + std::to_string(skin.unweighted) + " vertices bound to their home joint");
    }
    r.line("texture: " + std::to_string(skin.texture.width) + "x" + std::to_string(skin.texture.height));
    for (const std::string& a : skin.atlasLines) r.line("  " + a);
}

void reportClips(const Conversion& conv, const ConversionOptions& options, ReportText& r) {
    const double h = conv.skeleton.height;
    r.line("tolerance: " + number(options.tolerance) + " of the height (" + number(options.tolerance * h) + ")");
    for (const ConvertedClip& clip : conv.clips) {
        r.line("clip '" + clip.name + "' -> " + clip.fileName + ": " + number(clip.duration) + " s, " +
               std::to_string(clip.sourceKeys) + " source keys, " + std::to_string(clip.keyTimes) + " key times");
        r.line("  sampling: " + clip.sampling + (clip.resampled ? " (resampled)" : ""));
        r.line("  pose error (kept channels): " + errorText(clip.poseError, h));
        r.line("  skin error (every channel): " + errorText(clip.skinError, h));
        // Unlike the warnings, this lists every dropped channel, constant and negligible ones too.
        // Constant is tested first, so such a channel's error is not looked at.
        for (const DroppedChannel& d : clip.dropped)
            r.line("  dropped: " + d.what +
                   (d.constant    ? std::string(", constant at the bind value: no error")
                    : d.error < 0 ? std::string(", not measurable")
                                  : ", largest error " + errorText(d.error, h)));
        // Only components 0 and 2 of the rebase offset are written, in full precision. The name
        // comes last, so a name with spaces can be read as the rest of the line.
        r.line("clip: " + clip.fileName + " rebase " + exact(clip.rebaseOffset[0]) + " " +
               exact(clip.rebaseOffset[2]) + " name " + clip.name);
    }
    r.line("");
    // Each action's clip must be a valid index into conv.clips.
    for (const ActionChoice& a : conv.actions)
        r.line("action: " + a.action + (a.style.empty() ? "" : " (" + a.style + ")") + " = '" +
               conv.clips[static_cast<size_t>(a.clip)].name + "' (" + a.how + ")");
    r.line("every clip is also an action under its own name");
}

}  // namespace

std::string importReport(const std::string& input, const std::string& formatLabel, const ImportCharacter& c,
                         const ConversionOptions& options, const Conversion& conv,
                         const std::vector<ImportTiming>& timings) {
    ReportText r;
    r.line("dravik-import report");
    r.line("input: " + input);
    r.line("format: " + formatLabel);
    r.line("read: " + std::to_string(c.joints.size()) + " joints, " + std::to_string(c.vertices.size()) +
           " vertices, " + std::to_string(c.triangles.size()) + " triangles, " + std::to_string(c.materials.size()) +
           " materials, " + std::to_string(c.images.size()) + " images, " + std::to_string(c.clips.size()) + " clips");
    for (const std::string& n : c.notes) r.line("note: " + n);
    for (const std::string& n : conv.notes) r.line("note: " + n);
    r.line("");
    reportSpace(conv.skeleton, options, r);
    r.line("");
    reportBones(conv.skeleton, r);
    r.line("");
    reportSkin(conv.skin, r);
    r.line("");
    reportClips(conv, options, r);

    // Gathered once, so the count printed first matches the lines that follow it.
    const std::vector<std::string> warnings = allWarnings(c, conv);
    r.line("");
    r.line("warnings: " + std::to_string(warnings.size()));
    for (const std::string& w : warnings) r.line("warning: " + w);
    // Without timings the whole section is left out, its blank line included. Seconds are printed
    // as milliseconds: 0.0123 becomes "12.3 ms".
    if (!timings.empty()) {
        r.line("");
        for (const ImportTiming& t : timings) r.line("time: " + t.step + " " + number(t.seconds * 1000, "%.1f") + " ms");
    }
    return r.text;
}
