// The fuzz target reads the configuration texts it is given; the compiled-in table is not built.
#include "shell/generated_data.hpp"

namespace tw::shell::generated {

std::span<const EmbeddedFile> front_end_files() { return {}; }
std::string_view configuration_document() { return {}; }
std::string_view capability_document() { return {}; }
std::string_view window_icon_png() { return {}; }

}  // namespace tw::shell::generated
