#pragma once
// What a statement line shows beside its first verb: a verb in the past by its form, and a line
// that goes on as a sentence after that word. Together they tell "Moved video transcoding to spot
// instances" or "Kept 200 servers patched" from "Red Hat" or "Ted Baker Ltd" in a heading.

#include <string_view>

namespace tw::services {

// A word in the past by its form, case and the marks around it aside: an "-ed" ending of any
// length ("Added", "Moved") or an irregular past of English ("Kept", "Brought", "Set", "Sped"),
// also after a prefix ("Rebuilt", "Oversaw", "Co-wrote"). Alone it says little: a name may end so.
bool is_past_verb_form(std::string_view word);

// The words after the first go on as a sentence does: three or more of them, the first of them
// no capitalised name (an acronym or a number may be), and most of those that hold letters begin
// in small letters ("the weekly member newsletter for 18,000 subscribers"), where a heading's
// names, titles and places are capitalised.
bool goes_on_as_sentence(std::string_view line);

// Both, the past form capitalised: a line that begins with one and reads on as a sentence.
bool opens_with_past_verb(std::string_view line);

// A bulleted line's text that is a sentence whatever word opens it: a capitalised word of small
// letters after its capital ("Lead", "Precept", "Rostered", "Extended") and the rest going on as a
// sentence; a word that is plainly no verb (a preposition, an article, a pronoun, an "-ly") opens
// none. "Red Hat", "Lead Engineer" and "Manager, Operations" are none.
bool opens_as_sentence(std::string_view line);

}  // namespace tw::services
