#pragma once
// What a role heading must read as, and the check of one heading against it, for the tables of
// headings in the story tests.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "services/stories/role_heading.hpp"

namespace tw::testing {

struct Reading {
  std::string title;  // empty: no role
  std::string organization;
  std::optional<std::string> start;
  std::optional<std::string> end;
  bool current = false;
  std::optional<std::string> location;  // checked where given
};

inline void expect_reading(const std::string& heading, const Reading& want,
                           const services::KnownOrganization& known = {}) {
  SCOPED_TRACE(heading);
  const auto read = services::read_role_heading(heading, known);
  if (want.title.empty()) {
    EXPECT_FALSE(read.has_value()) << read->organization << " / " << read->title;
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error().diagnostic();
  EXPECT_EQ(read->title, want.title);
  EXPECT_EQ(read->organization, want.organization);
  EXPECT_EQ(read->start_date, want.start);
  EXPECT_EQ(read->end_date, want.end);
  EXPECT_EQ(read->is_current, want.current);
  if (want.location) EXPECT_EQ(read->location, want.location);
}

}  // namespace tw::testing
