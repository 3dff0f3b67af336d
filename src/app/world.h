// World: the one Application. It owns the orbit camera, the two lights and the
// two fighters, turns mouse drags into camera placement, routes the number
// keys to the fighters, and draws the frame in two passes: the lit 3D scene
// and the text overlay. It needs an OpenGL context, never SDL.
//
// Letter keys the fighters do not use inspect what plays (InspectKey): the
// fighters' animations run on a playback clock that can be paused, stepped
// and slowed; any clip can be played by name; the skeleton and the bind pose
// can be shown; the scene reset; the window saved as a picture. With none of
// them pressed the World draws and prints exactly what it always did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "actors/fighter.h"
#include "app/application.h"
#include "app/crowd_scene.h"
#include "app/frame_time.h"
#include "app/morph_weight_key.h"
#include "core/playback_clock.h"
#include "render/camera.h"
#include "render/light.h"

// The key values (MSG_KEY's key) of the weightKey keys.
namespace InspectKey {
constexpr int32_t kHelp = 'h';
constexpr int32_t kPause = 'p';
constexpr int32_t kPauseToo = ' ';
constexpr int32_t kStepBack = ',';
constexpr int32_t kStepForward = '.';
constexpr int32_t kSlower = '[';
constexpr int32_t kFaster = ']';
constexpr int32_t kPreviousClip1 = 'z';
constexpr int32_t kNextClip1 = 'x';
constexpr int32_t kPreviousClip2 = 'n';
constexpr int32_t kNextClip2 = 'm';
constexpr int32_t kSkeleton = 'b';
constexpr int32_t kBindPose = 't';
constexpr int32_t kReset = 'r';
constexpr int32_t kScreenshot = 's';
constexpr int32_t kFrameTime = 'i';
constexpr int32_t kFrame = 'f';
constexpr int32_t kMorphWeight = 'w';
}  // namespace InspectKey

class World : public Application {
public:
    World() = default;

    bool init() override;
    void draw3D() override;
    void drawOverlay() override;
    void update() override;

    // Declaration order is construction order: the camera is node 0.
    Camera camera;
    Light light1;
    Light light2;
    // Raw sums of all drags; the camera limits what it uses.
    float orbitYaw = 0.0f;
    float orbitPitch = 0.0f;
    float orbitDistance = 0.0f;
    // "Dravik 1", driven by the keys "1" and "2", and "Dravik 2", by "3" and "4".
    Fighter actor1;
    Fighter actor2;

    // The clock both fighters' animations read. The frame rate, the frame
    // time and the input time stamps keep reading the counter.
    PlaybackClock playbackClock;
    bool helpShown = false;
    bool skeletonShown = false;
    bool bindPose = false;
    bool frameTimeShown = false;
    FrameTimeAverage frameTimes;

    // "Dravik 1"'s morph target held at a weight set by hand ("w"), while
    // paused; resuming gives the weight back to the pose.
    MorphWeightKey morphWeightKey;

    // The status line: what differs from the start ("paused", the speed,
    // "skeleton", "bind pose"), empty when nothing does; then the first
    // fighter's weighted morph targets, if it has any.
    std::string statusLine() const;
    // While paused: each fighter's time into its animation.
    std::string clipTimeLine() const;
    // True once after the screenshot key: the frame just drawn is wanted.
    bool takeScreenshotRequest();

    // Set before init when the viewer was pointed at content (a folder or an
    // imported file): the view then starts, and resets, framed on the
    // fighters, and the second fighter's column of overlay text stands far
    // enough left for its longest line. Off, the start is the fixed one.
    bool fitToContent = false;
    // Target and distance from both fighters' bind-pose bounds where they
    // stand, keeping the camera's angles ("f"). Nothing without a skin.
    void frameFighters();
    // Where the second fighter's column of overlay text starts, in pixels.
    float secondColumnX() const;

    // Set before init (`--crowd N`): N copies of the fighters' characters
    // on a grid behind them (CrowdScene). The frame time ("i") then also
    // shows what the update (the fighters and the crowd) and the scene's
    // drawing take. 0: no crowd, nothing of it made.
    uint32_t crowdCount = 0;
    const CrowdScene* crowd() const { return crowd_.get(); }
    FrameTimeAverage updateTimes;
    FrameTimeAverage drawTimes;

private:
    void handleMotion(const Message& message);
    // The actors' share of the frame.
    void initActors();
    void routeKeyToActors(const Message& message);
    void updateActors();
    void drawActors();
    // The weightKey keys' share; false for a key that is not one of them.
    bool handleInspectionKey(int32_t key);
    void resetScene();
    void placeCameraAtStart();
    void drawSkeletons();
    void drawInspectionOverlay();
    void pressMorphWeight();
    // Holds the hand-set weight over what the update posed, or gives the
    // weight back to the pose once the clock runs again.
    void applyMorphWeightKey();
    void restorePoseWeights();

    bool screenshotRequested_ = false;
    // The width of the longest line the second column can show; 0 unless
    // fitToContent.
    float secondColumnWidth_ = 0.0f;
    std::unique_ptr<CrowdScene> crowd_;
    bool haveFrameStamp_ = false;
    TimeStamp lastFrameStamp_;
};
