// What the sound-server tests share: generated tones, players, waiting for playback, measuring
// what a capture delivered and the texts of failures.
#pragma once

#include "receiver_records/desktop_audio_capture.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

inline constexpr int testRate = 48000;

// A mono 16-bit WAV at testRate holding a sine of `hz` at 0.3 of full scale for `seconds`.
std::filesystem::path writeTone(const std::filesystem::path& folder, double hz,
                                double seconds = 10.0);
// A stereo one of 10 s, with `leftHz` on the left and `rightHz` on the right.
std::filesystem::path writeStereoTone(const std::filesystem::path& folder, double leftHz,
                                      double rightHz);

// Waits (bounded) until every one of the processes owns a playback stream on the server.
bool playing(const std::vector<pid_t>& processes);

// Reads `frames` frames of `channels` samples, starting 100 ms after the first clearly audible
// sample (when every player has surely started); fewer when the sound does not come within a
// bounded time. Reads that give only zeros are left out: they are the silence a capture fills in
// while a busy server is late, not part of what was played.
std::vector<std::int16_t> recordSound(DesktopAudioCapture& capture, int channels,
                                      std::size_t frames);

// Every `channels`-th sample from `first` on.
std::vector<std::int16_t> channelOf(std::span<const std::int16_t> samples, int channels, int first);

// The power of `hz` in `samples` at testRate (Goertzel), as a share of the mean square: about
// 0.5 for a pure tone at that frequency, near 0 for a tone elsewhere.
double toneShare(std::span<const std::int16_t> samples, double hz);

// The text of the std::runtime_error that `call` throws; "no failure" when it returns.
std::string failureOf(const std::function<void()>& call);

}  // namespace kestrune
