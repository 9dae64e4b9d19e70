#pragma once

#include <cstddef>

// One picture embedded at build time; the table is generated from the PNG
// files in resources/ (see cmake/EmbedResources.cmake).
struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;
