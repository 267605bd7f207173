#pragma once
// Device-change notices: a window message telling the program that devices came or went. A notice
// goes to a target named by a 32-bit handle (the Qt program's window, a test's receiver); 0 names
// no target. On Windows a target is a message-only window and a notice is WM_DEVICECHANGE with the
// event and parameter, so another process may post one too.
//
// Posting queues the notice and returns at once; a dispatcher thread of the process delivers it to
// the target's handler later, in posting order. A poster never waits for a handler.

#include <cstdint>
#include <functional>

using NoticeTarget = std::uint32_t;

// The event code of "the set of devices changed".
inline constexpr std::uint32_t kNoticeDevNodesChanged = 7;
// The event code of "the controller service stored a machine state that differs from the one
// before"; the parameter is the new state word. Outside the codes of the system's device changes.
inline constexpr std::uint32_t kNoticeMachineStatusChanged = 0x0400;

using NoticeHandler = std::function<void(std::uint32_t event, std::uintptr_t parameter)>;

// Registers a handler under a new non-zero target handle.
NoticeTarget RegisterNoticeTarget(NoticeHandler handler);
// After this returns the handler is not running and is never called again; notices still queued
// for the target are dropped.
void UnregisterNoticeTarget(NoticeTarget target);
// Queues a notice. False, and nothing is queued, when no target of that handle is registered (on
// Windows: when the handle is no window).
bool PostDeviceNotice(NoticeTarget target, std::uint32_t event, std::uintptr_t parameter);

// The target standing for the program's main window (0 until the program sets one).
void SetMainNoticeTarget(NoticeTarget target);
NoticeTarget GetMainNoticeTarget();
