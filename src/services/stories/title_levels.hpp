#pragma once
// Job titles of firms that rank their people by levels: a level after a title ("Engineer II",
// "Software Engineer 2") or after the firm's acronym for the job ("SDE-II", "SWE III", "MTS-2",
// "SE 2"), and a rung of a ladder alone ("L5", "IC4").

#include <string_view>

namespace tw::services {

// The piece is an acronym of capitals with a level after it, or a ladder's rung alone. An
// acronym alone ("NRG", "JVX Labs") is no title.
bool is_levelled_title(std::string_view piece);

// The piece without the level that ends it ("Engineer 2" gives "Engineer", "Analyst-II" gives
// "Analyst"); the piece itself when it ends in none or nothing stands before the level.
std::string_view without_title_level(std::string_view piece);

}  // namespace tw::services
