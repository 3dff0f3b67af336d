// The units and axes of an assimp scene, reported and never applied: the FBX
// unit scale and axis settings from the scene's metadata, the COLLADA <unit>
// and <up_axis>, which assimp puts on the scene root and which are taken
// back out of it here; and the up axis the user forces over them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "import/assimp_scene_reader.h"
#include "import/character_pose.h"
#include "offline/transformd.h"

namespace assimp_scene {

namespace {

// The scene metadata entry named key that has data, or null.
const aiMetadataEntry* metadataEntry(const aiMetadata* meta, const char* key) {
    if (!meta) return nullptr;
    for (unsigned i = 0; i < meta->mNumProperties; ++i)
        if (std::strcmp(meta->mKeys[i].C_Str(), key) == 0) return meta->mValues[i].mData ? &meta->mValues[i] : nullptr;
    return nullptr;
}

// The number of the metadata entry named key, as out's type takes it: an
// integer from a 32- or 64-bit integer or a flag, a real from a float, a
// double or a 32-bit integer. False when there is none of those.
template <typename Number>
bool metadataNumber(const aiMetadata* meta, const char* key, Number& out) {
    const aiMetadataEntry* found = metadataEntry(meta, key);
    if (!found) return false;
    const void* data = found->mData;
    constexpr bool integer = std::is_integral<Number>::value;
    switch (found->mType) {
        case AI_INT32:
            out = static_cast<Number>(*static_cast<const int32_t*>(data));
            return true;
        case AI_UINT64:
            if (integer) out = static_cast<Number>(*static_cast<const uint64_t*>(data));
            return integer;
        case AI_BOOL:
            if (integer) out = *static_cast<const bool*>(data) ? 1 : 0;
            return integer;
        case AI_FLOAT:
            if (!integer) out = static_cast<Number>(*static_cast<const float*>(data));
            return !integer;
        case AI_DOUBLE:
            if (!integer) out = static_cast<Number>(*static_cast<const double*>(data));
            return !integer;
        default:
            return false;
    }
}

// A number read as a float, as the file wrote it (0.01, not 0.0099999998).
double asWritten(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return std::strtod(text, nullptr);
}

ImportVec3 cross(const ImportVec3& a, const ImportVec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The rotation that takes up to +Y and front to +Z (rows: right, up, front).
ImportMatrix axisChange(const ImportVec3& up, const ImportVec3& front) {
    const ImportVec3 right = cross(up, front);
    return {right[0], right[1], right[2], 0, up[0], up[1], up[2], 0, front[0], front[1], front[2], 0, 0, 0, 0, 1};
}

std::string axisName(const ImportVec3& v) {
    for (int i = 0; i < 3; ++i)
        if (v[i] != 0) return std::string(v[i] > 0 ? "+" : "-") + static_cast<char>('X' + i);
    return "?";
}

const ImportVec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

ImportVec3 signedAxis(int axis, int sign) {
    ImportVec3 v = kAxes[axis];
    if (sign < 0)
        for (double& c : v) c = -c;
    return v;
}

}  // namespace

void AssimpSceneReader::readUnitsAndAxes() {
    if (out_.format == "FBX")
        readFbxUnitsAndAxes();
    else
        readColladaUnitsAndAxes();
}

void AssimpSceneReader::readFbxUnitsAndAxes() {
    const aiMetadata* meta = scene_.mMetaData;
    double unitScale = 0;
    if (metadataNumber(meta, "UnitScaleFactor", unitScale) && std::isfinite(unitScale) && unitScale > 0) {
        // FBX counts its unit in centimetres.
        out_.metresPerUnit = asWritten(unitScale) / 100.0;
        char line[160];
        std::snprintf(line, sizeof line, "FBX unit scale %g: one unit is %g m", unitScale, out_.metresPerUnit);
        out_.notes.push_back(line);
    } else {
        out_.notes.push_back("FBX file gives no unit scale");
    }
    int up = -1, upSign = 1, front = -1, frontSign = 1, coord = -1, coordSign = 1;
    const bool hasAxes = metadataNumber(meta, "UpAxis", up) && metadataNumber(meta, "UpAxisSign", upSign) &&
                         metadataNumber(meta, "FrontAxis", front) && metadataNumber(meta, "FrontAxisSign", frontSign);
    const bool hasCoord = metadataNumber(meta, "CoordAxis", coord) && metadataNumber(meta, "CoordAxisSign", coordSign);
    if (!hasAxes) {
        out_.notes.push_back("FBX file gives no axes: read as +Y up, +Z front");
    } else if (up < 0 || up > 2 || front < 0 || front > 2 || up == front || upSign == 0 || frontSign == 0) {
        out_.warnings.push_back("FBX axis settings make no axis system (up " + std::to_string(up) + ", front " +
                                std::to_string(front) + "): read as +Y up, +Z front");
    } else {
        const ImportVec3 upVector = signedAxis(up, upSign);
        const ImportVec3 frontVector = signedAxis(front, frontSign);
        out_.sourceToYUp = axisChange(upVector, frontVector);
        out_.notes.push_back("FBX axes: up " + axisName(upVector) + ", front " + axisName(frontVector) +
                             " (the way the character faces)");
        if (hasCoord && coord >= 0 && coord <= 2 && coordSign != 0) {
            const ImportVec3 right = signedAxis(coord, coordSign);
            const ImportVec3 expected = cross(upVector, frontVector);
            if (right == ImportVec3{-expected[0], -expected[1], -expected[2]})
                out_.warnings.push_back("FBX axis settings are left-handed (" + axisName(right) +
                                        " across); the data is read as right-handed");
        }
    }
}

void AssimpSceneReader::readColladaUnitsAndAxes() {
    // assimp puts the COLLADA <unit> and <up_axis> on the scene root as
    // scale · turn; the root node of a COLLADA scene has no transform of
    // its own. Take them back out so they are reported, not applied twice.
    const ImportMatrix root = assimpMatrix(scene_.mRootNode->mTransformation);
    ImportTransform t = decompose(root);
    const double error = decompositionError(root, t);
    const double s = t.scale[0];
    const bool uniform =
        std::fabs(t.scale[1] - s) <= 1e-6 * std::fabs(s) && std::fabs(t.scale[2] - s) <= 1e-6 * std::fabs(s);
    const bool still = std::fabs(t.translation[0]) + std::fabs(t.translation[1]) + std::fabs(t.translation[2]) == 0;
    if (finiteMatrix(root) && s > 0 && uniform && still && error < 1e-6) {
        stripRoot_ = true;
        out_.metresPerUnit = asWritten(s);
        t.scale = {1, 1, 1};
        t.translation = {0, 0, 0};
        out_.sourceToYUp = transformMatrix(t);
        char line[160];
        std::snprintf(line, sizeof line, "COLLADA unit: one unit is %g m", out_.metresPerUnit);
        out_.notes.push_back(line);
        const ImportVec3 up{out_.sourceToYUp[4], out_.sourceToYUp[5], out_.sourceToYUp[6]};
        std::string upName = "Y_UP";
        if (std::fabs(up[0]) > 0.5) upName = "X_UP";
        if (std::fabs(up[2]) > 0.5) upName = "Z_UP";
        out_.notes.push_back("COLLADA up axis: " + upName);
    } else {
        out_.warnings.push_back(
            "COLLADA scene root carries a transform that is not a unit and an axis turn; "
            "kept as part of the scene");
    }
}

}  // namespace assimp_scene
