#pragma once

#include "records/discovery/discovery_records.hpp"
#include "records/edit_learning/edit_learning_records.hpp"
#include "records/lint/confidentiality_transform_request.hpp"
#include "records/lint/lint_records.hpp"
#include "records/posts/post_requests.hpp"
#include "records/publication/publication_records.hpp"
