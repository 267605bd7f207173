/*
 * Expands one include list twice, first to declare the begin and end symbols of each embedded
 * file, then to make a table row from them. FindResource searches that table and hands out a view,
 * without copying bytes.
 */
#include "resources/resource.h"

#include <algorithm>
#include <iterator>

// The symbols embedded_resources.S places around each embedded file.
#define TRV_EMBEDDED_RESOURCE(type, id)                           \
    extern "C" const std::byte trv_resource_##type##_##id##_begin[]; \
    extern "C" const std::byte trv_resource_##type##_##id##_end[];
#include "resources/embedded_resources.inc"
#undef TRV_EMBEDDED_RESOURCE

namespace {

struct EmbeddedResource {
    std::string_view type;
    int id;
    const std::byte* begin;
    const std::byte* end;
};

const EmbeddedResource kEmbeddedResources[] = {
#define TRV_EMBEDDED_RESOURCE(type, id) \
    {#type, id, trv_resource_##type##_##id##_begin, trv_resource_##type##_##id##_end},
#include "resources/embedded_resources.inc"
#undef TRV_EMBEDDED_RESOURCE
};

} // namespace

std::optional<std::span<const std::byte>> FindResource(std::string_view type, int id)
{
    // Type and id must both match, so one id may serve several types.
    const auto found = std::find_if(std::begin(kEmbeddedResources), std::end(kEmbeddedResources),
        [&](const EmbeddedResource& resource) { return resource.type == type && resource.id == id; });
    if (found == std::end(kEmbeddedResources)) {
        return std::nullopt;
    }
    // The end symbol lies one past the last byte; equal symbols would give an empty span, which
    // still counts as found.
    return std::span<const std::byte>(found->begin, found->end);
}
