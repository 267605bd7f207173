#pragma once
// Names of objects shared between processes (locks, shared memory, events) are a wire format: the
// installer and the simulated machine must derive the same file name from the same name, and no
// name, whatever a printer is called, may leave the directory its object lives in.

#include <string>

// The name as UTF-8, every byte outside A-Z a-z 0-9, space, '.', '_' and '-' (and a '.' in first
// place) written as %XX with upper-case hex digits. An escaped name longer than 200 bytes keeps
// its first 183 bytes, then '~' and the 16 lower-case hex digits of the 64-bit FNV-1a hash of the
// whole escaped name.
std::string EscapeObjectName(const std::wstring& name);

// The name of an object in a namespace, so that tests and simulated machines run side by side
// without meeting each other's objects: without a namespace exactly the name; with one,
// "NAMESPACE/" before it, after its "Global\" or "Local\" prefix when it has one, so that the name
// stays in the object directory the prefix chooses.
std::wstring NamespacedObjectName(const std::wstring& nameSpace, const std::wstring& name);
