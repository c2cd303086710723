#pragma once

#include <atomic>

// Gates the microphone signal on the audio thread. One gain, driven by the louder channel, is applied to
// both channels so the balance never changes. The settings are atomics written by the message thread.
class NoiseGate
{
public:
    std::atomic<bool> enabled { false };
    std::atomic<float> thresholdDb { -45.0f };
    std::atomic<float> attackMs { 2.0f };
    std::atomic<float> holdMs { 150.0f };
    std::atomic<float> releaseMs { 150.0f };
    std::atomic<float> rangeDb { 80.0f };   // 80 or more: a closed gate is silent

    std::atomic<bool> isOpen { true };

    // Audio thread: gates n samples of both channels in place.
    void process (float* left, float* right, int n) noexcept;

    // Only while no audio callback can run (device start).
    void reset (double newSampleRate) noexcept;

    // Running state: audio thread only.
    double sampleRate = 48000.0;
    float envelope = 0.0f;
    float gain = 1.0f;
    int holdCounter = 0;
    bool currentlyOpen = true;
};
