#pragma once
// Whether the program writes to a terminal, where a line can be drawn again in place.

bool IsStandardOutputTerminal();
