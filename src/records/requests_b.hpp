#pragma once

#include "records/inspiration/inspiration_requests.hpp"
#include "records/target_context/target_context_requests.hpp"
#include "records/topics/topic_requests.hpp"
#include "records/voice/voice_requests.hpp"
