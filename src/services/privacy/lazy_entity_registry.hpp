#pragma once
// The registry as a scan holds it: read and written whole, with the errors and the bytes of the
// whole read and write (services/privacy/entity_registry.hpp), but the occurrences of an entity
// the scan does not ask about stay the bytes they were read as. A scan of one record needs only
// that record's occurrences; parsing and writing again every other one cost an import with a
// large registry several times the plain read and write of the file.
//
// Kept are only occurrence lists exactly as the writer lays them out; any other list (an older
// layout, escapes, numbers in another spelling, unknown keys) is parsed and written again, so
// the file written is byte for byte the one the whole write gives for the same registry. When
// the names cache says this program's writer put the file in place (its stamp unchanged since),
// the lists are not decoded to prove that: they are found by their lines, and only the lists a
// scan asks about are parsed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"

namespace tw::services::privacy {

class LazyEntityRegistry {
 public:
  // As load_entity_registry: io_error, json_error and invalid_vault alike.
  static std::expected<LazyEntityRegistry, AppError> load(const std::filesystem::path& vault_folder);

  // Every entity, the occurrences of an entity whose list was kept left out (the entities a
  // scan appends to such an entity are written after the kept ones). Entities appended later
  // and provisional entities are whole.
  records::PrivateEntityRegistry& registry() { return registry_; }

  // Parses the kept occurrences of each entity that holds one of this record (what a scan of
  // the record looks up), so the registry in memory answers for the record as the whole one.
  // A kept list that does not read is the whole read's json_error, naming the file.
  std::expected<void, AppError> prepare_for_record(std::string_view record_id);

  // As save_entity_registry (the names cache included), the kept lists written back unchanged.
  std::expected<void, AppError> save(const std::filesystem::path& vault_folder);

  // The number of entities whose occurrences are kept unparsed, and whether the names cache
  // vouched for the file so its lists were found by their lines (for tests).
  std::size_t kept_entities() const;
  bool lists_found_by_lines() const { return found_by_lines_; }

 private:
  struct Kept {
    std::size_t open = 0;    // the list's "["
    std::size_t offset = 0;
    std::size_t size = 0;  // 0: nothing kept, the entity's list is whole in memory
    std::vector<std::uint64_t> record_hashes;  // of the kept occurrences' record ids, sorted
  };
  std::expected<void, AppError> materialise(std::size_t position);

  std::filesystem::path vault_folder_;
  bool found_by_lines_ = false;
  std::string bytes_;  // the file as read; the kept lists lie in it
  records::PrivateEntityRegistry registry_;
  std::vector<Kept> kept_;  // by entity position, for the entities read
};

}  // namespace tw::services::privacy
