#pragma once
// Headlines in three scripts, and an RSS document of one item around a headline, for the tests
// of feeds written in every encoding.

#include <string>

namespace tw::services::discovery::samples {

inline const std::string latin = "Caf\u00e9 owners plan na\u00efve r\u00e9sum\u00e9 workshop";
inline const std::string cyrillic =
    "\u0420\u044b\u043d\u043e\u043a \u0442\u0440\u0443\u0434\u0430 \u0440\u0430\u0441\u0442\u0451\u0442";
inline const std::string japanese = "\u6771\u4eac\u306e\u6c42\u4eba\u304c\u5897\u3048\u308b";

// `declaration` goes into the XML declaration (` encoding="KOI8-R"`), `more` after the item's
// link "https://e.test/1".
inline std::string one_item_feed(const std::string& declaration, const std::string& title, const std::string& more = "") {
  return "<?xml version=\"1.0\"" + declaration + "?>\n<rss version=\"2.0\"><channel><title>c</title><item><title>" +
         title + "</title><link>https://e.test/1</link>" + more + "</item></channel></rss>";
}

}  // namespace tw::services::discovery::samples
