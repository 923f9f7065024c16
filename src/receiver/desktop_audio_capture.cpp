/*
 * Capture sources that do not override spectrumInfo report an empty CaptureSpectrum, whose zero
 * rate means not reported.
 */
#include "receiver/desktop_audio_capture.h"

DesktopAudioCapture::~DesktopAudioCapture() = default;

CaptureSpectrum DesktopAudioCapture::spectrumInfo() { return {}; }
