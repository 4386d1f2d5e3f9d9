#pragma once
// Resumes as users' tools print them, made at test time: a few truth sets (the roles a person
// listed) rendered in many layouts, each as Markdown, as Word (pandoc from the layout's HTML)
// and as PDF (headless Chromium printing the HTML).

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw::testing {

struct MonthYear {
  int year = 0;
  int month = 1;  // 1-12
};

struct TruthRole {
  std::string organization;
  std::string title;
  std::string location;
  MonthYear start;
  std::optional<MonthYear> end;  // none: the role is current
  std::vector<std::string> statements;
};

struct TruthResume {
  std::string key;
  std::string owner;
  std::string contact;
  std::string summary;
  std::vector<TruthRole> roles;
  std::vector<std::string> education;  // lines of the education section
  std::vector<std::string> skills;
  std::vector<std::string> awards;
  std::vector<std::string> languages;
};

std::span<const TruthResume> truth_resumes();

struct LayoutRendering {
  std::string markdown;
  std::string html;  // a whole page
  std::string header_template;  // printed on every PDF page; empty for none
  std::string footer_template;
};

struct ResumeLayout {
  std::string_view name;
  LayoutRendering (*render)(const TruthResume&);
};

std::span<const ResumeLayout> resume_layouts();

enum class ResumeFormat { markdown, word, pdf };
std::string_view format_name(ResumeFormat format);

struct RenderedResume {
  const TruthResume* truth = nullptr;
  std::string_view layout;
  ResumeFormat format = ResumeFormat::markdown;
  std::filesystem::path file;
};

// Every layout of every truth set in every format, written under `folder`; the error says which
// tool failed.
std::expected<std::vector<RenderedResume>, std::string> render_resume_corpus(const std::filesystem::path& folder);

// `pattern` with each "{}" replaced by the next argument (texts or integers), in order.
std::string compose_in(std::string_view pattern, std::span<const std::string> args);
template <class... Args>
std::string compose(std::string_view pattern, const Args&... args) {
  auto text = [](const auto& a) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(a)>>)
      return std::to_string(a);
    else
      return std::string(a);
  };
  const std::vector<std::string> pieces{text(args)...};
  return compose_in(pattern, pieces);
}

// Runs a program found on PATH with `args` (no shell), output to /dev/null; its exit status,
// or -1 when it did not start.
int run_program(const std::vector<std::string>& args);

}  // namespace tw::testing
