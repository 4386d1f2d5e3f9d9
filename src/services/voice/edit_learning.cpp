/*
 * Finds wording changes that a user repeats across posts and turns them into suggested writing
 * preferences. Each pair of parent and child revision texts is reduced to one changed run of
 * words, and runs are grouped by kind and normalized text. A group seen in at least two posts
 * becomes a proposal, and analyze_edit_learning then drops the proposals whose key and supporting
 * pairs match a recorded decision. The work leans on string views, so words last only as long as
 * the text they were cut from, and counting posts relies on the query's order.
 */
#include "services/voice/edit_learning.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "json/record.hpp"
#include "records/vault/audit_details.hpp"
#include "core/outcome.hpp"
#include "services/vault/canonical_store.hpp"
#include "core/unicode_text.hpp"
#include "services/voice/voice_evidence.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace fs = std::filesystem;
using records::EditChangeKind;
using records::EditChangeView;
using records::EditPairProvenanceView;

namespace {

// Applied to each side after normalizing, in Unicode scalars: 120 is still grouped, 121 is not.
constexpr std::size_t max_grouped_characters = 120;

// The column order is a contract with collect_edit_learning_proposals, which reads columns 0 to 8
// by position. Ordering by post first keeps a post's pairs together, which the count of distinct
// posts needs. The parent may have any origin; only the child must be the user's.
constexpr std::string_view pair_query =
    "SELECT child.post_id,parent.revision_id,child.revision_id,\n"
    "         parent.origin,parent.authorship_state,child.origin,child.authorship_state,\n"
    "         parent.text_snapshot,child.text_snapshot\n"
    "         FROM post_revisions child\n"
    "         JOIN post_revisions parent\n"
    "           ON parent.revision_id=child.parent_revision_id AND parent.post_id=child.post_id\n"
    "         WHERE child.origin='user'\n"
    "           AND child.authorship_state IN ('user_authored','user_edited_model')\n"
    "         ORDER BY child.post_id ASC,child.sequence ASC";

// How a byte can open a white-space character: ASCII white space is that one byte; every other
// White_Space character starts with C2, E1, E2 or E3 and needs its whole encoding checked.
enum class Lead : unsigned char { none, space, check };

// Built at compile time and indexed by byte value; entries not set below stay Lead::none, the
// enumerator with value zero.
constexpr std::array<Lead, 256> lead_kinds = [] {
  std::array<Lead, 256> kinds{};
  for (unsigned b = 0x09; b <= 0x0D; ++b) kinds[b] = Lead::space;
  kinds[0x20] = Lead::space;
  for (unsigned b : {0xC2u, 0xE1u, 0xE2u, 0xE3u}) kinds[b] = Lead::check;
  return kinds;
}();

// The words of `text` as split_white_space gives them, into a buffer reused from pair to pair.
void split_words(std::string_view text, std::vector<std::string_view>& words) {
  // Clearing keeps the capacity for the next pair. The new words are views into `text`, which must
  // outlive them.
  words.clear();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* start = begin;
  const char* p = begin;
  while (p != end) {
    std::size_t n = 0;
    switch (lead_kinds[static_cast<unsigned char>(*p)]) {
      case Lead::none: ++p; continue;
      case Lead::space: n = 1; break;
      case Lead::check: n = white_space_at_front(std::string_view(p, static_cast<std::size_t>(end - p))); break;
    }
    // The lead byte opened some other character: C2 A0 is a no-break space, but C2 A3 is a pound
    // sign. Moving on by one byte is enough, since the continuation bytes 80 to BF are Lead::none.
    if (n == 0) {
      ++p;
      continue;
    }
    // Nothing is added between neighbouring white-space characters, so "a  b" gives two words and
    // no empty one.
    if (p != start) words.emplace_back(start, static_cast<std::size_t>(p - start));
    p += n;
    start = p;
  }
  // The last word has no white space after it to close it in the loop.
  if (p != start) words.emplace_back(start, static_cast<std::size_t>(p - start));
}

// One list for each side, because a ChangedRun holds spans into both at once. The next split into
// a buffer ends the use of earlier spans into it.
struct WordBuffers {
  std::vector<std::string_view> parent;
  std::vector<std::string_view> child;
};

// The support gathered for one normalized change. The texts are those of the first observation, in
// their original case, while the map key holds the normalized form.
struct ChangeGroup {
  std::optional<std::string> removed_text;
  std::optional<std::string> added_text;
  EditChangeKind kind{};
  std::vector<EditPairProvenanceView> pairs;
  std::size_t distinct_posts = 0;
  std::string_view last_post_id;  // pairs arrive in post order, so a new post is a new id
};

std::string join_words(std::span<const std::string_view> words) {
  std::size_t size = 0;
  for (std::string_view w : words) size += w.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::string_view w : words) {
    // A non-empty result stands for "not the first word", which holds because words are not empty.
    // The reserved size counts one space too many, for the last word.
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

Outcome<records::PostRevisionOrigin> stored_origin(std::string_view text) {
  auto parsed = json::enum_from_text<records::PostRevisionOrigin>(text);
  if (!parsed) return std::unexpected(voice_refusal("Unknown post revision origin " + std::string{text} + "."));
  return *parsed;
}

Outcome<records::PostRevisionAuthorship> stored_authorship(std::string_view text) {
  auto parsed = json::enum_from_text<records::PostRevisionAuthorship>(text);
  if (!parsed) {
    return std::unexpected(voice_refusal("Unknown post revision authorship state " + std::string{text} + "."));
  }
  return *parsed;
}

AppError case_mapping_failure(UErrorCode status) {
  return AppError::io(std::string{"lower-casing failed: "} + u_errorName(status));
}

// Goes from UTF-8 to UTF-16, lower-cases there and converts back. Each conversion runs twice,
// first without a buffer to learn the length and then for real. The status is reset before each
// call because ICU functions return at once when handed a failed status.
Outcome<std::string> icu_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  // The length query has no room to write, so a buffer overflow is its normal answer and not a
  // failure.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::unexpected(case_mapping_failure(status));
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  // The buffer fits the text exactly, leaving no room for a terminator; ICU reports that as a
  // warning, which U_FAILURE does not count.
  u_strFromUTF8(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::unexpected(case_mapping_failure(status));

  // Lower-casing can lengthen a text (U+0130 becomes two units); grow once when told to.
  std::u16string lower(wide.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                   static_cast<int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, so the second attempt has room for the
      // whole result.
      lower.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(case_mapping_failure(status));
    // Cuts off the spare units, which would otherwise be converted as NUL characters at the end.
    lower.resize(static_cast<std::size_t>(n));
    break;
  }
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &length, lower.data(), static_cast<int32_t>(lower.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::unexpected(case_mapping_failure(status));
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, lower.data(), static_cast<int32_t>(lower.size()), &status);
  if (U_FAILURE(status)) return std::unexpected(case_mapping_failure(status));
  return out;
}

// These words open each proposal key, which is fingerprinted and compared with stored decisions.
// Changing one would stop earlier decisions from matching.
std::string_view kind_name(EditChangeKind kind) {
  switch (kind) {
    case EditChangeKind::addition: return "addition";
    case EditChangeKind::removal: return "removal";
    case EditChangeKind::replacement: break;
  }
  return "replacement";
}

// The separator keeps neighbouring ids apart: "ab" with "c" and "a" with "bc" would otherwise give
// the same text.
std::string pair_text(const EditPairProvenanceView& pair) {
  std::string text;
  text.reserve(pair.post_id.size() + pair.parent_revision_id.size() + pair.child_revision_id.size() + 2);
  text.append(pair.post_id).push_back('\x1f');
  text.append(pair.parent_revision_id).push_back('\x1f');
  text.append(pair.child_revision_id);
  return text;
}

// Bytes shared at the front of both texts, eight at a time while they match.
std::size_t common_prefix(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    // Leaves `i` at the start of the differing block, and the byte loop below finds the exact
    // place in it. That loop also handles the tail: 13 equal bytes take one block and five single
    // steps.
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Mirrors common_prefix from the ends. The two can overlap: "aa" and "aaa" share two bytes at the
// front and two at the back, so a caller that uses both must limit one.
std::size_t common_suffix(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  const char* const a_end = a.data() + a.size();
  const char* const b_end = b.data() + b.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a_end - i - 8, 8);
    std::memcpy(&y, b_end - i - 8, 8);
    if (x != y) break;
  }
  while (i < n && a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

// The words of the two lists between their common prefix and their common suffix; the suffix
// never reaches back into the prefix.
struct ChangedRun {
  std::span<const std::string_view> removed;
  std::span<const std::string_view> added;
  bool parted_in_the_middle = false;  // the lists differ at a word both have
};

// From "we use big words" to "we use short words" the prefix is 2 and the suffix 1, leaving "big"
// removed and "short" added, parted in the middle. From "a a" to "a a a" the prefix takes both
// parent words, so the suffix is held at 0, one "a" is added and the lists did not part.
ChangedRun changed_run(std::span<const std::string_view> parent, std::span<const std::string_view> child) {
  const std::size_t shorter = std::min(parent.size(), child.size());
  std::size_t prefix = 0;
  while (prefix < shorter && parent[prefix] == child[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && parent[parent.size() - 1 - suffix] == child[child.size() - 1 - suffix]) ++suffix;
  return {parent.subspan(prefix, parent.size() - suffix - prefix), child.subspan(prefix, child.size() - suffix - prefix),
          prefix < shorter};
}

bool is_ascii_space(char c) { return lead_kinds[static_cast<unsigned char>(c)] == Lead::space; }

ChangedRun changed_words(std::string_view parent_text, std::string_view child_text, WordBuffers& buffers) {
  // Most edits touch a little of a long text, so only the words between the bytes the texts
  // share at either end are split. A cut just after (front) or at (back) an ASCII white-space
  // byte splits a text's words exactly as the whole text splits, since no multi-byte white
  // space can contain an ASCII byte. The shared words then only shift both lists equally,
  // which keeps the result as long as the two middles part at a word both have; otherwise
  // the whole texts are compared.
  std::size_t front = common_prefix(parent_text, child_text);
  while (front > 0 && !is_ascii_space(parent_text[front - 1])) --front;
  // The back is limited to what the front leaves of the shorter text, so the two cuts cannot
  // overlap and the lengths below cannot wrap around.
  const std::size_t shorter = std::min(parent_text.size(), child_text.size());
  std::size_t back = std::min(common_suffix(parent_text, child_text), shorter - front);
  while (back > 0 && !is_ascii_space(parent_text[parent_text.size() - back])) --back;
  // From "we use big words" to "we use short words" the front is 7 bytes and the back 6, so only
  // "big" and "short" are split. With both at 0 the middles would be the whole texts, which the
  // fallback handles.
  if (front > 0 || back > 0) {
    split_words(parent_text.substr(front, parent_text.size() - front - back), buffers.parent);
    split_words(child_text.substr(front, child_text.size() - front - back), buffers.child);
    const ChangedRun run = changed_run(buffers.parent, buffers.child);
    // From "a b" to "a b b" the front is 2 and the back 0. The middles "b" and "b b" run out of
    // shared words without parting, so the whole texts are split instead.
    if (run.parted_in_the_middle) return run;
  }
  split_words(parent_text, buffers.parent);
  split_words(child_text, buffers.child);
  return changed_run(buffers.parent, buffers.child);
}

std::optional<EditChangeView> extract_change(std::string_view parent_text, std::string_view child_text,
                                             WordBuffers& buffers) {
  const auto [removed, added, parted] = changed_words(parent_text, child_text, buffers);
  // The word lists are equal, so the texts differ in white space at most, and that is not counted
  // as an edit.
  if (removed.empty() && added.empty()) return std::nullopt;
  EditChangeView change;
  if (!removed.empty()) change.removed_text = join_words(removed);
  if (!added.empty()) change.added_text = join_words(added);
  change.kind = removed.empty() ? EditChangeKind::addition
                : added.empty() ? EditChangeKind::removal
                                : EditChangeKind::replacement;
  return change;
}

}  // namespace

Outcome<sqlite::Connection> open_edit_learning_db(const fs::path& vault_path) {
  TW_CHECK(check_database_place(vault_path));
  auto connection = TW_DB(sqlite::Connection::open(database_open_path(vault_path).string(), vault_database_vfs()));
  // Waits up to five seconds for another connection's lock before a statement fails as busy.
  TW_DB_CHECK(connection.set_busy_timeout(5000));
  return connection;
}

std::optional<EditChangeView> extract_edit_change(std::string_view parent_text, std::string_view child_text) {
  WordBuffers buffers;
  return extract_change(parent_text, child_text, buffers);
}

// Gives the form in which changes are compared: words joined by single spaces and lower-cased, so
// "  Very   Good " becomes "very good". Pure ASCII skips the trip through ICU.
Outcome<std::string> normalize_edit_text(std::string_view text) {
  const auto words = ::tw::split_white_space(text);
  std::string joined = join_words(words);
  const bool ascii = std::all_of(joined.begin(), joined.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // The full mapping of ASCII is A-Z alone.
    for (char& c : joined) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return joined;
  }
  // U+0020 is neither cased nor case-ignorable, so mapping the joined text keeps each word's
  // own final-sigma context.
  return icu_lower(joined);
}

std::string edit_learning_statement(EditChangeKind kind, std::string_view removed, std::string_view added) {
  switch (kind) {
    case EditChangeKind::addition:
      return "Consider a writing preference to add \"" + std::string{added} + "\" when this pattern recurs.";
    case EditChangeKind::removal:
      return "Consider a writing preference to remove \"" + std::string{removed} + "\" when this pattern recurs.";
    case EditChangeKind::replacement:
      break;
  }
  return "Consider preferring \"" + std::string{added} + "\" over \"" + std::string{removed} +
         "\" when this pattern recurs.";
}

std::string edit_learning_fingerprint(std::string_view text) { return text_content_hash(text); }

// Sorting makes the key independent of the order of the pairs. One more supporting pair gives
// another key, so a proposal already decided on can come up again once it has new support.
std::string edit_learning_support_key(std::span<const EditPairProvenanceView> pairs) {
  std::vector<std::string> texts;
  texts.reserve(pairs.size());
  for (const auto& pair : pairs) texts.push_back(pair_text(pair));
  std::sort(texts.begin(), texts.end());
  std::string key;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) key.push_back('\n');
    key.append(texts[i]);
  }
  return key;
}

Outcome<records::EditLearningAnalysisView> collect_edit_learning_proposals(sqlite::Connection& connection) {
  auto statement = TW_DB(connection.prepare(pair_query));
  records::EditLearningAnalysisView analysis;
  WordBuffers buffers;
  // Every row's columns are checked before a stored word is judged, so an unreadable column
  // anywhere wins over an unknown word in an earlier row.
  std::optional<AppError> unknown_word;
  // Stores a parsed word or keeps its error. Returning false ends the chain of checks below, so
  // the first unknown word of the first such row is the one reported.
  const auto judge = [&](auto parsed, auto& into) {
    if (parsed) {
      into = *parsed;
      return true;
    }
    unknown_word = std::move(parsed.error());
    return false;
  };
  while (TW_DB(statement.step())) {
    std::array<std::string_view, 9> column;
    for (int c = 0; c < 9; ++c) column[static_cast<std::size_t>(c)] = TW_TRY(text_column_view(statement, c));
    // Later rows are still stepped and their columns read, but nothing more is extracted from
    // them.
    if (unknown_word) continue;
    auto change = extract_change(column[7], column[8], buffers);
    // Rows without a word change leave before their origins are judged, so an unknown word in such
    // a row is not reported.
    if (!change) continue;
    records::EditObservationView observation;
    if (!judge(stored_origin(column[3]), observation.parent_origin) ||
        !judge(stored_authorship(column[4]), observation.parent_authorship_state) ||
        !judge(stored_origin(column[5]), observation.child_origin) ||
        !judge(stored_authorship(column[6]), observation.child_authorship_state)) {
      continue;
    }
    // The columns are views into the current row, which the next step invalidates, so what is kept
    // has to be copied out here.
    observation.post_id = column[0];
    observation.parent_revision_id = column[1];
    observation.child_revision_id = column[2];
    observation.changes.push_back(std::move(*change));
    analysis.observations.push_back(std::move(observation));
  }
  if (unknown_word) return std::unexpected(std::move(*unknown_word));

  // Grouping starts once the observations are complete, because groups keep views of their post
  // ids and a growing vector would move them. The map's order also makes the proposals come out
  // sorted by key.
  std::map<std::string, ChangeGroup> groups;
  for (const auto& observation : analysis.observations) {
    const EditChangeView& change = observation.changes.front();
    const std::string removed = TW_TRY(normalize_edit_text(change.removed_text.value_or("")));
    const std::string added = TW_TRY(normalize_edit_text(change.added_text.value_or("")));
    // Leaves a long change out of the groups only; its observation stays in the analysis.
    if (::tw::count_scalars(removed) > max_grouped_characters ||
        ::tw::count_scalars(added) > max_grouped_characters) {
      continue;
    }
    // Replacing "Big" with "short" gives "replacement|big|short", and removing "very" gives
    // "removal|very|".
    std::string key{kind_name(change.kind)};
    key.append("|").append(removed).append("|").append(added);
    auto [at, fresh] = groups.try_emplace(std::move(key));
    ChangeGroup& group = at->second;
    if (fresh) {
      group.removed_text = change.removed_text;
      group.added_text = change.added_text;
      group.kind = change.kind;
    }
    // Comparing with the last post alone is enough because a post's pairs are adjacent. Pairs from
    // posts A, A and B count as two posts and three supporting pairs.
    if (group.distinct_posts == 0 || group.last_post_id != observation.post_id) {
      ++group.distinct_posts;
      group.last_post_id = observation.post_id;
    }
    group.pairs.push_back({observation.post_id, observation.parent_revision_id, observation.child_revision_id});
  }

  for (auto& [key, group] : groups) {
    // Repeating a change within a single post, however often, does not make a proposal.
    if (group.distinct_posts < 2) continue;
    records::EditLearningProposalView proposal;
    proposal.proposal_key = key;
    proposal.kind = group.kind;
    proposal.statement =
        edit_learning_statement(group.kind, group.removed_text.value_or(""), group.added_text.value_or(""));
    // Counted before the pairs are moved out of the group below.
    proposal.support_count = group.pairs.size();
    proposal.distinct_post_count = group.distinct_posts;
    proposal.supporting_pairs = std::move(group.pairs);
    analysis.proposals.push_back(std::move(proposal));
  }
  return analysis;
}

// Accepted and rejected decisions go into the same set, since either one settles a proposal. A
// details text that does not parse fails the whole load instead of being passed over.
Outcome<DecidedSet> load_edit_learning_decisions(sqlite::Connection& connection) {
  auto statement = TW_DB(connection.prepare(
      "SELECT details_json\n         FROM audit_events\n         WHERE record_type=?1 AND event_type IN (?2,?3)"));
  DecidedSet decided;
  // This already steps to the first row, so the loop handles a row before it steps again.
  bool row = TW_TRY(step_first(statement, {"edit_learning_decision", "edit_learning_proposal_accepted",
                                        "edit_learning_proposal_rejected"}));
  for (; row; row = TW_DB(statement.step())) {
    const std::string text = TW_TRY(text_column(statement, 0));
    auto details = json::read_bytes<records::DecisionAuditDetails>(text);
    if (!details) return std::unexpected(AppError::json(std::move(details.error())));
    decided.emplace(std::move(details->proposal_fingerprint), std::move(details->support_fingerprint));
  }
  return decided;
}

Outcome<records::EditLearningAnalysisView> analyze_edit_learning(const fs::path& vault_path) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_edit_learning_db(vault_path));
  auto analysis = TW_TRY(collect_edit_learning_proposals(db));
  const DecidedSet decided = TW_TRY(load_edit_learning_decisions(db));
  if (!decided.empty()) {
    // Both fingerprints must match. A proposal with a decided key but a different set of
    // supporting pairs stays in the answer, and the observations are left as they are.
    std::erase_if(analysis.proposals, [&](const records::EditLearningProposalView& proposal) {
      return decided.contains({edit_learning_fingerprint(proposal.proposal_key),
                               edit_learning_fingerprint(edit_learning_support_key(proposal.supporting_pairs))});
    });
  }
  return analysis;
}

}  // namespace tw::services::voice
