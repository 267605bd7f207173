#pragma once
// Data the program carries inside itself, looked up by a type name and a numeric id.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// The bytes of the resource, read-only and valid for the program's lifetime (they are the
// program's own data, never copied); nothing when the program carries no such resource.
std::optional<std::span<const std::byte>> FindResource(std::string_view type, int id);
