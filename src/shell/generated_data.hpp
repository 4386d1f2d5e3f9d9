#pragma once
// Data compiled into the program at build time (see tools/embed_assets.cpp).

#include <span>
#include <string_view>

#include "shell/embedded_files.hpp"

namespace tw::shell::generated {

std::span<const EmbeddedFile> front_end_files();
std::string_view configuration_document();
std::string_view capability_document();
std::string_view window_icon_png();

}  // namespace tw::shell::generated
