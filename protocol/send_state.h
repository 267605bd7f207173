#pragma once
// What became of the last file handed to a port.

enum class SendState { kUnknown, kPending, kDelivered, kAborted };
