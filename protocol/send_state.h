#pragma once
// What became of the last file a port handed over: a spooler job can still wait in its queue, or
// be lost there, after SendFile has returned true.

enum class SendState {
    kUnknown,    // no job to ask about (none sent, a port without jobs), or the spooler cannot be asked
    kPending,    // queued, held or being delivered
    kDelivered,  // the spooler delivered the whole job
    kAborted,    // stopped, cancelled or aborted: the job will not arrive
};
