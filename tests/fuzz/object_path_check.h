#pragma once
// The file-system names the program builds from a name (a printer's, a host's, anything a peer
// or CUPS hands over) must stay inside their directories: a lock file under the lock directory,
// a shared-memory object under /dev/shm. For the name itself and for each name the program makes
// of a printer or host name (the USB and LAN access locks, the simulator's block), this checks that
// - the lock file CNamedLock opens, in a directory of the fuzzer's own, is a file directly in that
//   directory, and the shared-memory object name is "/" and one more name;
// - that file name is neither "." nor "..", holds no '/' and no NUL, and is at most NAME_MAX long
//   (the escaped name at most 200 bytes);
// - the escaped name gives back the name's UTF-8 bytes when its %XX are decoded, unless it is a long
//   name's shortened form (183 bytes, '~', 16 lower-case hex digits), so that two names never
//   share an object by accident.
// A broken property stops the fuzzer (see fuzz_check.h).

#include <string>

void CheckObjectPaths(const std::wstring& name);
