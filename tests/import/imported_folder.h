// Reads an imported content folder back with the real runtime: the skeleton
// through Skeleton::load, each animation through Animation::loadFromFile and
// its sampler, the pose applied and the skin deformed by SkinnedMesh. Also
// reads the report's "transform:" and "clip:" lines, which say how source
// positions map into the folder's space and what root offset loading
// subtracts from each clip.
#pragma once

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "import/character_pose.h"
#include "math/matrix4.h"
#include "math/quaternion.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

class ImportedFolder {
public:
    bool load(const std::string& dir, std::string& error) {
        dir_ = dir;
        std::ifstream report(dir + "/import.txt");
        if (!report) return fail(error, "no import.txt");
        std::string line;
        bool haveTransform = false;
        while (std::getline(report, line)) {
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) &&
                line.find(" <- '") != std::string::npos) {
                // "  N name <- 'source name', parent P": which bone a source joint became.
                const size_t from = line.find(" <- '") + 5, to = line.rfind("', parent");
                if (to != std::string::npos && to >= from) boneOf_[line.substr(from, to - from)] = std::stoi(word);
            } else if (word == "transform:") {
                std::string key;
                in >> key >> scale_ >> key;
                for (double& a : axis_) a = 0;
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col) in >> axis_[4 * row + col];
                axis_[15] = 1;
                in >> key >> offset_[0] >> offset_[1] >> offset_[2];
                haveTransform = !in.fail();
            } else if (word == "clip:") {
                // clip: FILE rebase X Z name NAME (the name to the end of the line)
                std::string file, key;
                double x = 0, z = 0;
                in >> file >> key >> x >> z >> key;
                std::string name;
                std::getline(in, name);
                if (in.fail() || name.size() < 2) return fail(error, "bad clip line: " + line);
                name = name.substr(1);
                clips_[name] = {file, {x, 0, z}};
                clipOrder_.push_back(name);
            }
        }
        if (!haveTransform) return fail(error, "no transform line");
        skeleton_ = std::make_unique<Skeleton>();
        if (!skeleton_->load(dir + "/character.skel")) return fail(error, "the skeleton does not load");
        return true;
    }

    // Where a point of the source's world lands in the folder's space.
    ImportVec3 toOurs(const ImportVec3& p) const {
        const ImportVec3 r = transformDirection(axis_, p);
        return {offset_[0] + scale_ * r[0], offset_[1] + scale_ * r[1], offset_[2] + scale_ * r[2]};
    }
    double scale() const { return scale_; }
    const Skeleton& skeleton() const { return *skeleton_; }
    // Our bone for a source joint name, -1 when there is none.
    int boneOf(const std::string& sourceName) const {
        const auto it = boneOf_.find(sourceName);
        return it == boneOf_.end() ? -1 : it->second;
    }
    // Clip names in the order of the source's clips.
    const std::vector<std::string>& clipNames() const { return clipOrder_; }
    bool hasClip(const std::string& name) const { return clips_.count(name) > 0; }
    std::string clipFile(const std::string& name) const { return dir_ + "/" + clips_.at(name).first; }

    // The runtime's pose of a clip at `seconds`: skin positions and bone
    // origins in the folder's space, with the root offset that loading
    // re-based away put back (the runtime shows the clip from the origin).
    struct Frame {
        std::vector<ImportVec3> skin;
        std::vector<ImportVec3> boneOrigins;
        ImportVec3 rootMotion{0, 0, 0};  // bone 0's travel (re-basing put back) and height
    };
    bool sample(const std::string& clip, double seconds, Frame& frame, std::string& error) {
        auto& anim = animations_[clip];
        if (!anim) {
            anim = std::make_unique<Animation>();
            if (!anim->loadFromFile(clipFile(clip))) return fail(error, "the animation does not load");
        }
        AnimationCursor cursor;
        anim->sample(static_cast<float>(seconds * 1000.0), cursor);
        const Pose pose = cursor.currentPose();
        SkinDeformer mesh(skeleton_.get());
        mesh.applyPose(pose);
        mesh.deform();
        Matrix4 heading;
        pose.rootHeading().toMatrix(heading);
        const Vec3 t = pose.rootTranslation();
        const ImportVec3 rebase = clips_.at(clip).second;
        auto place = [&](const Vec3& p) {
            const Vec3 r = transformPoint(heading, p);
            return ImportVec3{r.x + t.x + rebase[0], r.y + t.y, r.z + t.z + rebase[2]};
        };
        frame.rootMotion = {t.x + rebase[0], t.y, t.z + rebase[2]};
        frame.skin.clear();
        for (const Vec3& p : mesh.deformedPositions) frame.skin.push_back(place(p));
        frame.boneOrigins.clear();
        for (const BoneState& s : mesh.boneStates)
            frame.boneOrigins.push_back(place(transformPoint(s.modelMatrix, Vec3())));
        return true;
    }

private:
    static bool fail(std::string& error, const std::string& why) {
        error = why;
        return false;
    }
    std::string dir_;
    double scale_ = 1;
    ImportMatrix axis_ = kImportIdentity;
    ImportVec3 offset_{0, 0, 0};
    std::map<std::string, std::pair<std::string, ImportVec3>> clips_;
    std::vector<std::string> clipOrder_;
    std::map<std::string, int> boneOf_;
    std::unique_ptr<Skeleton> skeleton_;
    std::map<std::string, std::unique_ptr<Animation>> animations_;
};

