#pragma once

#include "records/privacy/review_resolution.hpp"
#include "records/providers/provider_requests.hpp"
#include "records/story_requests/story_requests.hpp"
