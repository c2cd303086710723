#pragma once

// Moving the engine's stereo pair to and from a device's channel arrays, measuring levels on the way.
// Audio threads; nothing here allocates or waits.
namespace DeviceChannels
{
// The largest absolute value of n samples (0 for none). Values that are not numbers are passed over.
float magnitude (const float* data, int n) noexcept;

// Copies n samples and returns their magnitude, in one pass.
float copyMeasuring (float* dest, const float* source, int n) noexcept;

// Fills n samples of every output channel that is not null with silence, from offset on.
void clearOutputs (float* const* outputs, int numOutputs, int offset, int n) noexcept;

// Writes a stereo pair to a device's outputs from offset on: channels 0 and 1 get left and right, a device
// with one channel gets 0.5 x (left + right), every other channel silence; null channels are skipped.
// Returns the magnitude of the pair itself (of left and right, whatever the device has).
float writeStereo (float* const* outputs, int numOutputs, int offset, const float* left, const float* right,
                   int n) noexcept;
} // namespace DeviceChannels
