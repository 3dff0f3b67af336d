// FrameTimeAverage: the mean time of the frames of the last whole second.
// Frames are summed until they cover a second; their mean is then shown
// until the next second is complete, so the figure changes once a second
// and stays readable. Before the first second completes it is the mean of
// the frames so far.
#pragma once

class FrameTimeAverage {
public:
    // One frame's duration in seconds; negative durations are ignored.
    void addFrame(double seconds);
    // Milliseconds; 0 before any frame.
    double averageMs() const;

private:
    double windowSeconds_ = 0.0;
    int windowFrames_ = 0;
    double lastSecondMs_ = 0.0;
    bool haveLastSecond_ = false;
};
