#include "core/name_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Every accepted find of `name` in `text` replaced by "[X]", the other bytes kept.
std::string replace_finds(const std::string& text, const std::vector<std::string>& names) {
  const tw::NameSearch search(names);
  const tw::FoldedText folded(text);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  search.find_all(folded, [&](std::size_t, std::size_t from, std::size_t to) { spans.emplace_back(from, to); });
  std::sort(spans.begin(), spans.end());
  std::string out;
  std::size_t copied = 0;
  for (const auto& [from, to] : spans) {
    if (from < copied) continue;
    out.append(text, copied, from - copied);
    out += "[X]";
    copied = to;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

struct Case {
  const char* name;
  const char* text;
  const char* expected;
};

TEST(NameMatch, ReplacesEverySpellingAReaderReadsAsTheName) {
  const Case cases[] = {
      // Normalisation both ways: composed name, decomposed text and the reverse.
      {"Zo\xC3\xAB Quint", "by Zoe\xCC\x88 Quint.", "by [X]."},
      {"Zoe\xCC\x88 Quint", "by Zo\xC3\xAB Quint.", "by [X]."},
      // Full case folding, not only ASCII.
      {"M\xC3\xBCller GmbH", "at M\xC3\x9C" "LLER GMBH today", "at [X] today"},
      {"Zo\xC3\xAB Quint", "ZO\xC3\x8B QUINT", "[X]"},
      {"Stra\xC3\x9F" "e Partners", "STRASSE PARTNERS", "[X]"},
      // Any run of white space is one space; the bytes around the span stay.
      {"Globex Systems", "Worked at Globex  Systems (2019)", "Worked at [X] (2019)"},
      {"Globex Systems", "Globex\xC2\xA0Systems", "[X]"},
      {"Globex Systems", "Globex\tSystems", "[X]"},
      {"Globex Systems", "Globex\r\n  Systems", "[X]"},
      {"Globex  Systems", "Globex Systems", "[X]"},
      // A hyphen, en dash or underscore between words reads as a space, in text and name.
      {"Project Nightjar", "PROJECT-NIGHTJAR shipped", "[X] shipped"},
      {"Project Nightjar", "Project_Nightjar", "[X]"},
      {"Project Nightjar", "Project\xE2\x80\x93Nightjar", "[X]"},
      {"Project-Nightjar", "project nightjar", "[X]"},
      {"Project Nightjar", "PROJECT\xEF\xBC\x8DNIGHTJAR", "[X]"},
      {"Project Nightjar", "Project\xE2\x80\x91Nightjar", "[X]"},
      // Invisible characters inside the name, compatibility forms of its letters.
      {"Globex Systems", "Glo\xC2\xAD" "bex Systems", "[X]"},
      {"Globex Systems", "Globex\xE2\x80\x8B Systems", "[X]"},
      {"Firefly", "the \xEF\xAC\x81refly team", "the [X] team"},
      {"Acme", "\xEF\xBC\xA1\xEF\xBC\xA3\xEF\xBC\xAD\xEF\xBC\xA5!", "[X]!"},
      // Boundaries: punctuation, symbols and typographic marks end a word.
      {"Acme", "Acme\xE2\x80\x99s plan", "[X]\xE2\x80\x99s plan"},
      {"Acme", "ACME_2024", "[X]_2024"},
      {"Acme", "(Acme\xE2\x84\xA2)", "([X]\xE2\x84\xA2)"},
      {"Acme", "\xE2\x80\x9C" "Acme\xE2\x80\x9D", "\xE2\x80\x9C[X]\xE2\x80\x9D"},
      {"Acme", "Acme, acme. ACME", "[X], [X]. [X]"},
      // Latin letters compare without their diacritics, composed or not, in name and text alike,
      // letters with a stroke or slash included; a full stop joins a slug's words.
      {"Acme", "Acm\xC3\xA9 and Acme\xCC\x81", "[X] and [X]"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "FIONA ANGSTROM, Fiona \xC3\x85ngstrom", "[X], [X]"},
      {"Jose Nunez", "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "[X]"},
      {"\xC5\x81ukasz W\xC3\xB3jcik", "lukasz.wojcik@", "[X]@"},
      {"S\xC3\xB8ren Kj\xC3\xA6r", "soren-kjaer", "[X]"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "in/fiona.angstrom/", "in/[X]/"},
      // What must stay: a longer word, another letter, a letter or digit of another script, a
      // sentence's full stop between the words, letters spelt out with full stops.
      {"Acme", "Acmex and xAcme and Acme2", "Acmex and xAcme and Acme2"},
      {"Acme", "Acma and Acne", "Acma and Acne"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "fiona-angstromsson", "fiona-angstromsson"},
      {"Globex Systems", "Globex. Systems", "Globex. Systems"},
      {"Acme", "A.c.m.e", "A.c.m.e"},
      {"Acme", "Acme\xD0\xB4 \xD0\x94" "Acme", "Acme\xD0\xB4 \xD0\x94" "Acme"},
      {"Acme", "Acme\xD9\xA3", "Acme\xD9\xA3"},
      {"Acme", "\xE6\xA0\xAA" "Acme", "\xE6\xA0\xAA" "Acme"},
      {"Acme", "Ac\xE2\x80\x8Bmex", "Ac\xE2\x80\x8Bmex"},
      {"Globex Systems", "Globex - Systems", "Globex - Systems"},
      {"Globex Systems", "GlobexSystems", "GlobexSystems"},
      // Apostrophes: the typewriter one, U+2019, the modifier letter and the prime are one.
      {"O'Brien", "Siobh\xC3\xA1n O\xE2\x80\x99" "Brien led it.", "Siobh\xC3\xA1n [X] led it."},
      {"O'Brien", "O\xCA\xBC" "BRIEN", "[X]"},
      {"O'Brien", "o\xE2\x80\xB2" "brien", "[X]"},
      {"O\xE2\x80\x99" "Brien", "O'Brien's", "[X]'s"},
      // A word broken over a line by a hyphen, a soft hyphen or both is one word again; the
      // span covers the whole broken form.
      {"Globex", "Worked at Glo-\nbex for years.", "Worked at [X] for years."},
      {"Zephyr", "Zeph\xC2\xAD\xE2\x80\x90\nyr", "[X]"},
      {"Zephyr", "ZEPH\xC2\xAD\r\nYR", "[X]"},
      {"Globex", "Glo\xE2\x80\x91 \r\n  bex.", "[X]."},
      {"Globex Systems", "Glo-\nbex Sys\xC2\xAD\n" "tems", "[X]"},
      // ...but not a hyphen before a capital after a small letter, a blank line, no line break.
      {"Acme Bank", "Acme-\nBank", "[X]"},
      {"Globex", "Glo-\nbex", "[X]"},
      {"Globex", "Glo-\n\nbex and Glo- bex and Glo\n-bex", "Glo-\n\nbex and Glo- bex and Glo\n-bex"},
      {"Glo", "Glo-\nbex", "Glo-\nbex"},
      // Letters that read as Latin ones: small capitals, Cyrillic and Greek look-alikes, in any case.
      {"Acme", "at \xE1\xB4\x80\xE1\xB4\x84\xE1\xB4\x8D\xE1\xB4\x87.", "at [X]."},
      {"Acme", "\xD0\x90" "cme and \xD0\xB0" "cme", "[X] and [X]"},
      {"Acme", "\xD0\x90\xD0\xA1\xD0\x9C\xD0\x95", "[X]"},
      {"Acme", "\xCE\x91" "cm\xCE\xB5", "[X]"},
      {"\xD0\x90" "cme", "ACME", "[X]"},
      // Names and texts in other scripts compare the same way.
      {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0, \xD0\xBC\xD0\xB8\xD1\x80\xD1\x8B",
       "[X], \xD0\xBC\xD0\xB8\xD1\x80\xD1\x8B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_finds(c.text, {c.name}), c.expected) << "name " << c.name << " in " << c.text;
  }
}

TEST(NameMatch, KeysAreEqualExactlyForTheSameReadName) {
  EXPECT_EQ(tw::name_key("  M\xC3\xBCller\xC2\xA0 GmbH "), tw::name_key("MU\xCC\x88LLER-GMBH"));
  EXPECT_EQ(tw::name_key("Acme"), "acme");
  EXPECT_EQ(tw::name_key("Acme"), tw::name_key("Acm\xC3\xA9"));
  EXPECT_EQ(tw::name_key("fiona.angstrom"), tw::name_key("Fiona \xC3\x85ngstr\xC3\xB6m"));
  EXPECT_NE(tw::name_key("Acme"), tw::name_key("Acma"));
  EXPECT_NE(tw::name_key("Acme Corp"), tw::name_key("AcmeCorp"));
  EXPECT_EQ(tw::name_key(" \t"), "");
  EXPECT_EQ(tw::name_key("Ac\xC2\xADme"), "acme");
}

TEST(NameMatch, SearchFollowsEachNameLeftToRightWithoutOverlap) {
  // "aa" in "aaa a": the first find is rejected ("a" follows), the search resumes after it.
  EXPECT_EQ(replace_finds("aaa a", {"aa"}), "aaa a");
  // Several names in one pass; a name whose key is empty is never found.
  EXPECT_EQ(replace_finds("Globex and Initech, not Initechsoft", {"Globex", " ", "INITECH"}), "[X] and [X], not Initechsoft");
  EXPECT_TRUE(tw::text_mentions_name("at GLOBEX\nSYSTEMS.", "Globex Systems"));
  EXPECT_TRUE(tw::text_mentions_name("at Globexsystems.", "Globex Systems"));
  EXPECT_FALSE(tw::text_mentions_name("at Globexsystemsx.", "Globex Systems"));
  EXPECT_FALSE(tw::text_mentions_name("anything", "  "));
}

TEST(NameMatch, MalformedBytesFoldToOneReplacementCharacterAndStayBoundaries) {
  const std::string text = std::string("\xFF") + "Acme" + "\xC3";
  EXPECT_EQ(replace_finds(text, {"Acme"}), std::string("\xFF") + "[X]" + "\xC3");
}

// What a reader sees through inline Markdown, HTML and URL encodings, and where a replacement
// begins and ends: the marks inside a name go with it, and so do the marks that touch it then;
// marks around a name stay.
TEST(NameMatch, ReadsThroughMarkupAndEncodingsAndKeepsMarksAroundTheName) {
  const Case cases[] = {
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "**Fiona** \xC3\x85ngstr\xC3\xB6m said", "[X] said"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "**Fiona \xC3\x85ngstr\xC3\xB6m** said", "**[X]** said"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "Fi**ona** \xC3\x85ngstr\xC3\xB6m", "[X]"},
      {"Acme", "Ac*me*, ~~Acme~~ and `Acme`", "[X], ~~[X]~~ and `[X]`"},
      {"Acme", "__Acme__ and Ac_me", "__[X]__ and Ac_me"},
      {"Acme", "<b>Ac</b>me <span class=\"x\">Acme</span>", "[X] <span class=\"x\">[X]</span>"},
      {"Globex Systems", "Globex<br>Systems and Globex</p><p>Systems", "[X] and [X]"},
      {"Acme", "<Acme> and <acmeco>", "<[X]> and <acmeco>"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "Fiona&nbsp;&Aring;ngstr&ouml;m", "[X]"},
      {"Acme", "Ac&#109;e, Ac&#x6D;e, Ac&amp;me, Ac&bogus;me", "[X], [X], Ac&amp;me, Ac&bogus;me"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "?q=Fiona%20%C3%85ngstr%C3%B6m&x", "?q=[X]&x"},
      {"Fiona \xC3\x85ngstr\xC3\xB6m", "?q=Fiona+Angstrom", "?q=[X]"},
      {"Acme", "/p/Ac%6De/ and Ac%C3me and 100%Acme", "/p/[X]/ and Ac%C3me and 100%[X]"},
      {"Acme", "\\*Acme\\* and Ac\\*me", "\\*[X]\\* and Ac\\*me"},
      // A plural or genitive without its apostrophe; longer words stay.
      {"Acme", "Acmes, ACMES and Acmesoft", "[X]s, [X]S and Acmesoft"},
      {"Fiona", "Fionas plan, Fionaville", "[X]s plan, Fionaville"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_finds(c.text, {c.name}), c.expected) << "name " << c.name << " in " << c.text;
  }
}

TEST(NameMatch, VariantKeysSpellDigraphsAndPutAPersonsSurnameFirst) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(tw::name_variant_keys("J\xC3\xBCrgen M\xC3\xBCller", false), Keys{"juergen mueller"});
  EXPECT_EQ(tw::name_variant_keys("S\xC3\xB8ren Kj\xC3\xA6r", false), Keys{"soeren kjaer"});
  EXPECT_EQ(tw::name_variant_keys("Bj\xC3\xB6rn \xC3\x85kesson", false), Keys{"bjoern aakesson"});
  EXPECT_EQ(tw::name_variant_keys("C\xC5\x93ur", false), Keys{});  // the folded key already spells "oe"
  EXPECT_EQ(tw::name_variant_keys("MU\xCC\x88LLER", false), Keys{"mueller"});
  EXPECT_EQ(tw::name_variant_keys("Acme", false), Keys{});
  EXPECT_EQ(tw::name_variant_keys("Jane Doe", true), (Keys{"doe, jane", "doe jane"}));
  EXPECT_EQ(tw::name_variant_keys("Jane Doe", false), Keys{});
  EXPECT_EQ(tw::name_variant_keys("Cher", true), Keys{});
  EXPECT_EQ(tw::name_variant_keys("J\xC3\xBCrgen M\xC3\xBCller", true),
            (Keys{"juergen mueller", "muller, jurgen", "muller jurgen", "mueller, juergen", "mueller juergen"}));
  EXPECT_EQ(replace_finds("Doe, Jane; DOE Jane; \"Doe, Jane\" <x@y.example>; Doe Janet",
                          {"doe, jane", "doe jane"}),
            "[X]; [X]; \"[X]\" <x@y.example>; Doe Janet");
}

// A number as a reader reads it: every run of digits with short separators, and the spans of its digits.
TEST(NameMatch, DigitRunsJoinShortSeparatorsAndStopAtLettersAndLongGaps) {
  const struct {
    const char* text;
    std::vector<std::string> runs;
  } cases[] = {
      {"555-867-5309x123", {"5558675309", "123"}},
      {"call5558675309abc", {"5558675309"}},
      {"(555) 867 - 5309", {"5558675309"}},
      {"555/867/5309 555\xC2\xB7" "867\xC2\xB7" "5309", {"55586753095558675309"}},
      {"555-867-\n5309 and 555-867-\n\n5309", {"5558675309", "555867", "5309"}},
      {"5 5 5 8 6 7 5 3 0 9", {"5558675309"}},
      {"555%2D867%2D5309", {"5558675309"}},
      {"\xD9\xA5\xD9\xA5\xD9\xA5 \xEF\xBC\x98\xEF\xBC\x96\xEF\xBC\x97", {"555867"}},
      {"555, 867 and 555     867", {"555", "867", "555", "867"}},
      {"555 \xE2\x80\xA2 314 \xE2\x80\xA2 2718 and 555:314:2718 | 555 | 314", {"5553142718", "5553142718555314"}},
      {"555; 314 and 555a314", {"555", "314", "555", "314"}},
  };
  for (const auto& c : cases) {
    const tw::ReaderView view(c.text);
    std::vector<std::string> runs;
    tw::for_each_digit_run(view, 1, [&](const std::string& digits, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
      runs.push_back(digits);
      ASSERT_EQ(spans.size(), digits.size());
      for (const auto& [from, to] : spans) EXPECT_LT(from, to);
    });
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(NameMatch, AddressesAreFoundInTheFormsPeopleTypeToHideThem) {
  const tw::AddressSearch search({"jdoe@northwind.example", "jose.nunez@mail.co.example", "no-at-sign"});
  const Case cases[] = {
      {"", "write to jdoe@northwind.example.", "write to [X]."},
      {"", "jdoe at northwind dot example", "[X]"},
      {"", "JDoe AT Northwind DOT Example", "[X]"},
      {"", "jdoe [at] northwind [dot] example, jdoe(at)northwind(dot)example", "[X], [X]"},
      {"", "jdoe {at} northwind.example and jdoe @ northwind . example", "[X] and [X]"},
      {"", "jdoe%40northwind.example jdoe&#64;northwind.example", "[X] [X]"},
      {"", "jdoe@\nnorthwind.example jdoe@northwind.\nexample", "[X] [X]"},
      {"", "jose.nunez at mail dot co dot example", "[X]"},
      {"", "jdoe at northwind dot com; jdoex at northwind dot example", "jdoe at northwind dot com; jdoex at northwind dot example"},
      {"", "jdoe at northwind dot examples; xjdoe@northwind.example", "jdoe at northwind dot examples; xjdoe@northwind.example"},
      {"", "jdoe atnorthwind dot example; jdoe at the northwind dot example", "jdoe atnorthwind dot example; jdoe at the northwind dot example"},
      // Angle brackets, HTML5 names, a bracketed sign, the ideographic full stop.
      {"", "jdoe <at> northwind <dot> example, jdoe &lt;at&gt; northwind &lt;dot&gt; example", "[X], [X]"},
      {"", "jdoe@northwind[.]example jdoe[@]northwind(.)example", "[X] [X]"},
      {"", "jdoe&commat;northwind&period;example", "[X]"},
      {"", "jdoe@northwind\xE3\x80\x82" "example jdoe@northwind\xEF\xBD\xA1" "example", "[X] [X]"},
      // The local part's words with the same separators between them.
      {"", "jose (dot) nunez (at) mail (dot) co (dot) example", "[X]"},
      {"", "jose.nunez [at] mail[.]co[.]example, jose_nunez@mail.co.example", "[X], [X]"},
      {"", "JOSE DOT NUNEZ AT MAIL DOT CO DOT EXAMPLE", "[X]"},
      {"", "dot the i's at mail; jose at mail dot co dot example", "dot the i's at mail; jose at mail dot co dot example"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const tw::FoldedText folded(text);
    std::string out;
    std::size_t copied = 0;
    search.find_all(folded, [&](std::size_t, std::size_t from, std::size_t to) {
      ASSERT_LE(copied, from);
      out.append(text, copied, from - copied);
      out += "[X]";
      copied = to;
    });
    out.append(text, copied, std::string::npos);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// The comparison by skeleton: the replacements of several names, longest skeleton first, each
// over the text the longer ones left.
std::string replace_skeletons(std::string text, const std::vector<tw::SkeletonSearch::Name>& names) {
  const tw::SkeletonSearch search(names);
  std::vector<std::size_t> order(names.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return search.skeleton(a).size() > search.skeleton(b).size(); });
  for (const std::size_t k : order) {
    const tw::FoldedText folded(text);
    const tw::TextSkeleton skeleton(folded);
    std::string out;
    std::size_t copied = 0;
    for (const auto& [start, end] : search.finds(folded, skeleton, k)) {
      const auto [from, to] = folded.original_span(start, end);
      if (from < copied) continue;
      out.append(text, copied, from - copied);
      out += "[X]";
      copied = to;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
  }
  return text;
}

TEST(NameMatch, ARegisteredNameIsFoundByItsLettersWhateverJoinsOrSplitsThem) {
  using Form = tw::NameForm;
  const struct {
    std::vector<tw::SkeletonSearch::Name> names;
    const char* text;
    const char* expected;
  } cases[] = {
      // Joined: hashtags, handles, domains, camelCase.
      {{{"Initech Systems"}}, "#InitechSystems, InitechSystems, initechsystems.com", "#[X], [X], [X].com"},
      {{{"Initech Systems"}}, "@initech_systems and initech-systems.example/jobs", "@[X] and [X].example/jobs"},
      {{{"Jane Doe"}}, "#JaneDoe @JaneDoe @janedoe JANEDOE", "#[X] @[X] @[X] [X]"},
      {{{"InitechSystems"}}, "Initech Systems and initech-systems", "[X] and [X]"},
      // Punctuation left out or put in.
      {{{"Se\xC3\xA1n O'Brien"}}, "Sean OBrien, Sean O Brien, SEAN O\xE2\x80\x99" "BRIEN", "[X], [X], [X]"},
      {{{"Anne-Marie Dubois"}}, "AnneMarie Dubois and Anne Marie Dubois", "[X] and [X]"},
      {{{"QVX"}}, "Q.V.X. and Q. V. X. and Q V X", "[X]. and [X]. and [X]"},
      {{{"Acme"}}, "Acme\xCA\xBCs plan, Acme's plan", "[X]\xCA\xBCs plan, [X]'s plan"},
      // A camelCase part is a word of its own: AcmeCorp names Acme.
      {{{"Acme"}}, "AcmeCorp, #AcmeCorp, ACMECorp, MyAcme, iAcme and AcmeX", "[X]Corp, #[X]Corp, [X]Corp, My[X], iAcme and AcmeX"},
      // A title or an initial before the surname, apart from it.
      {{{"Jane Doe"}, {"dr doe", Form::titled}, {"ms doe", Form::titled}, {"j doe", Form::initial}},
       "Dr. Doe, Ms Doe, J. Doe and J Doe", "[X], [X], [X] and [X]"},
      {{{"j doe", Form::initial}, {"dr doe", Form::titled}}, "jdoe, drdoe, Jo Doe, Dr. Does", "jdoe, drdoe, Jo Doe, [X]s"},
      {{{"f angstrom", Form::initial}}, "F. \xC3\x85ngstr\xC3\xB6m wrote", "[X] wrote"},
      // Surname first, but never across a list comma.
      {{{"John Doe"}, {"doe, jane", Form::surname_first}, {"Jane Doe"}},
       "Thanks to John Doe, Jane Smith", "Thanks to [X], Jane Smith"},
      {{{"John Doe"}, {"doe, jane", Form::surname_first}}, "Thanks to John Doe, Jane and Bob", "Thanks to [X], Jane and Bob"},
      {{{"doe, jane", Form::surname_first}}, "Met Doe, Jane today. Doe, Janet stayed.", "Met [X] today. Doe, Janet stayed."},
      // An ordinary word names the employer only capitalised.
      {{{"Apple", Form::plain, true}}, "Apple shipped; an apple a day; APPLE", "[X] shipped; an apple a day; [X]"},
      // Other words stay.
      {{{"Acme"}}, "Acmesoft, Acme2, xAcme, Ac me, Acmess", "Acmesoft, Acme2, xAcme, Ac me, Acmess"},
      {{{"Fiona"}, {"Jane"}, {"Pace"}, {"Maker"}}, "Fionaville, Janet, pacemaker", "Fionaville, Janet, pacemaker"},
      {{{"Globex Systems"}}, "Globex. Systems, Globex - Systems, Globex, Systems, Globex\n\nSystems",
       "Globex. Systems, Globex - Systems, Globex, Systems, Globex\n\nSystems"},
      {{{"Globex Systems"}}, "Globex/Systems, Globex + Systems, Globex \xE2\x80\x94 Systems",
       "Globex/Systems, Globex + Systems, Globex \xE2\x80\x94 Systems"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_skeletons(c.text, c.names), c.expected) << c.text;
}

TEST(NameMatch, NamesOfAPersonAndAnOrganisation) {
  using Form = tw::NameForm;
  const auto forms = tw::name_variants("Jane Doe", true);
  std::vector<std::pair<std::string, Form>> got;
  for (const auto& v : forms) got.emplace_back(v.key, v.form);
  const std::vector<std::pair<std::string, Form>> expected{
      {"doe, jane", Form::surname_first}, {"doe jane", Form::surname_first}, {"mr doe", Form::titled},
      {"ms doe", Form::titled},           {"mrs doe", Form::titled},         {"mx doe", Form::titled},
      {"dr doe", Form::titled},           {"prof doe", Form::titled},        {"j doe", Form::initial}};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(tw::name_variants("Cher", true).empty());

  const struct {
    const char* name;
    const char* core;
  } cores[] = {
      {"Globex Corporation", "Globex"}, {"Hooli, Inc.", "Hooli"},     {"Initrode LLC", "Initrode"},
      {"Acme S.A.S.", "Acme"},          {"Acme S. A.", "Acme"},       {"M\xC3\xBCller GmbH", "M\xC3\xBCller"},
      {"Globex & Co.", "Globex"},       {"Umbrella Co., Ltd.", "Umbrella"}, {"Vandelay Industries plc", "Vandelay Industries"},
      {"Apple Inc.", "Apple"},          {"Initrode Labs", ""},        {"Inc.", ""},
      {"Company", ""},                  {"Globex", ""},
  };
  for (const auto& c : cores) EXPECT_EQ(tw::name_without_legal_form(c.name), c.core) << c.name;
}

// Random texts of troublesome pieces around spellings of one name: every find maps back to
// bytes that are themselves a spelling of the name (their own key is the name's), the spans are
// ordered and disjoint, and the folded view's way back never runs backwards.
TEST(NameMatch, FindsMapBackToOriginalBytesThatSpellTheName) {
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "  ", "\t", "\n", "-", "_", "\xE2\x80\x93", "\xC2\xA0", "\xC2\xAD", "\xE2\x80\x8B",
      "\xCC\x88", "\xC3\x9F", "\xEF\xAC\x81", "\xE6\xA0\xAA", "\xE2\x84\xA2", "\xFF", ".", "(", "9",
      "Globex Systems", "GLOBEX\xC2\xA0 SYSTEMS", "globex-systems", "Glo\xC2\xAD" "bex_Systems",
      "**", "*", "`", "<b>", "</i>", "<br>", "&amp;", "&nbsp;", "&#71;", "%20", "%47", "+", "\\", "~~"};
  const std::string key = tw::name_key("Globex Systems");
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    const tw::FoldedText folded(text);
    for (std::size_t at = 1; at <= folded.text().size(); ++at) ASSERT_LE(folded.origin(at - 1), folded.origin(at));
    ASSERT_EQ(folded.origin(folded.text().size()), text.size());
    const tw::NameSearch search({"Globex Systems"});
    std::size_t previous_end = 0;
    search.find_all(folded, [&](std::size_t, std::size_t from, std::size_t to) {
      ASSERT_LE(previous_end, from) << text;
      ASSERT_LT(from, to);
      EXPECT_EQ(tw::name_key(text.substr(from, to - from)), key) << text.substr(from, to - from);
      previous_end = to;
    });
  }
}

}  // namespace
