#pragma once
// What the installer program does first, whatever its toolkit: the traces of TRV61KZ_TRACE and
// TRV61KZ_DEBUG, and the trace of its start. A trace that cannot be had is reported on the error
// output and the program runs on without it.

// The program traces itself as "trv61kz-installer", or "trv61kz-installer-sim" when it talks to the
// simulated machine.
void StartTracing(bool useSimulatedMachine);
