#include "services/privacy/redaction_service.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/english_words.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

struct TokenSpan {
  std::size_t start;
  std::size_t end;
};

bool replaced_in_mode(r::EntitySensitivity sensitivity, r::CloudIdentifierMode mode) {
  switch (sensitivity) {
    case r::EntitySensitivity::public_: return false;
    case r::EntitySensitivity::private_:
    case r::EntitySensitivity::ask_before_cloud: return mode == r::CloudIdentifierMode::redact;
    case r::EntitySensitivity::never_send_to_cloud: return true;
  }
  return true;
}

bool token_letter(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// Tokens in the shape the registry issues them ("[PREFIX_N]", the prefix capitals and
// underscores), as byte spans, in order.
std::vector<TokenSpan> token_spans(std::string_view text) {
  std::vector<TokenSpan> spans;
  for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
    std::size_t i = open + 1;
    while (i < text.size() && token_letter(text[i])) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || i >= text.size() || text[i] != ']') continue;
    if (digits < open + 3 || text[open + 1] == '_' || text[digits - 1] != '_') continue;
    spans.push_back({open, i + 1});
  }
  return spans;
}

bool touches_token(const std::vector<TokenSpan>& tokens, std::pair<std::size_t, std::size_t> span) {
  auto it = std::lower_bound(tokens.begin(), tokens.end(), span.first,
                             [](const TokenSpan& t, std::size_t at) { return t.end <= at; });
  return it != tokens.end() && it->start < span.second;
}

constexpr std::size_t kLeastPhoneDigits = 8, kMostPhoneDigits = 15;

// How many digits of an international number are its country code (ITU-T E.164: 1 and 7 alone,
// the two-digit codes, three digits for every other).
std::size_t country_code_length(std::string_view digits) {
  if (digits.empty()) return 0;
  if (digits[0] == '1' || digits[0] == '7') return 1;
  if (digits.size() < 2) return 0;
  static constexpr std::string_view kTwo[] = {"20", "27", "30", "31", "32", "33", "34", "36", "39", "40", "41", "43",
                                              "44", "45", "46", "47", "48", "49", "51", "52", "53", "54", "55", "56",
                                              "57", "58", "60", "61", "62", "63", "64", "65", "66", "81", "82", "84",
                                              "86", "90", "91", "92", "93", "94", "95", "98"};
  for (const auto two : kTwo)
    if (digits.substr(0, 2) == two) return 2;
  return 3;
}

// The digit strings a registered number is written as: with its country code and without, the
// national number with its trunk zero, and "+44 (0)20" for "+44 20". A number written without
// a country code is taken as North American when it has ten digits (or eleven after a 1).
std::vector<std::string> phone_forms(std::string_view registered) {
  std::string digits;
  std::size_t first_group = 0;  // digits in the first group after a "+" or "00"
  bool international = false, in_first = true, seen_digit = false;
  for (std::size_t at = 0; at < registered.size();) {
    const char32_t cp = next_code_point(registered, at);
    const auto value = u_charDigitValue(static_cast<UChar32>(cp));
    if (value >= 0 && value <= 9) {
      digits.push_back(static_cast<char>('0' + value));
      if (in_first) ++first_group;
      seen_digit = true;
    } else if (cp == '+' && !seen_digit) {
      international = true;
    } else if (seen_digit) {
      in_first = false;
    }
  }
  if (!international && digits.starts_with("00") && digits.size() > 10) {
    international = true;
    digits.erase(0, 2);
    first_group = first_group > 2 ? first_group - 2 : 0;
  }
  std::vector<std::string> forms;
  const auto add = [&](std::string form) {
    if (form.size() >= kLeastPhoneDigits && form.size() <= kMostPhoneDigits &&
        std::find(forms.begin(), forms.end(), form) == forms.end())
      forms.push_back(std::move(form));
  };
  if (!international) {
    if (digits.size() == 11 && digits.front() == '1') digits.erase(0, 1);
    if (digits.size() == 10) {
      add(digits);
      add("1" + digits);
    } else {
      add(digits);
      if (digits.starts_with("0")) add(digits.substr(1));
    }
    return forms;
  }
  const std::size_t code = first_group >= 1 && first_group <= 3 && first_group < digits.size() ? first_group
                                                                                                : country_code_length(digits);
  const std::string country = digits.substr(0, code);
  std::string national = digits.substr(code);
  if (national.starts_with("0")) national.erase(0, 1);  // "+44 (0)20 ..." as registered
  add(country + national);
  add("00" + country + national);
  add(national);
  if (country != "1") {
    add("0" + national);
    add(country + "0" + national);
  }
  return forms;
}

// The phone pass: every number in the reader's view whose digits are a registered phone's
// becomes that entity's token, however it is punctuated, grouped, broken over a line or glued to
// letters and extensions. A country code 1 in front ("+1 555 ...", "1-555-...") and an opening
// "(" before the area code go with it. Texts that are not UTF-8 never reach here through the
// gate or the scans, which refuse them; they keep their bytes.
void replace_phones(std::string& text, const std::unordered_map<std::string, std::size_t>& phones,
                    const r::PrivateEntityRegistry& registry, std::map<std::string, std::uint64_t>& totals) {
  // Most values hold too few digits (nor a digit of another script): no view for them.
  std::size_t digits = 0;
  bool may_hold = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= '0' && c <= '9' && ++digits == kLeastPhoneDigits)) {
      may_hold = true;
      break;
    }
  }
  if (!may_hold) return;
  struct Find {
    std::size_t from, to;
    std::size_t entity;
  };
  std::vector<Find> finds;
  const ReaderView view(text);
  for_each_digit_run(view, kLeastPhoneDigits, [&](const std::string& run, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    // The run's groups (digits written together); a number is whole groups whose digits are one
    // of a registered number's forms, so a longer number that holds the digits is another number.
    std::vector<std::size_t> group_start{0};
    for (std::size_t d = 1; d < run.size(); ++d)
      if (spans[d].first != spans[d - 1].second) group_start.push_back(d);
    group_start.push_back(run.size());
    for (std::size_t g = 0; g + 1 < group_start.size();) {
      // The longest run of whole groups from here that is a registered form.
      std::size_t best = 0;
      auto entity = phones.end();
      for (std::size_t h = g + 1; h < group_start.size() && group_start[h] - group_start[g] <= kMostPhoneDigits; ++h) {
        const std::size_t length = group_start[h] - group_start[g];
        if (length < kLeastPhoneDigits) continue;
        if (const auto found = phones.find(run.substr(group_start[g], length)); found != phones.end()) {
          best = h;
          entity = found;
        }
      }
      if (entity == phones.end()) {
        ++g;
        continue;
      }
      const std::size_t first = group_start[g], length = group_start[best] - first;
      finds.push_back({spans[first].first, spans[first + length - 1].second, entity->second});
      g = best;
    }
  });
  if (finds.empty()) return;
  std::sort(finds.begin(), finds.end(), [](const Find& a, const Find& b) { return a.from < b.from; });
  const std::vector<TokenSpan> tokens = token_spans(text);
  std::string out;
  std::size_t copied = 0;
  for (const auto& find : finds) {
    std::size_t from = find.from;
    if (from < copied || touches_token(tokens, {find.from, find.to})) continue;
    if (from > copied && text[from - 1] == '+') --from;
    else if (from > copied && text[from - 1] == '(' && text.find(')', from) < find.to) --from;
    const auto& e = registry.entities[find.entity];
    out.append(text, copied, from - copied);
    out += e.public_token;
    copied = find.to;
    totals[e.entity_id] += 1;
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// The address pass: a registered address written in a form people type to hide it ("jdoe at
// northwind dot example") becomes its entity's token; the plain form is a name like any other.
std::size_t replace_addresses(std::string& text, FoldedText& folded, const AddressSearch& addresses,
                              const std::vector<std::size_t>& entity_of, const r::PrivateEntityRegistry& registry,
                              std::map<std::string, std::uint64_t>& totals) {
  struct Find {
    std::size_t from, to, entity;
  };
  std::vector<Find> finds;
  addresses.find_all(folded, [&](std::size_t a, std::size_t from, std::size_t to) { finds.push_back({from, to, entity_of[a]}); });
  if (finds.empty()) return 0;
  std::sort(finds.begin(), finds.end(), [](const Find& a, const Find& b) { return a.from < b.from; });
  const std::vector<TokenSpan> tokens = token_spans(text);
  std::string out;
  std::size_t copied = 0, count = 0;
  for (const auto& find : finds) {
    if (find.from < copied || touches_token(tokens, {find.from, find.to})) continue;
    const auto& e = registry.entities[find.entity];
    out.append(text, copied, find.from - copied);
    out += e.public_token;
    copied = find.to;
    totals[e.entity_id] += 1;
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  folded = FoldedText(text);
  return count;
}

}  // namespace

std::optional<r::RedactionReplacement> format_entity_token(const std::map<std::string, std::uint64_t>& totals,
                                                           const r::PrivateEntity& entity) {
  auto it = totals.find(entity.entity_id);
  if (it == totals.end()) return std::nullopt;
  return r::RedactionReplacement{entity.entity_id, entity_type_display_lower(entity.entity_type), entity.public_token,
                                 it->second};
}

namespace {

bool organisation(r::EntityType type) {
  return type == r::EntityType::employer || type == r::EntityType::client || type == r::EntityType::organization;
}

}  // namespace

namespace {

// The names one registered name is searched as: itself, its other spellings, and for an
// organisation its name without its legal form.
std::vector<SkeletonSearch::Name> names_of(const std::string& name, bool person, bool organisation) {
  std::vector<SkeletonSearch::Name> out{{name, NameForm::plain, false}};
  for (auto& variant : name_variants(name, person)) out.push_back({std::move(variant.key), variant.form, false});
  if (!organisation) return out;
  if (std::string core = name_without_legal_form(name); !core.empty()) {
    const bool ordinary = core.find_first_of(" \t") == std::string::npos && is_ordinary_word(core);
    out.push_back({std::move(core), NameForm::plain, ordinary});
  }
  return out;
}

}  // namespace

std::vector<SearchedName> searched_names(const r::PrivateEntityRegistry& registry, r::CloudIdentifierMode mode) {
  // Working out a name's spellings folds it several times; a thread keeps what it worked out,
  // up to a bound, as the gate reads the same registry for every outbound text.
  thread_local std::unordered_map<std::string, std::vector<SkeletonSearch::Name>> known;
  thread_local std::string key;
  std::vector<SearchedName> out;
  for (std::size_t e = 0; e < registry.entities.size(); ++e) {
    const auto& entity = registry.entities[e];
    if (entity.status == r::EntityStatus::merged || entity.status == r::EntityStatus::archived) continue;
    if (!replaced_in_mode(entity.sensitivity, mode)) continue;
    const bool person = entity.entity_type == r::EntityType::person;
    const bool company = organisation(entity.entity_type);
    const auto add = [&](const std::string& name) {
      key.assign(person ? "p" : company ? "o" : "-");
      key += name;
      auto found = known.find(key);
      if (found == known.end()) {
        if (known.size() >= 65536) known.clear();
        found = known.emplace(key, names_of(name, person, company)).first;
      }
      for (const auto& searched : found->second) out.push_back({searched, e});
    };
    add(entity.canonical_name);
    for (const auto& alias : entity.aliases)
      if (alias.status != "rejected") add(alias.value);
  }
  return out;
}

namespace {

SkeletonSearch search_names(const r::PrivateEntityRegistry& registry, r::CloudIdentifierMode mode,
                            std::vector<std::string>& names, std::vector<std::size_t>& entity_of) {
  std::vector<SkeletonSearch::Name> search;
  for (auto& searched : searched_names(registry, mode)) {
    names.push_back(searched.name.text);
    entity_of.push_back(searched.entity);
    search.push_back(std::move(searched.name));
  }
  return SkeletonSearch(search);
}

AddressSearch search_addresses(const r::PrivateEntityRegistry& registry, const std::vector<std::string>& names,
                               const std::vector<std::size_t>& entity_of, std::vector<std::size_t>& address_entity) {
  std::vector<std::string> addresses;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (registry.entities[entity_of[k]].entity_type != r::EntityType::email) continue;
    if (names[k].find('@') == std::string::npos) continue;
    addresses.push_back(names[k]);
    address_entity.push_back(entity_of[k]);
  }
  return AddressSearch(addresses);
}

}  // namespace

// What a registry's names compile to in one mode: made from the entities' types, statuses,
// sensitivities, names and aliases alone.
struct NameRedactor::Prepared {
  std::vector<std::string> names;
  std::vector<std::size_t> entity_of;  // registry position of each name's entity
  SkeletonSearch keys;
  std::vector<std::size_t> address_entity;  // registry position of each address's entity
  AddressSearch addresses;
  std::vector<std::size_t> order;
  std::unordered_map<std::string, std::size_t> phones;  // phone digits -> registry position

  Prepared(const r::PrivateEntityRegistry& registry, r::CloudIdentifierMode mode)
      : keys(search_names(registry, mode, names, entity_of)),
        addresses(search_addresses(registry, names, entity_of, address_entity)) {
    // Longest first by skeleton, so a longer name is replaced before a shorter one inside it.
    order.resize(names.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys.skeleton(a).size() > keys.skeleton(b).size(); });
    // The first live phone entity with these digits stands for them (an older vault may hold one
    // number registered twice in two spellings).
    for (std::size_t k = 0; k < names.size(); ++k) {
      const auto& entity = registry.entities[entity_of[k]];
      if (entity.entity_type != r::EntityType::phone) continue;
      for (auto& digits : phone_forms(names[k])) phones.try_emplace(std::move(digits), entity_of[k]);
    }
  }
};

namespace {

// The inputs of `NameRedactor::Prepared`, to tell a registry whose names are those of the last
// one a thread prepared: the gate prepares one per outbound text from a registry that seldom
// changes between them.
struct PreparedInputs {
  struct Entity {
    r::EntityType type;
    r::EntityStatus status;
    r::EntitySensitivity sensitivity;
    std::string name;
    std::vector<std::pair<std::string, std::string>> aliases;  // value, status
  };
  r::CloudIdentifierMode mode{};
  std::vector<Entity> entities;

  bool same(const r::PrivateEntityRegistry& registry, r::CloudIdentifierMode m) const {
    if (m != mode || registry.entities.size() != entities.size()) return false;
    for (std::size_t e = 0; e < entities.size(); ++e) {
      const auto& a = entities[e];
      const auto& b = registry.entities[e];
      if (a.type != b.entity_type || a.status != b.status || a.sensitivity != b.sensitivity || a.name != b.canonical_name ||
          a.aliases.size() != b.aliases.size())
        return false;
      for (std::size_t i = 0; i < a.aliases.size(); ++i)
        if (a.aliases[i].first != b.aliases[i].value || a.aliases[i].second != b.aliases[i].status) return false;
    }
    return true;
  }
  void take(const r::PrivateEntityRegistry& registry, r::CloudIdentifierMode m) {
    mode = m;
    entities.clear();
    for (const auto& entity : registry.entities) {
      Entity copy{entity.entity_type, entity.status, entity.sensitivity, entity.canonical_name, {}};
      for (const auto& alias : entity.aliases) copy.aliases.emplace_back(alias.value, alias.status);
      entities.push_back(std::move(copy));
    }
  }
};

}  // namespace

NameRedactor::NameRedactor(const r::PrivateEntityRegistry& registry, r::CloudIdentifierMode mode)
    : registry_(&registry), mode_(mode) {
  thread_local PreparedInputs last_inputs;
  thread_local std::shared_ptr<const Prepared> last;
  if (last && last_inputs.same(registry, mode)) {
    prepared_ = last;
    return;
  }
  prepared_ = std::make_shared<const Prepared>(registry, mode);
  last_inputs.take(registry, mode);
  last = prepared_;
}

std::string NameRedactor::redact(std::string_view text, std::map<std::string, std::uint64_t>& totals) const {
  const Prepared& p = *prepared_;
  // The passes run in that order, each over the text the previous ones left; a pass whose name
  // cannot occur is a no-op, so only names present in the current folded text get one.
  std::string current(text);
  if (!p.phones.empty()) replace_phones(current, p.phones, *registry_, totals);
  FoldedText folded(current);
  if (!p.address_entity.empty()) replace_addresses(current, folded, p.addresses, p.address_entity, *registry_, totals);
  TextSkeleton skeleton(folded);
  std::vector<char> present;
  p.keys.mark_present(skeleton, present);
  // Replacements are gathered over one folding of the text and made together, which gives the
  // passes' result as long as no find of a later name stands within the context its acceptance
  // reads of a gathered one; when one does, the gathered ones are made first and the text is
  // folded again. A find wholly inside a gathered one (a shorter name inside a longer) is gone
  // once that is replaced.
  std::vector<TokenSpan> tokens = token_spans(current);
  struct Gathered {
    std::size_t start, end;  // folded
    std::size_t from, to;    // original
    const std::string* token;
  };
  std::vector<Gathered> gathered;  // ordered by position
  const auto gathered_near = [&](std::size_t start, std::size_t end, std::size_t context) {
    auto it = std::lower_bound(gathered.begin(), gathered.end(), start,
                               [&](const Gathered& g, std::size_t at) { return g.end + context <= at; });
    return it != gathered.end() && it->start < end + context;
  };
  const auto inside_gathered = [&](std::size_t start, std::size_t end) {
    auto it = std::upper_bound(gathered.begin(), gathered.end(), start,
                               [](std::size_t at, const Gathered& g) { return at < g.start; });
    return it != gathered.begin() && std::prev(it)->start <= start && end <= std::prev(it)->end;
  };
  const auto make_gathered = [&](bool last) {
    if (gathered.empty()) return;
    std::string out;
    out.reserve(current.size() + gathered.size() * 16);
    std::size_t copied = 0;
    for (const auto& g : gathered) {
      out.append(current, copied, g.from - copied);
      out += *g.token;
      copied = g.to;
    }
    out.append(current, copied, std::string::npos);
    current = std::move(out);
    gathered.clear();
    if (last) return;
    folded = FoldedText(current);
    skeleton = TextSkeleton(folded);
    tokens = token_spans(current);
    // No name becomes present: letters a token brought in are its own, and a find touching a
    // token is refused.
  };
  for (const std::size_t k : p.order) {
    if (!present[k]) continue;
    const auto& entity = registry_->entities[p.entity_of[k]];
    if (p.keys.skeleton(k).empty() || p.names[k] == entity.public_token) continue;
    auto finds = p.keys.occurrences(folded, skeleton, k);
    if (!gathered.empty()) {
      std::erase_if(finds, [&](const SkeletonSearch::Find& f) { return inside_gathered(f.start, f.end); });
      const std::size_t context = p.keys.context(k);
      if (std::any_of(finds.begin(), finds.end(), [&](const auto& f) { return gathered_near(f.start, f.end, context); })) {
        make_gathered(false);
        finds = p.keys.occurrences(folded, skeleton, k);
      }
    }
    // A find that touches a token already in the text (issued by an earlier pass or an earlier
    // redaction) is refused, so a token always stays whole.
    std::size_t count = 0, copied = 0;
    std::vector<Gathered> pass;
    for (const auto& find : finds) {
      if (!find.accepted) continue;
      const auto [from, to] = folded.original_span(find.start, find.end);
      if (from < copied || touches_token(tokens, {from, to})) continue;
      pass.push_back({find.start, find.end, from, to, &entity.public_token});
      copied = to;
      ++count;
    }
    if (count == 0) continue;
    totals[entity.entity_id] += count;
    std::vector<Gathered> merged;
    merged.reserve(gathered.size() + pass.size());
    std::merge(gathered.begin(), gathered.end(), pass.begin(), pass.end(), std::back_inserter(merged),
               [](const Gathered& a, const Gathered& b) { return a.start < b.start; });
    gathered = std::move(merged);
  }
  make_gathered(true);
  return current;
}

r::RedactionResult NameRedactor::result(const std::map<std::string, std::uint64_t>& totals) const {
  r::RedactionResult out;
  out.mode = mode_;
  for (const auto& entity : registry_->entities) {
    if (auto entry = format_entity_token(totals, entity)) {
      out.replacement_count += entry->occurrence_count;
      if (entity.sensitivity == r::EntitySensitivity::never_send_to_cloud) out.contains_never_send_entities = true;
      out.replacements.push_back(std::move(*entry));
    }
  }
  std::stable_sort(out.replacements.begin(), out.replacements.end(),
                   [](const r::RedactionReplacement& a, const r::RedactionReplacement& b) {
                     return a.replacement < b.replacement;
                   });
  return out;
}

RedactedExport redact_names(std::string_view text, r::CloudIdentifierMode mode, const r::PrivateEntityRegistry& registry) {
  const NameRedactor redactor(registry, mode);
  std::map<std::string, std::uint64_t> totals;
  RedactedExport out;
  out.text = redactor.redact(text, totals);
  out.result = redactor.result(totals);
  return out;
}

std::expected<ExportPreflight, AppError> export_preflight(const fs::path& vault_folder) {
  ExportPreflight out;
  out.document = TW_TRY(io::read_vault_json<r::VaultDocument>(vault_folder, vault_folder / "vault.json"));
  auto items = TW_TRY(load_review_items(vault_folder, true));
  for (const auto& stored : items) {
    if (stored.item.status != "pending") continue;
    const bool high = stored.item.risk == "high" || stored.item.risk == "critical";
    (high ? out.blocked : out.warnings).push_back(stored.item.review_item_id);
  }
  if (!out.blocked.empty() && out.document.privacy.block_cloud_when_high_risk_review_pending) {
    const std::size_t n = out.blocked.size();
    return std::unexpected(AppError(ErrorKind::ProviderPreflightBlocked,
                                    "Resolve " + std::to_string(n) + " high-risk privacy review item" +
                                        (n == 1 ? "" : "s") + " before exporting this content."));
  }
  return out;
}

std::expected<RedactedExport, AppError> redact_for_export(const fs::path& vault_folder, std::string_view text) {
  auto preflight = TW_TRY(export_preflight(vault_folder));
  auto registry = TW_TRY(load_registry_names(vault_folder));
  RedactedExport out = redact_names(text, preflight.document.privacy.cloud_identifier_mode, registry);
  out.result.warning_review_item_ids = std::move(preflight.warnings);
  out.result.blocked_review_item_ids = std::move(preflight.blocked);
  return out;
}

namespace {

// Brackets a placeholder may stand in, as NFKC gives them (full-width ones fold to these).
char closer_of(char open) { return open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open == '(' ? ')' : 0; }

// The token a bracketed text reads as, in the vault's shape ("[PREFIX_N]"), or empty: the inside
// after NFKC and case folding, without ignorable characters and white space, is letters and
// underscores, an optional "_", "-" (or the dropped space) and digits of any script.
std::string token_reading(std::string_view inside) {
  const icu::Normalizer2* norm = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  if (norm == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString folded = norm->normalize(icu::UnicodeString::fromUTF8(inside), status);
  if (U_FAILURE(status)) return {};
  std::string prefix, digits;
  for (std::int32_t i = 0; i < folded.length();) {
    const UChar32 cp = folded.char32At(i);
    i += U16_LENGTH(cp);
    if (is_white_space(static_cast<char32_t>(cp)) || is_invisible(static_cast<char32_t>(cp))) continue;
    const std::int32_t digit = u_charDigitValue(cp);
    if (digit >= 0 && digit <= 9) {
      digits.push_back(static_cast<char>('0' + digit));
      continue;
    }
    if (!digits.empty()) return {};
    if (cp >= 'a' && cp <= 'z') prefix.push_back(static_cast<char>(cp - 'a' + 'A'));
    else if (cp == '_' || cp == '-' || u_charType(cp) == U_DASH_PUNCTUATION) prefix.push_back('_');
    else return {};
  }
  if (digits.empty() || prefix.empty() || prefix.front() == '_') return {};
  if (prefix.back() == '_') prefix.pop_back();
  if (prefix.empty()) return {};
  return "[" + prefix + "_" + digits + "]";
}

struct ShapeFind {
  std::size_t start, end;  // reader's view bytes
  std::string token;       // as the vault would write it
};

// Bracketed texts in the reader's view (where a Markdown escape "\[" reads as "[" and HTML
// references are decoded) that read as a token, in text order.
std::vector<ShapeFind> token_shapes(const ReaderView& view) {
  const std::string_view text = view.text();
  std::vector<ShapeFind> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    char open = 0;
    if (cp == '[' || cp == '{' || cp == '<' || cp == '(') open = static_cast<char>(cp);
    else if (cp == 0xFF3B) open = '[';
    else if (cp == 0xFF5B) open = '{';
    else if (cp == 0xFF1C) open = '<';
    else if (cp == 0xFF08) open = '(';
    if (open == 0) continue;
    // A token is short: its closer within 64 code points, no other opener before it.
    std::size_t j = i;
    for (std::size_t n = 0; j < text.size() && n < 64; ++n) {
      const std::size_t at = j;
      const char32_t c = next_code_point(text, j);
      char folded = 0;
      if (c < 0x80) folded = static_cast<char>(c);
      else if (c == 0xFF3D) folded = ']';
      else if (c == 0xFF5D) folded = '}';
      else if (c == 0xFF1E) folded = '>';
      else if (c == 0xFF09) folded = ')';
      else if (c == 0xFF3B) folded = '[';
      else if (c == 0xFF5B) folded = '{';
      else if (c == 0xFF1C) folded = '<';
      else if (c == 0xFF08) folded = '(';
      if (folded == closer_of(open)) {
        std::string token = token_reading(text.substr(i, at - i));
        if (!token.empty()) {
          out.push_back({start, j, std::move(token)});
          i = j;
        }
        break;
      }
      if (folded == '[' || folded == '{' || folded == '<' || folded == '(' || folded == '\n' || folded == ']' ||
          folded == '}' || folded == '>' || folded == ')')
        break;
    }
  }
  // Without brackets: a word of letters joined to a number by "_" ("EMPLOYER_99", "person_7"),
  // or in capitals by "-" or a space ("EMPLOYER-99", "EMPLOYER 99").
  const auto word_byte = [](char c) { return is_ascii_alnum(static_cast<unsigned char>(c)) || c == '_'; };
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::vector<ShapeFind> bare;
  std::size_t inside = 0;  // index of the next bracketed find
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (inside < out.size() && out[inside].end <= i) ++inside;
    if (inside < out.size() && out[inside].start <= i) {
      i = out[inside].end - 1;
      continue;
    }
    if (!letter(text[i]) || (i > 0 && word_byte(text[i - 1]))) continue;
    std::size_t j = i;
    bool capitals = true;
    while (j < text.size() && (letter(text[j]) || text[j] == '_')) {
      if (text[j] >= 'a' && text[j] <= 'z') capitals = false;
      ++j;
    }
    std::string prefix(text.substr(i, j - i));
    if (prefix.ends_with('_')) {
      prefix.pop_back();
    } else if (capitals && j < text.size() && (text[j] == '-' || text[j] == ' ')) {
      ++j;
    } else {
      i = j - 1;
      continue;
    }
    const std::size_t digits = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j == digits || (j < text.size() && word_byte(text[j])) || prefix.empty() || prefix.front() == '_') {
      continue;
    }
    for (char& c : prefix)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bare.push_back({i, j, "[" + prefix + "_" + std::string(text.substr(digits, j - digits)) + "]"});
    i = j - 1;
  }
  out.insert(out.end(), bare.begin(), bare.end());
  std::sort(out.begin(), out.end(), [](const ShapeFind& a, const ShapeFind& b) { return a.start < b.start; });
  return out;
}

}  // namespace

std::vector<UnissuedToken> unissued_tokens(std::string_view text, const r::PrivateEntityRegistry& registry) {
  std::vector<UnissuedToken> out;
  if (text.find_first_of("_-[{<(&%\xEF ") == std::string_view::npos) return out;
  const ReaderView view(text);
  const std::vector<ShapeFind> shapes = token_shapes(view);
  if (shapes.empty()) return out;
  std::unordered_set<std::string_view> issued;
  for (const auto& entity : registry.entities) {
    issued.insert(entity.public_token);
    for (const auto& retired : entity.retired_tokens) issued.insert(retired);
  }
  for (const auto& redirect : registry.token_redirects) issued.insert(redirect.retired_token);
  for (const auto& shape : shapes) {
    const std::string_view token = shape.token;
    const std::string prefix(token.substr(1, token.rfind('_') - 1));
    bool vault_prefix = registry.token_counters.contains(prefix);
    for (std::size_t t = 0; !vault_prefix && t < json::EnumDecl<r::EntityType>::values.size(); ++t)
      vault_prefix = r::entity_token_prefix(json::EnumDecl<r::EntityType>::values[t].first) == prefix;
    if (!vault_prefix || issued.contains(token)) continue;
    const auto [from, to] = view.original_span(shape.start, shape.end);
    // Named as written, so the user finds each spelling.
    out.push_back({std::string(text.substr(from, to - from)), from, to});
  }
  return out;
}

std::expected<std::vector<UnissuedToken>, AppError> find_unissued_tokens(const fs::path& vault_folder,
                                                                         std::string_view text) {
  const auto registry = TW_TRY(load_registry_names(vault_folder));
  return unissued_tokens(text, registry);
}

std::string serialize_redaction_result(const r::RedactionResult& result) { return json::write_pretty(result); }

}  // namespace tw::services::privacy
