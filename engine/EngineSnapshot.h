#pragma once

// Per-block copies of the parameters that the processor hands to the engine.
// Plain values only, so a snapshot can be copied on the render thread freely.

namespace tsn
{

// One engine's parameters, in parameter order. Fractions are the parameter
// value x 0.01 (feedback 1.2 = 120 %); choices are rounded indices.
struct EngineSnapshot
{
    bool on = true;
    bool sync = true;
    float time = 500.0f;       // free period, ms
    int division = 0;          // index into tsn::divisions()
    int timeMode = 0;          // tsn::TimeMode
    float feedback = 0.38f;
    int character = 1;         // tsn::Character
    float age = 0.3f;
    bool noise = true;
    int filterType = 0;        // 0 Off, 1 LP, 2 HP, 3 BP
    float filterFreq = 2000.0f; // Hz
    float filterRes = 0.15f;
    float drive = 0.12f;
    float diffuse = 0.08f;
    float pitch = 0.0f;        // semitones
    int pitchMode = 0;         // 0 Quartz, 1 Slide
    float depth = 0.0f;        // -1 front .. 1 back
    float pan = 0.0f;          // -1 .. 1
    float width = 1.0f;        // 0 .. 2
    float level = 0.0f;        // dB
    bool reverse = false;
};

// Global parameters and host facts.
struct GlobalSnapshot
{
    int routing = 0;           // 0 Dual, 1 Ping-pong, 2 Serial, 3 Mid/Side
    float swing = 50.0f;       // percent, 50 is straight
    float nudge = 0.0f;        // ms added to both output taps
    float duckAmount = 0.0f;
    float duckAttack = 5.0f;   // ms
    float duckRelease = 250.0f; // ms
    bool freeze = false;
    float mix = 0.22f;
    bool killDry = false;
    float outTrim = 0.0f;      // dB
    float globalWidth = 1.0f;
    bool bypass = false;
    double bpm = 120.0;
    bool revAtLeast1 = false;
    bool revAtLeast2 = false;
    bool monoInput = false;
};

} // namespace tsn
