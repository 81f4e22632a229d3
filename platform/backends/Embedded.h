// Resources built into a Linux binary at build time (see cmake/Embed.cmake).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace backend {

std::optional<std::span<const std::byte>> FindEmbedded(std::string_view name);

}  // namespace backend
