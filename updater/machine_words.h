#pragma once
// The words for what the machine is doing, which image is which and what becomes of it: in the
// user's language for people, and as stable English keys for scripts.

#include <cstdint>
#include <string>

#include "updater/install_session.h"

std::wstring PhaseText(MachinePhase phase);
const char* PhaseKey(MachinePhase phase);
// The phase a key names; restarting for a key that names none.
MachinePhase PhaseOfKey(const std::string& key);

std::wstring ImageLabel(int unitId, bool isMain);
const char* ImageKey(int unitId, bool isMain);
// The image a key names; false for a key that names none.
bool ImageOfKey(const std::string& key, int& unitId, bool& isMain);

std::wstring ActionText(ImageAction action);
const char* ActionKey(ImageAction action);

// "connect", "confirm", "restart", "wait-for-machine", "send-image", "write", "images-written",
// "finish" or "ended".
const char* StepKey(InstallStep step);
const char* OutcomeKey(InstallOutcome outcome);
// "none" when the install did not fail.
const char* FailureKey(InstallFailure failure);
