#pragma once
// The command table: for every command its name, route, argument keys and kinds in read order,
// and the function that serves it. The entries live in command_table.cpp; this header holds
// the machinery that reads the arguments of an entry and answers once.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/answers.hpp"
#include "lib/arguments.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"

namespace tw::lib {

enum class Route : std::uint8_t {
  wrapper,     // synchronous, its own wrapper reads the arguments
  dispatcher,  // synchronous, read by the dispatcher itself
  task,        // asynchronous: a task on the worker pool reads, runs and answers
};

enum class ArgKind : std::uint8_t {
  text,
  optional_u32,
  optional_u64,
  optional_flag,
  enumeration,
  optional_enumeration,
  request,
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view record;  // request records only: the record's name
  bool checked = true;      // false: the record type is not in this build, only its shape is checked
  std::span<const std::string_view> variants = {};  // enumerations: the accepted texts
};

using Handler = void (*)(ipc::Request&& request, ipc::Runtime& runtime);
// Reads every argument in order without serving: the first refusal text, or none. For tools that
// check arguments alone (the fuzz targets).
using ArgumentReader = std::optional<std::string> (*)(std::string_view command,
                                                      const std::optional<nlohmann::json>& args);

struct CommandEntry {
  std::string_view name;
  Route route;
  std::span<const ArgSpec> args;
  Handler handler;
  ArgumentReader read_arguments;
};

// All 110 entries, ordered by name length, then by name.
std::span<const CommandEntry> command_table() noexcept;
// Exact, case-sensitive lookup; allocates nothing.
const CommandEntry* find_command(std::string_view name) noexcept;

// What a serving function gets besides its arguments.
struct CallContext {
  std::string_view command;
  ipc::Runtime& runtime;
};

// Runs `work` (which gives the answer) on the blocking pool and waits; when the work throws or
// is dropped, the answer is the background-task failure payload.
template <class F>
ipc::Answer answer_blocking(ipc::Runtime& runtime, F&& work) {
  auto result = runtime.run_blocking(std::forward<F>(work));
  if (!result) return reject_payload(background_task_failure_payload(std::move(result.error())));
  return std::move(*result);
}

// ---------------------------------------------------------------------------
// Argument descriptors

template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace arg {

template <Key K>
struct Text {
  using value_type = std::string;
  static constexpr ArgSpec spec{K.view(), ArgKind::text, {}};
  static ArgResult<value_type> read(const ArgContext& c) { return read_text_arg(c, spec.key); }
};

template <Key K>
struct OptU32 {
  using value_type = std::optional<std::uint32_t>;
  static constexpr ArgSpec spec{K.view(), ArgKind::optional_u32, {}};
  static ArgResult<value_type> read(const ArgContext& c) { return read_optional_u32_arg(c, spec.key); }
};

template <Key K>
struct OptU64 {
  using value_type = std::optional<std::uint64_t>;
  static constexpr ArgSpec spec{K.view(), ArgKind::optional_u64, {}};
  static ArgResult<value_type> read(const ArgContext& c) { return read_optional_u64_arg(c, spec.key); }
};

template <Key K>
struct OptFlag {
  using value_type = std::optional<bool>;
  static constexpr ArgSpec spec{K.view(), ArgKind::optional_flag, {}};
  static ArgResult<value_type> read(const ArgContext& c) { return read_optional_flag_arg(c, spec.key); }
};

template <Key K, class E>
struct Enum {
  using value_type = E;
  static constexpr ArgSpec spec{K.view(), ArgKind::enumeration, {}, true, json::detail::EnumNames<E>::names};
  static ArgResult<value_type> read(const ArgContext& c) { return read_enum_arg<E>(c, spec.key); }
};

template <Key K, class E>
struct OptEnum {
  using value_type = std::optional<E>;
  static constexpr ArgSpec spec{K.view(), ArgKind::optional_enumeration, {}, true,
                                json::detail::EnumNames<E>::names};
  static ArgResult<value_type> read(const ArgContext& c) { return read_optional_enum_arg<E>(c, spec.key); }
};

// The `request` record. While the record's declaration is not visible, only its shape
// (object or array) is checked and the raw value is passed on.
template <Key Name, class R>
struct Request {
  static constexpr bool declared = json::DeclaredRecord<R>;
  using value_type = std::conditional_t<declared, R, nlohmann::json>;
  static constexpr ArgSpec spec{"request", ArgKind::request, Name.view(), declared};
  static ArgResult<value_type> read(const ArgContext& c) {
    if constexpr (declared) {
      static_assert(json::RecordDecl<R>::name == Name.view(), "record name differs from the table");
      return read_request_arg<R>(c, spec.key);
    } else {
      return read_unchecked_request_arg(c, Name.view(), spec.key);
    }
  }
};

}  // namespace arg

// Asked once the arguments of a command whose first argument is `vaultPath` are read, before it is
// served: the refusal of a vault the command must not use (a newer version's; for a command that
// changes the vault, one that is read-only or on a file system that cannot hold it), or none.
std::optional<ipc::Answer> refuse_vault_use(std::string_view command, const std::string& vault_path);

template <class... Args>
constexpr bool names_vault_first() {
  if constexpr (sizeof...(Args) == 0) {
    return false;
  } else {
    return std::is_same_v<std::tuple_element_t<0, std::tuple<Args...>>, arg::Text<"vaultPath">>;
  }
}

// Reads the arguments of one entry in order, stops at the first refusal, then serves.
template <auto Serve, class... Args>
struct Bound {
  static constexpr std::array<ArgSpec, sizeof...(Args)> specs{Args::spec...};

  template <class... Done>
  static ipc::Answer step(const ArgContext& ctx, CallContext& cc, Done&&... done) {
    constexpr std::size_t i = sizeof...(Done);
    if constexpr (i == sizeof...(Args)) {
      if constexpr (names_vault_first<Args...>()) {
        if (auto refused = refuse_vault_use(cc.command, std::get<0>(std::forward_as_tuple(done...)))) return std::move(*refused);
      }
      return serve(cc, std::forward<Done>(done)...);
    } else {
      using A = std::tuple_element_t<i, std::tuple<Args...>>;
      auto value = A::read(ctx);
      if (!value) return reject_text(value.error());
      return step(ctx, cc, std::forward<Done>(done)..., std::move(*value));
    }
  }

  template <class... Values>
  static ipc::Answer serve(CallContext& cc, Values&&... values) {
    return Serve(cc, std::forward<Values>(values)...);
  }

  static std::optional<std::string> read_only(std::string_view command, const std::optional<nlohmann::json>& args) {
    const ArgContext ctx{command, &args};
    std::optional<std::string> refusal;
    (
        [&] {
          if (refusal) return;
          auto value = Args::read(ctx);
          if (!value) refusal = std::move(value.error());
        }(),
        ...);
    return refusal;
  }

  static ipc::Answer read_and_serve(std::string_view command, const std::optional<nlohmann::json>& args,
                                    ipc::Runtime& runtime) {
    ArgContext ctx{command, &args};
    CallContext cc{command, runtime};
    return step(ctx, cc);
  }

  // Synchronous routes: read, serve and answer before returning.
  static void run_sync(ipc::Request&& request, ipc::Runtime& runtime) {
    OnceResponder once{std::move(request.respond)};
    try {
      once.answer(read_and_serve(request.command, request.args, runtime));
    } catch (const std::exception& e) {
      once.answer(reject_text(std::string{"command "} + request.command + " failed: " + e.what()));
    } catch (...) {
      once.answer(reject_text(std::string{"command "} + request.command + " failed"));
    }
  }

  // Asynchronous route: the whole request moves into a task; nothing is read here.
  static void run_task(ipc::Request&& request, ipc::Runtime& runtime) {
    struct State {
      explicit State(ipc::Request&& r) : once(std::move(r.respond)), command(std::move(r.command)), args(std::move(r.args)) {}
      OnceResponder once;
      std::string command;
      std::optional<nlohmann::json> args;
    };
    auto state = std::make_shared<State>(std::move(request));
    runtime.spawn(
        [state, &runtime] { state->once.answer(read_and_serve(state->command, state->args, runtime)); },
        [state](std::string description) {
          state->once.answer(reject_payload(background_task_failure_payload(std::move(description))));
        });
  }
};

template <Key Name, Route R, auto Serve, class... Args>
constexpr CommandEntry command() {
  using B = Bound<Serve, Args...>;
  // Only the runner of the entry's route is named, so only that one is compiled.
  Handler handler = nullptr;
  if constexpr (R == Route::task) {
    handler = &B::run_task;
  } else {
    handler = &B::run_sync;
  }
  return CommandEntry{Name.view(), R, std::span<const ArgSpec>{B::specs}, handler, &B::read_only};
}

}  // namespace tw::lib
