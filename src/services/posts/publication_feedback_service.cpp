/*
 * Stores publications and their measurements as JSON details in `audit_events` rows, told apart by
 * `record_type`, and derives the feedback snapshot by reading those rows back. A publication is
 * recorded first, against the approved revision of a post; a measurement is accepted only for a
 * publication ID that already has a row. Nothing is updated in place: a further measurement is a
 * new row, and the snapshot keeps the last one read for each publication. The insight sentences
 * are computed on each request and not stored. Blank or mismatched input is refused before
 * anything is inserted.
 */
#include "services/posts/publication_feedback_service.hpp"

#include <charconv>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "records/vault/audit_details.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::posts {

namespace {

using records::PerformanceRecordView;
using records::PublicationView;
using topics::text_column;

template <class T = void>
using Outcome = std::expected<T, AppError>;

// Refusals of bad input and of missing records share this one error kind, so a caller can tell
// them apart only by the text.
AppError refused(std::string text) { return AppError(ErrorKind::InvalidVault, std::move(text)); }

std::string trimmed(std::string_view text) { return std::string{::tw::trim_white_space(text)}; }

// Both loaders depend on this ascending order: the snapshot lets a later row overwrite an earlier
// one, so the last row read counts as the newest. `audit_id` settles equal times, which keeps the
// order the same from one read to the next.
constexpr std::string_view kRowsByType =
    "SELECT record_id,details_json,occurred_at FROM audit_events\n"
    "         WHERE record_type=?1 ORDER BY occurred_at ASC,audit_id ASC";

Outcome<sqlite::Connection> open_feedback(const std::filesystem::path& vault) {
  TW_CHECK(open_canonical_store(vault));
  return open_canonical_connection(vault);
}

// A parse failure becomes an `AppError` and ends the whole load; a row with unreadable details is
// not skipped.
template <class T>
Outcome<T> read_details(std::string_view text) {
  auto read = json::read_text<T>(text);
  if (!read) return std::unexpected(AppError::json(std::move(read.error())));
  return std::move(*read);
}

Outcome<std::vector<PerformanceRecordView>> load_performance(sqlite::Connection& connection) {
  auto statement = TW_DB(connection.prepare(kRowsByType));
  TW_DB_CHECK(statement.bind_text(1, "performance_record"));
  std::vector<PerformanceRecordView> records;
  while (TW_DB(statement.step())) {
    PerformanceRecordView record;
    record.performance_id = TW_TRY(text_column(statement, 0));
    auto details = TW_TRY(read_details<records::PerformanceDetails>(TW_TRY(text_column(statement, 1))));
    record.recorded_at = TW_TRY(text_column(statement, 2));
    record.publication_id = std::move(details.publication_id);
    record.metrics = details.metrics;
    record.notes = std::move(details.notes);
    records.push_back(std::move(record));
  }
  return records;
}

// Only A to Z are folded, so "Blog" equals "BLOG" while "É" and "é" stay different, since their
// bytes are compared as they are. The length check comes first and keeps `b[i]` within range.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// `sql` must number its parameters as bound here: audit ID, record type, record ID, details, time.
// The event type is not a parameter; each caller writes it into its own statement. The audit ID is
// made here and is separate from the ID of the record the row describes.
Outcome<> insert_row(sqlite::Connection& connection, std::string_view sql, std::string_view record_type,
                     std::string_view record_id, std::string_view details, std::string_view now) {
  const std::string audit_id = new_id("audit_");
  auto statement = TW_DB(connection.prepare(sql));
  TW_DB_CHECK(statement.bind_text(1, audit_id));
  TW_DB_CHECK(statement.bind_text(2, record_type));
  TW_DB_CHECK(statement.bind_text(3, record_id));
  TW_DB_CHECK(statement.bind_text(4, details));
  TW_DB_CHECK(statement.bind_text(5, now));
  TW_DB_CHECK(statement.run());
  return {};
}

// a/b >= c/d without rounding.
bool ratio_at_least(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  // Cross-multiplying gives the order of the fractions as long as `b` and `d` are not zero, and a
  // product of two 64-bit numbers always fits in 128 bits. For 5/100 against 3/60 it compares 5*60
  // = 300 with 3*100 = 300 and answers true, as equal rates count as "at least".
  return static_cast<unsigned __int128>(a) * d >= static_cast<unsigned __int128>(c) * b;
}

// Finds the record with the highest `metric` per impression and words it as an insight, or answers
// nothing when no record has impressions. The member pointer lets one search serve both saves and
// profile views. The sample count is the size of `latest`, including records passed over for
// having no impressions.
std::optional<records::FeedbackInsightView> rate_insight(std::string_view kind, std::string_view label,
                                                         std::uint64_t records::PerformanceMetrics::*metric,
                                                         const std::vector<PerformanceRecordView>& latest,
                                                         const std::vector<PublicationView>& publications) {
  const PerformanceRecordView* best = nullptr;
  for (const auto& record : latest) {
    // A zero denominator would make the comparison true for any metric and later divide by zero in
    // the statement.
    if (record.metrics.impressions == 0) continue;
    // On a tie the later record replaces the earlier one. The snapshot passes records sorted by
    // publication ID, so the greater ID wins.
    if (!best || ratio_at_least(record.metrics.*metric, record.metrics.impressions, best->metrics.*metric,
                                best->metrics.impressions))
      best = &record;
  }
  if (!best) return std::nullopt;
  std::string title = "Unknown Post";
  for (const auto& publication : publications) {
    if (publication.publication_id == best->publication_id) {
      title = publication.post_title;
      break;
    }
  }
  return records::FeedbackInsightView{
      std::string{kind},
      format_rate_insight_statement(title, label, best->metrics.*metric, best->metrics.impressions),
      static_cast<std::uint64_t>(latest.size())};
}

}  // namespace

std::string format_rate_insight_statement(std::string_view title, std::string_view label, std::uint64_t metric,
                                          std::uint64_t impressions) {
  // `impressions` must not be zero; `rate_insight` drops such records before calling. With 7 saves
  // on 900 impressions the rate is 7000 / 900 = 7.77..., written as "7.8".
  const double rate = static_cast<double>(metric) * 1000.0 / static_cast<double>(impressions);
  // The C locale's form whatever locale the window set: never a decimal comma.
  char buffer[64];
  // The largest 64-bit metric over one impression gives 23 digits before the point, so 64
  // characters are enough for any finite rate.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed, 1);
  const std::string_view text = ec == std::errc{} ? std::string_view(buffer, end - buffer) : std::string_view{"0.0"};
  return std::string{title} + " currently has the highest observed " + std::string{label} + " rate at " +
         std::string{text} + " per 1,000 impressions.";
}

Outcome<std::vector<PublicationView>> load_publications(sqlite::Connection& connection) {
  auto statement = TW_DB(connection.prepare(kRowsByType));
  TW_DB_CHECK(statement.bind_text(1, "post_publication"));
  // Prepared once and reused for every row. The title is the one the post has now, not the one it
  // had when it was published.
  auto title_query = TW_DB(connection.prepare("SELECT title FROM posts WHERE post_id=?1"));
  std::vector<PublicationView> publications;
  while (TW_DB(statement.step())) {
    PublicationView view;
    view.publication_id = TW_TRY(text_column(statement, 0));
    auto details = TW_TRY(read_details<records::PublicationDetails>(TW_TRY(text_column(statement, 1))));
    view.recorded_at = TW_TRY(text_column(statement, 2));
    // SQLite refuses to bind a statement that has been stepped until it is reset, so this must
    // come before the bind in each round.
    title_query.reset();
    TW_DB_CHECK(title_query.bind_text(1, details.post_id));
    view.post_title = TW_DB(title_query.step()) ? TW_TRY(text_column(title_query, 0)) : std::string{"Unknown Post"};
    // `details.post_id` may be moved out only now, after the title query has used it.
    view.post_id = std::move(details.post_id);
    view.revision_id = std::move(details.revision_id);
    view.platform = std::move(details.platform);
    view.published_at = std::move(details.published_at);
    view.publication_url = std::move(details.publication_url);
    publications.push_back(std::move(view));
  }
  return publications;
}

// Records that the approved revision went out on a platform, or answers the record already held
// for the same post, revision and platform. Repeating a call therefore adds no second row. The
// trimmed values are the ones compared, stored and returned.
Outcome<PublicationView> mark_post_published(const std::filesystem::path& vault,
                                             const records::MarkPostPublishedRequest& request) {
  auto connection = TW_TRY(open_feedback(vault));
  const std::string post_id = trimmed(request.post_id);
  const std::string revision_id = trimmed(request.revision_id);
  const std::string platform = trimmed(request.platform);
  const std::string published_at = trimmed(request.published_at);
  if (post_id.empty()) return std::unexpected(refused("Post ID is required."));
  if (revision_id.empty()) return std::unexpected(refused("Revision ID is required."));
  if (platform.empty()) return std::unexpected(refused("Publication platform is required."));
  // The time is only checked for being present; its text is stored as given, without parsing.
  if (published_at.empty()) return std::unexpected(refused("Publication time is required."));
  std::optional<std::string> url;
  // A URL of nothing but white space counts as no URL.
  if (request.publication_url) {
    std::string value = trimmed(*request.publication_url);
    if (!value.empty()) url = std::move(value);
  }

  // The duplicate check and the insert under one write lock, so racing marks record one row.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  auto post = TW_DB(connection.prepare("SELECT title,status,final_approved_revision_id FROM posts WHERE post_id=?1"));
  TW_DB_CHECK(post.bind_text(1, post_id));
  if (!TW_DB(post.step())) return std::unexpected(refused("Post " + post_id + " was not found."));
  const std::string title = TW_TRY(text_column(post, 0));
  const std::string status = TW_TRY(text_column(post, 1));
  const auto approved = TW_TRY(topics::optional_text_column(post, 2));
  // Any status other than "working" passes here; the revision check that follows then demands an
  // approved revision with exactly this ID.
  if (status == "working") return std::unexpected(refused("Only a final-approved Post can be marked published."));
  if (!approved || *approved != revision_id)
    return std::unexpected(refused("Publication must reference the exact final-approved Revision."));

  // A match is returned as it was first stored. Marking "blog" and later "BLOG" with another time
  // or URL gives back the first record, and the new time and URL are dropped.
  for (auto& existing : TW_TRY(load_publications(connection))) {
    if (existing.post_id == post_id && existing.revision_id == revision_id &&
        equal_ignoring_ascii_case(existing.platform, platform)) {
      scope.rollback();
      return std::move(existing);
    }
  }
  PublicationView view;
  view.publication_id = new_id("publication_");
  // The same value becomes the row's `occurred_at`, so the returned view carries the time that
  // `load_publications` will read later.
  view.recorded_at = now_rfc3339();
  view.post_id = post_id;
  view.post_title = title;
  view.revision_id = revision_id;
  view.platform = platform;
  view.published_at = published_at;
  view.publication_url = url;
  // These keys are what `load_publications` parses back into `PublicationDetails`, so a change has
  // to be made on both sides. A missing URL is written as an explicit null.
  const nlohmann::json details{{"platform", platform},
                               {"postId", post_id},
                               {"publicationUrl", url ? nlohmann::json(*url) : nlohmann::json(nullptr)},
                               {"publishedAt", published_at},
                               {"revisionId", revision_id}};
  TW_CHECK(insert_row(connection,
                      "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
                      "occurred_at)\n         VALUES (?1,'post_marked_published',?2,?3,'user',?4,?5)",
                      "post_publication", view.publication_id, json::write_value_compact(details), view.recorded_at));
  TW_CHECK(scope.commit());
  return view;
}

// Adds one measurement to an existing publication. There is no duplicate check: each call inserts
// a new row, and the snapshot uses the last. Zero impressions are accepted here and left out when
// rates are compared.
Outcome<PerformanceRecordView> record_post_performance(const std::filesystem::path& vault,
                                                       const records::RecordPostPerformanceRequest& request) {
  auto connection = TW_TRY(open_feedback(vault));
  const std::string publication_id = trimmed(request.publication_id);
  if (publication_id.empty()) return std::unexpected(refused("Publication ID is required."));
  auto exists = TW_DB(connection.prepare(
      "SELECT EXISTS(SELECT 1 FROM audit_events WHERE record_type=?1 AND record_id=?2)"));
  TW_DB_CHECK(exists.bind_text(1, "post_publication"));
  TW_DB_CHECK(exists.bind_text(2, publication_id));
  if (!TW_DB(exists.step()) || exists.column_int64(0) == 0)
    return std::unexpected(refused("Publication " + publication_id + " was not found."));

  PerformanceRecordView view;
  view.performance_id = new_id("performance_");
  view.recorded_at = now_rfc3339();
  view.publication_id = publication_id;
  view.metrics = request.metrics;
  view.notes = trimmed(request.notes);
  const auto& m = request.metrics;
  const nlohmann::json details{{"metrics",
                                {{"comments", m.comments},
                                 {"impressions", m.impressions},
                                 {"profileViews", m.profile_views},
                                 {"reactions", m.reactions},
                                 {"reposts", m.reposts},
                                 {"saves", m.saves}}},
                               {"notes", view.notes},
                               {"publicationId", publication_id}};
  TW_CHECK(insert_row(connection,
                      "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
                      "occurred_at)\n         VALUES (?1,'post_performance_recorded',?2,?3,'user',?4,?5)",
                      "performance_record", view.performance_id, json::write_value_compact(details),
                      view.recorded_at));
  return view;
}

// Builds the insights from the number of publications measured, not the number of measurements:
// five records spread over two publications count as 2. Rates are compared only from three
// measured publications upward.
Outcome<records::FeedbackSnapshotView> get_feedback_snapshot(const std::filesystem::path& vault) {
  auto connection = TW_TRY(open_feedback(vault));
  records::FeedbackSnapshotView snapshot;
  snapshot.publications = TW_TRY(load_publications(connection));
  std::map<std::string, PerformanceRecordView> latest;
  // Records arrive oldest first, so each assignment replaces the earlier one for that publication.
  // `std::move` is only a cast, so the key is still whole when the map looks it up.
  for (auto& record : TW_TRY(load_performance(connection))) latest[record.publication_id] = std::move(record);
  for (auto& [id, record] : latest) snapshot.latest_performance.push_back(std::move(record));

  const std::uint64_t p = snapshot.publications.size();
  const std::uint64_t m = snapshot.latest_performance.size();
  auto& insights = snapshot.insights;
  if (p == 0) {
    insights.push_back({"baseline", "No manually published Posts are recorded yet.", 0});
  } else if (m == 0) {
    insights.push_back(
        {"baseline", std::to_string(p) + " published Post(s) are recorded, but none has a performance snapshot yet.", 0});
  } else if (m <= 2) {
    insights.push_back({"sample_warning",
                        "Only " + std::to_string(m) +
                            " published Post(s) have measurements. Treat this as baseline data, not a reusable "
                            "content rule.",
                        m});
  } else {
    // If none of the latest records has impressions, both rate insights are absent and only the
    // closing caution is added.
    if (auto save = rate_insight("save_rate", "save", &records::PerformanceMetrics::saves, snapshot.latest_performance,
                                 snapshot.publications))
      insights.push_back(std::move(*save));
    if (auto views = rate_insight("profile_view_rate", "profile view", &records::PerformanceMetrics::profile_views,
                                  snapshot.latest_performance, snapshot.publications))
      insights.push_back(std::move(*views));
    insights.push_back({"interpretation_boundary",
                        "Observed rates are descriptive only. Tellwick is not claiming the Post caused the outcome; "
                        "test the pattern again before turning it into a rule.",
                        m});
  }
  return snapshot;
}

}  // namespace tw::services::posts
